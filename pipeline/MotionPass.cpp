/*
 * Tracks change in the input per field texel against the previous motion field. The shader
 * averages four luma taps and compares the result with the luma the previous result kept in blue.
 * It writes raw change in green, the trail in red, and the new luma in blue for next frame's
 * comparison. Run samples in.previous while drawing into target, so target has to be another
 * texture, the other half of the pair.
 */
#include "pipeline/MotionPass.h"

#include "shaders/GlslSnippets.h"

namespace kiv {

namespace {
// Luma here is of the premultiplied colour, so a fading key edge also counts as change.
// The trail is averaged half-and-half with its four neighbours before it decays, so it
// spreads and never sticks at one value.
constexpr auto kMotionFragment = JoinGlsl(R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

const vec3 kLuma = )GLSL", kLumaWeights, R"GLSL(;

float inputLuma(vec2 p)
{
    return dot(texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV).rgb, kLuma);
}

void main()
{
    )GLSL", kInputTapOffset, R"GLSL(
    float lc = 0.25 * (inputLuma(uv + vec2(-o.x, -o.y)) + inputLuma(uv + vec2(o.x, -o.y)) +
                       inputLuma(uv + vec2(-o.x, o.y)) + inputLuma(uv + vec2(o.x, o.y)));
    vec4 p = texture(prevTex, uv);

    float thr = 0.14 + (0.012 - 0.14) * sens;
    float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(lc - p.b)) * warm;

    float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r +
                       texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
    float h = max(raw, (p.r + (nb - p.r) * 0.5) * decay);
    fragColor = storable(vec4(h, raw, lc, 1.0));
}
)GLSL");
}  // namespace

bool MotionPass::Compile() {
  if (!program_.Compile(kMotionFragment.c_str(), {"inputTexture", "prevTex"})) return false;
  maxUV_ = program_.Uniform("maxUV");
  fieldTexel_ = program_.Uniform("fieldTexel");
  sens_ = program_.Uniform("sens");
  decay_ = program_.Uniform("decay");
  warm_ = program_.Uniform("warm");
  return true;
}

void MotionPass::Run(const MotionInputs& in, const ffglex::FFGLFBO& target,
                     const ffglex::FFGLScreenQuad& quad) const {
  program_.Draw(
      target, quad,
      [&] {
        SetUniform(maxUV_, in.maxUV);
        SetUniform(fieldTexel_, in.fieldTexel);
        // sens moves the change threshold from 0.14 at 0 to 0.012 at 1. At the default 0.6 the
        // threshold is 0.0632, and a luma step ramps from 0 there to full at 0.178. With warm at
        // 0, raw stays 0 and the trail only spreads and decays.
        SetUniform(sens_, in.sens);
        SetUniform(decay_, in.decay);
        SetUniform(warm_, in.warm);
      },
      SamplerInput{"inputTexture", in.inputTexture}, SamplerInput{"prevTex", in.previous});
}

}  // namespace kiv
