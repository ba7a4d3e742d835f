/*
 * Reduces the frame's input to the raw mask target, one field texel at a time. The shader takes
 * four bilinear taps around uv, scaled by maxUV into the input's content region, and turns each
 * tap into a mask value according to the mode. It averages those values into red and puts the
 * average of each tap's luma times its alpha into alpha. Compile must succeed before Run, which
 * sets the uniforms and draws one quad.
 */
#include "pipeline/MaskPass.h"

#include "shaders/GlslSnippets.h"

namespace kiv {

namespace {
// Four taps a quarter texel apart: with bilinear filtering they average a wider patch of
// the input than one field texel covers.
constexpr auto kMaskFragment = JoinGlsl(R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;

const vec3 kLuma = )GLSL", kLumaWeights, R"GLSL(;

void main()
{
    )GLSL", kInputTapOffset, R"GLSL(
    int mode = int(maskMode + 0.5);
    vec2 taps[4] = vec2[4](vec2(-o.x, -o.y), vec2(o.x, -o.y), vec2(-o.x, o.y), vec2(o.x, o.y));
    float m = 0.0;
    float l = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec4 c = texture(inputTexture, clamp(uv + taps[k], 0.0, 1.0) * maxUV);
        vec3 straight = )GLSL", StraightColourOf("c"), R"GLSL(;
        float y = dot(straight, kLuma);
        float mm = 1.0;
        if (mode == 0) {
            mm = c.a;
        } else if (mode == 1) {
            mm = smoothstep(lumaKey - )GLSL", kLumaKeySoftness, ", lumaKey + ", kLumaKeySoftness,
                                  R"GLSL(, y) * (c.a >= )GLSL", kEmptyAlphaGlsl, R"GLSL( ? 1.0 : 0.0);
        }
        m += mm;
        l += y * c.a;
    }
    fragColor = vec4(m * 0.25, 0.0, 0.0, l * 0.25);
}
)GLSL");
}  // namespace

bool MaskPass::Compile() {
  if (!program_.Compile(kMaskFragment.c_str(), {"inputTexture"})) return false;
  maxUV_ = program_.Uniform("maxUV");
  fieldTexel_ = program_.Uniform("fieldTexel");
  maskMode_ = program_.Uniform("maskMode");
  lumaKey_ = program_.Uniform("lumaKey");
  return true;
}

void MaskPass::Run(const MaskInputs& in, const ffglex::FFGLFBO& target,
                   const ffglex::FFGLScreenQuad& quad) const {
  // maskMode is rounded in the shader. 1.0 picks the luma key, which also needs the tap's alpha at
  // or above the empty threshold. 2.0 falls past both branches and leaves every tap at 1, giving a
  // full mask.
  program_.Draw(
      target, quad,
      [&] {
        SetUniform(maxUV_, in.maxUV);
        SetUniform(fieldTexel_, in.fieldTexel);
        SetUniform(maskMode_, in.maskMode);
        SetUniform(lumaKey_, in.lumaKey);
      },
      SamplerInput{"inputTexture", in.inputTexture});
}

}  // namespace kiv
