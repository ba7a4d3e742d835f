/*
 * Runs one direction of the separable mask blur per call, so two calls make the full 2D blur. Pass
 * 0 blurs r horizontally into both g and b. Pass 1 blurs g vertically with the small kernel and b
 * with the large one, so each ends as a 2D Gaussian of r. Uniform locations are looked up once, in
 * Compile.
 */
#include "pipeline/BlurPass.h"

namespace kiv {

namespace {
// Taps sit on texel centres, so clamp-to-edge repeats the border texel past the edge. The
// large kernel strides 3 texels to reach +-21 texels with 15 taps.
const char* const kBlurFragment = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

void main()
{
    vec4 c = texture(src, uv);
    bool horizontal = passIndex < 0.5;

    float smallSum = 0.0;
    float smallWeight = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = texture(src, uv + dir * float(i));
        smallSum += w * (horizontal ? t.r : t.g);
        smallWeight += w;
    }

    float largeSum = 0.0;
    float largeWeight = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = texture(src, uv + dir * float(3 * i));
        largeSum += w * (horizontal ? t.r : t.b);
        largeWeight += w;
    }

    fragColor = vec4(c.r, smallSum / smallWeight, largeSum / largeWeight, c.a);
}
)GLSL";
}  // namespace

// The small weights exp(-i²/8) give sigma 2 texels. The large weights exp(-i²/32) give sigma 4
// taps, which at a 3-texel stride is 12 texels.
bool BlurPass::Compile() {
  if (!program_.Compile(kBlurFragment, {"src"})) return false;
  dir_ = program_.Uniform("dir");
  passIndex_ = program_.Uniform("passIndex");
  return true;
}

void BlurPass::Run(const BlurInputs& in, const ffglex::FFGLFBO& target,
                   const ffglex::FFGLScreenQuad& quad) const {
  const bool horizontal = in.passIndex == 0;
  // One texel step along the pass's axis, for example 1/480 in uv horizontally.
  const UniformVec2 dir =
      horizontal ? UniformVec2{in.fieldTexel.x, 0.f} : UniformVec2{0.f, in.fieldTexel.y};
  program_.Draw(
      target, quad,
      [&] {
        SetUniform(dir_, dir);
        // Sent as a float because the shader tests passIndex < 0.5.
        SetUniform(passIndex_, horizontal ? 0.f : 1.f);
      },
      SamplerInput{"src", in.source});
}

}  // namespace kiv
