/*
 * Builds the shared head of every debris fragment program: the version line, a hash whose precise
 * qualifiers fix its arithmetic, then the floor height and piece constants, followed by the
 * caller's body.
 */
#include "debris/DebrisProgram.h"

namespace kiv {

namespace {
const char* const kHash = R"GLSL(#version 410 core
// precise: evaluated as written (no reassociation or fused multiply-add), so every driver
// draws the same pieces from the same seed.
float h21(vec2 q)
{
    precise vec2 p = fract(q * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    precise float r = fract(p.x * p.y);
    return r;
}
float h(float a, float b) { return h21(vec2(a, b)); }
)GLSL";
}  // namespace

std::string DebrisFragment(const char* body) {
  // The hash text must come first because it carries the #version line, which GLSL requires before
  // anything else.
  return std::string(kHash) + "const float kFloorHeight = " + kFloorHeightGlsl +
         ";\nconst int kPieceCount = " + std::to_string(kPieceCount) +
         ";\nconst int kPieceWordBits = " + std::to_string(kPieceWordBits) + ";\n" + body;
}

}  // namespace kiv
