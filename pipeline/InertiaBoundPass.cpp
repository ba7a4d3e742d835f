#include "pipeline/InertiaBoundPass.h"

#include <algorithm>
#include <cmath>

#include "ffgl/GridPlacement.h"

namespace kiv {

namespace {
// The largest displacement length among a block's texels; a texel past the field's edge
// repeats the edge.
constexpr auto kBlockMaxFragment = JoinGlsl(R"GLSL(#version 410 core
out vec4 boundOut;
uniform sampler2D physTex;

void main()
{
    ivec2 last = textureSize(physTex, 0) - 1;
    ivec2 first = ivec2(gl_FragCoord.xy) * )GLSL", kBoundBlockSideGlsl, R"GLSL(;
    float m = 0.0;
    for (int j = 0; j < )GLSL", kBoundBlockSideGlsl, R"GLSL(; ++j)
        for (int i = 0; i < )GLSL", kBoundBlockSideGlsl, R"GLSL(; ++i)
            m = max(m, length(texelFetch(physTex, min(first + ivec2(i, j), last), 0).ba));
    boundOut = vec4(m, 0.0, 0.0, 0.0);
}
)GLSL");

// The largest bound from reach.x blocks before to reach.y blocks after along the axis.
const char* const kDilateFragment = R"GLSL(#version 410 core
out vec4 boundOut;
uniform sampler2D boundTex;
uniform vec2 axis;
uniform vec2 reach;

void main()
{
    ivec2 last = textureSize(boundTex, 0) - 1;
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 step = ivec2(axis);
    float m = 0.0;
    for (int i = -int(reach.x); i <= int(reach.y); ++i)
        m = max(m, texelFetch(boundTex, clamp(p + i * step, ivec2(0), last), 0).r);
    boundOut = vec4(m, 0.0, 0.0, 0.0);
}
)GLSL";

// Texels the sampler's coordinate may land beyond the exact one: its fixed-point fraction and
// the float sums before it.
constexpr double kCoordinateSlack = 1.0 / 32.0;

// A pixel in texel t (t in block b) samples at t + f + o - 0.5 for f in [0, 1) and reads that
// texel and the next. The lowest texel read is above 4b - before - 1.5; the highest at most
// 4b + 3 + after + 1.5.
void AxisReach(double before, double after, int& blocksBefore, int& blocksAfter) {
  const double lowest = std::ceil(before + 0.5 + kCoordinateSlack);
  const double highest = std::floor(after + 0.5 + kCoordinateSlack) + 1.0;
  blocksBefore = ffglex::GridCount(int(lowest), kBoundBlockSide);
  blocksAfter = ffglex::GridCount(int(highest), kBoundBlockSide);
}
}  // namespace

BlockReach TapBlockReach(Size field, float mainAspectYX) {
  double left = 0.0, right = 0.0, down = 0.0, up = 0.0;
  // The golden-angle taps of the main program.
  for (int k = 1; k < kGoldenTapCount; ++k) {
    const double a = double(kGoldenTapAngleStep) * k,
                 r = double(kGoldenTapDiscRadius) * std::sqrt(k / double(kGoldenTapLast));
    const double x = std::cos(a) * r * mainAspectYX * field.width, y = std::sin(a) * r * field.height;
    left = std::max(left, -x);
    right = std::max(right, x);
    down = std::max(down, -y);
    up = std::max(up, y);
  }
  BlockReach reach;
  AxisReach(left, right, reach.beforeX, reach.afterX);
  AxisReach(down, up, reach.beforeY, reach.afterY);
  return reach;
}

bool InertiaBoundPass::Compile() {
  if (!blockMax_.Compile(kBlockMaxFragment.c_str(), {"physTex"}) || !dilate_.Compile(kDilateFragment, {"boundTex"}))
    return false;
  axis_ = dilate_.Uniform("axis");
  reach_ = dilate_.Uniform("reach");
  return true;
}

void InertiaBoundPass::Release() {
  blockMax_.Release();
  dilate_.Release();
  scratch_.Release();
  scratchFailed_.Forget();
}

bool InertiaBoundPass::Run(const InertiaBoundInputs& in, const ffglex::FFGLFBO& bound,
                           const ffglex::FFGLScreenQuad& quad, ffglex::PreparationBudget* budget) {
  if (!FitTarget(scratch_, {bound.Width(), bound.Height()}, GL_R32F, scratchFailed_)) return false;
  if (!MayDraw(blockMax_, budget)) return false;
  blockMax_.Draw(
      bound, quad, [] {}, SamplerInput{"physTex", in.bodyField});
  const auto dilate = [&](const ffglex::FFGLFBO& from, const ffglex::FFGLFBO& to, UniformVec2 axis,
                          int before, int after) {
    dilate_.Draw(
        to, quad,
        [&] {
          SetUniform(axis_, axis);
          SetUniform(reach_, UniformVec2{float(before), float(after)});
        },
        SamplerInput{"boundTex", from.GetTextureID()});
  };
  if (!MayDraw(dilate_, budget)) return false;
  dilate(bound, scratch_, {1.f, 0.f}, in.reach.beforeX, in.reach.afterX);
  dilate(scratch_, bound, {0.f, 1.f}, in.reach.beforeY, in.reach.afterY);
  return true;
}

}  // namespace kiv
