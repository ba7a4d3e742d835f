#include "debris/DebrisProgram.h"

namespace kiv {

namespace {
const char* const kHash = R"GLSL(#version 410 core
float h21(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}
float h(float a, float b) { return h21(vec2(a, b)); }
)GLSL";
}  // namespace

std::string DebrisFragment(const char* body) { return std::string(kHash) + body; }

}  // namespace kiv
