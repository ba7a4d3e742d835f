#include "pipeline/InertiaLowPass.h"

#include "shaders/GlslSnippets.h"

namespace kiv {

namespace {
// The golden-angle taps of the body's displacement, shared with the wrapper main, which runs
// them per pixel on frames without this pass.
constexpr auto kInertiaLowPassFragment = JoinGlsl(R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;
uniform float aspYX;

void main()
{
    vec2 sum = vec2(0.0);
    float weight = 0.0;
    )GLSL", kGoldenTapLoop, R"GLSL(
        float a = )GLSL", kGoldenTapAngle, R"GLSL(;
        float r = )GLSL", kGoldenTapRadius, R"GLSL(;
        vec2 o = vec2(cos(a) * r * aspYX, sin(a) * r);
        float w = )GLSL", kGoldenTapWeight, R"GLSL(;
        sum += w * texture(physTex, clamp(uv + o, 0.0, 1.0)).ba;
        weight += w;
    }
    fragColor = vec4(sum / weight, 0.0, 1.0);
}
)GLSL");
}  // namespace

bool InertiaLowPass::Compile() {
  if (!program_.Compile(kInertiaLowPassFragment.c_str(), {"physTex"})) return false;
  aspYX_ = program_.Uniform("aspYX");
  return true;
}

void InertiaLowPass::Run(const InertiaLowPassInputs& in, const ffglex::FFGLFBO& target,
                         const ffglex::FFGLScreenQuad& quad) const {
  program_.Draw(
      target, quad, [&] { SetUniform(aspYX_, in.aspYX); }, SamplerInput{"physTex", in.bodyField});
}

}  // namespace kiv
