#include "pipeline/StabilisePass.h"

namespace kiv {

namespace {
// A pixel whose alpha nearly vanishes keeps last frame's straight colour, so keyed edges
// fade out in their own colour rather than in black.
const char* const kStabiliseFragment = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    vec4 c = texture(inputTexture, uv);
    vec4 p = texture(prevTex, uv);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float alpha = warm > 0.5 ? p.a + (c.a - p.a) * k : c.a;
    vec3 straight = vec3(0.0);
    if (c.a > 0.02) {
        straight = c.rgb / c.a;
    } else if (p.a > 1e-3) {
        straight = p.rgb / p.a;
    }
    fragColor = vec4(straight * alpha, alpha);
}
)GLSL";
}  // namespace

bool StabilisePass::Compile() {
  if (!program_.Compile(kStabiliseFragment, {"inputTexture", "prevTex"})) return false;
  amin_ = program_.Uniform("amin");
  warm_ = program_.Uniform("warm");
  return true;
}

void StabilisePass::Run(const StabiliseInputs& in, const ffglex::FFGLFBO& target,
                        const ffglex::FFGLScreenQuad& quad) const {
  program_.Draw(
      target, quad,
      [&] {
        SetUniform(amin_, in.amin);
        SetUniform(warm_, in.warm);
      },
      SamplerInput{"inputTexture", in.inputTexture}, SamplerInput{"prevTex", in.previous});
}

}  // namespace kiv
