/*
 * Blends the blurred mask toward last frame's field per channel. The weight is amin plus a
 * smoothstep of the channel's change, clamped to 0..1. The result passes through storable() before
 * it is kept as history.
 */
#include "pipeline/FieldSmoothPass.h"

namespace kiv {

namespace {
// Large changes (above 0.35 per channel) pass at once so a moving body does not smear.
const char* const kFieldSmoothFragment = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    vec4 c = texture(curTex, uv);
    vec4 p = texture(prevTex, uv);
    vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
    fragColor = storable(warm > 0.5 ? p + (c - p) * a : c);
}
)GLSL";
}  // namespace

// For example, with amin 0.1, a change below 0.06 takes 10% of the new value, while a change of
// 0.35 or more takes all of it.
bool FieldSmoothPass::Compile() {
  if (!program_.Compile(kFieldSmoothFragment, {"curTex", "prevTex"})) return false;
  amin_ = program_.Uniform("amin");
  warm_ = program_.Uniform("warm");
  return true;
}

void FieldSmoothPass::Run(const FieldSmoothInputs& in, const ffglex::FFGLFBO& target,
                          const ffglex::FFGLScreenQuad& quad) const {
  program_.Draw(
      target, quad,
      [&] {
        SetUniform(amin_, in.amin);
        // The shader uses the current field alone when warm is 0.5 or below.
        SetUniform(warm_, in.warm);
      },
      SamplerInput{"curTex", in.current}, SamplerInput{"prevTex", in.previous});
}

}  // namespace kiv
