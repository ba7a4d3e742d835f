#include "shaders/PassVertexShader.h"

namespace kiv {

const char* const kPassVertexShader = R"GLSL(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main()
{
    gl_Position = vPosition;
    uv = vUV;
}
)GLSL";

const char* const kCopyFragment = R"GLSL(#version 410 core
uniform sampler2D src;
in vec2 uv;
out vec4 fragColor;
void main()
{
    fragColor = texture(src, uv);
}
)GLSL";

}  // namespace kiv
