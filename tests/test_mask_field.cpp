// Mask field passes (mask, separable blur, field smoothing) and the input stabilisation,
// probed on llvmpipe against C++ evaluations of the same formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "pipeline/BlurPass.h"
#include "pipeline/FieldMath.h"
#include "pipeline/FieldSmoothPass.h"
#include "pipeline/MaskPass.h"
#include "pipeline/StabilisePass.h"
#include "tests/support/FieldTestSupport.h"
#include "tests/support/GLTestContext.h"

namespace {

using kiv::UniformVec2;
using kivtest::ExpectTexel;
using kivtest::kHalfTolerance;
using kivtest::Near;
using kivtest::Rgba;
using kivtest::Smoothstep;
using kivtest::Target;
using kivtest::TexelAt;
using kivtest::Texture;
using kivtest::Uniform;

float Luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

class MaskFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kivtest::SharedContext().Ok()) GTEST_SKIP() << "no headless OpenGL 4.1 context";
    ASSERT_TRUE(quad_.Initialise());
  }
  void TearDown() override { quad_.Release(); }

  ffglex::FFGLScreenQuad quad_;
};

// ---- mask pass ------------------------------------------------------------------------------

struct MaskCase {
  const char* name;
  Rgba input;  // premultiplied, the whole content area
  float maskMode;
  float lumaKey;
  float mask;  // expected r
  float luma;  // expected a
};

TEST_F(MaskFieldTest, MaskModesOnUniformInput) {
  const MaskCase cases[] = {
      {"alpha, opaque", {0.2f, 0.4f, 0.6f, 1.f}, 0.f, 0.12f, 1.f, Luma(0.2f, 0.4f, 0.6f)},
      {"alpha, partial", {0.1f, 0.1f, 0.1f, 0.3f}, 0.f, 0.12f, 0.3f, 0.1f},
      {"luma key at the key", {0.5f, 0.5f, 0.5f, 1.f}, 1.f, 0.5f, 0.5f, 0.5f},
      {"luma key below band", {0.46f, 0.46f, 0.46f, 1.f}, 1.f, 0.5f, 0.f, 0.46f},
      {"luma key above band", {0.54f, 0.54f, 0.54f, 1.f}, 1.f, 0.5f, 1.f, 0.54f},
      // Straight luma decides: half-transparent grey 0.5 keys as 0.5, not as its premultiplied 0.25.
      {"luma key, straight colour", {0.25f, 0.25f, 0.25f, 0.5f}, 1.f, 0.5f, 0.5f, 0.25f},
      // Black keyed at 0 sits mid-band; below 1e-4 alpha the tap is cut whatever the band says.
      {"luma key, black, opaque", {0.f, 0.f, 0.f, 1.f}, 1.f, 0.f, 0.5f, 0.f},
      {"luma key, alpha below 1e-4", {0.f, 0.f, 0.f, 5e-5f}, 1.f, 0.f, 0.f, 0.f},
      {"full frame ignores alpha", {0.f, 0.f, 0.f, 0.f}, 2.f, 0.12f, 1.f, 0.f},
      {"half-transparent white luma", {0.5f, 0.5f, 0.5f, 0.5f}, 0.f, 0.12f, 0.5f, 0.5f},
      {"mode rounds to nearest", {0.1f, 0.1f, 0.1f, 0.3f}, 0.49f, 0.12f, 0.3f, 0.1f},
      {"mode 0.6 rounds up to the luma key", {0.5f, 0.5f, 0.5f, 1.f}, 0.6f, 0.5f, 0.5f, 0.5f},
      // Alpha 5e-4 is above both 1e-4 cut-offs: straight grey 0.5 keys at the key's centre.
      {"luma key, faint alpha still keyed", {2.5e-4f, 2.5e-4f, 2.5e-4f, 5e-4f}, 1.f, 0.5f, 0.5f, 2.5e-4f},
  };
  kiv::MaskPass pass;
  ASSERT_TRUE(pass.Compile());
  constexpr int kW = 4, kH = 2;
  Target target(kW, kH);
  for (const MaskCase& c : cases) {
    Texture input(2 * kW, 2 * kH, Uniform(2 * kW, 2 * kH, c.input));
    pass.Run({input.id, {1.f, 1.f}, {1.f / kW, 1.f / kH}, c.maskMode, c.lumaKey}, target.fbo, quad_);
    const auto pixels = kivtest::ReadPixels(target.fbo);
    for (int i = 0; i < kW * kH; ++i)
      ExpectTexel({c.mask, 0.f, 0.f, c.luma}, TexelAt(pixels, kW, i % kW, i / kW), c.name);
  }
  pass.Release();
}

// The four taps are a quarter field texel off centre. With an input of twice the field's
// resolution inside the content area they land on input texel centres, so the expected value
// is the plain mean of a 2 x 2 block; the area outside maxUV holds values that must not leak in.
TEST_F(MaskFieldTest, MaskAveragesFourTapsInsideContentArea) {
  constexpr int kW = 4, kH = 2;
  constexpr int kAllocW = 4 * kW, kAllocH = 4 * kH;  // content is the lower-left quarter
  std::vector<float> input = Uniform(kAllocW, kAllocH, {1.f, 1.f, 1.f, 1.f});
  auto contentTexel = [](int x, int y) {
    const float a = 0.05f + 0.9f * float((x * 7 + y * 3) % 11) / 10.f;
    const float straight[3] = {float(x % 3) / 2.f, float(y % 4) / 3.f, 0.3f};
    return Rgba{straight[0] * a, straight[1] * a, straight[2] * a, a};
  };
  for (int y = 0; y < 2 * kH; ++y)
    for (int x = 0; x < 2 * kW; ++x) {
      const Rgba c = contentTexel(x, y);
      std::copy(&c.r, &c.r + 4, &input[(size_t(y) * kAllocW + x) * 4]);
    }
  Texture texture(kAllocW, kAllocH, input);
  kiv::MaskPass pass;
  ASSERT_TRUE(pass.Compile());
  Target target(kW, kH);
  pass.Run({texture.id, {0.5f, 0.5f}, {1.f / kW, 1.f / kH}, 0.f, 0.12f}, target.fbo, quad_);
  const auto pixels = kivtest::ReadPixels(target.fbo);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float mask = 0.f, luma = 0.f;
      for (int t = 0; t < 4; ++t) {
        const Rgba c = contentTexel(2 * x + t % 2, 2 * y + t / 2);
        mask += c.a / 4.f;
        luma += Luma(c.r, c.g, c.b) / 4.f;  // luma of the premultiplied colour
      }
      ExpectTexel({mask, 0.f, 0.f, luma}, TexelAt(pixels, kW, x, y), "2x2 block");
    }
  pass.Release();
}

// ---- separable blur -------------------------------------------------------------------------

// One direction of the Gaussian of `radius` taps at `stride` texels, clamped at the edges.
std::vector<float> BlurLine(const std::vector<float>& field, int w, int h, bool horizontal, int radius,
                            int stride, float twoSigmaSq) {
  std::vector<float> out(field.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double sum = 0.0, weights = 0.0;
      for (int i = -radius; i <= radius; ++i) {
        const int sx = horizontal ? std::clamp(x + i * stride, 0, w - 1) : x;
        const int sy = horizontal ? y : std::clamp(y + i * stride, 0, h - 1);
        const double wgt = std::exp(-double(i * i) / twoSigmaSq);
        sum += wgt * field[size_t(sy) * w + sx];
        weights += wgt;
      }
      out[size_t(y) * w + x] = float(sum / weights);
    }
  return out;
}

std::vector<float> Blur2D(const std::vector<float>& field, int w, int h, int radius, int stride,
                          float twoSigmaSq) {
  return BlurLine(BlurLine(field, w, h, true, radius, stride, twoSigmaSq), w, h, false, radius, stride,
                  twoSigmaSq);
}

struct BlurCase {
  const char* name;
  float (*mask)(int x, int y);
};

TEST_F(MaskFieldTest, BlursMatchSeparableGaussianWithEdgeClamp) {
  const BlurCase cases[] = {
      {"impulse near the corner", [](int x, int y) { return x == 3 && y == 2 ? 1.f : 0.f; }},
      {"vertical step", [](int x, int) { return x < 13 ? 1.f : 0.f; }},
      {"diagonal half-plane", [](int x, int y) { return x + 2 * y > 30 ? 0.8f : 0.1f; }},
  };
  constexpr int kW = 32, kH = 16;
  kiv::BlurPass blur;
  ASSERT_TRUE(blur.Compile());
  Target scratch(kW, kH), result(kW, kH);
  const UniformVec2 texel{1.f / kW, 1.f / kH};
  for (const BlurCase& c : cases) {
    std::vector<float> mask(kW * kH), raw;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        mask[size_t(y) * kW + x] = c.mask(x, y);
        const float luma = 0.1f + 0.02f * float(x % 5);
        // g and b hold values the horizontal pass must ignore (the raw mask has 0 there).
        raw.insert(raw.end(), {c.mask(x, y), 0.7f, 0.9f, luma});
      }
    Texture rawMask(kW, kH, raw);
    blur.Run({rawMask.id, texel, 0}, scratch.fbo, quad_);
    blur.Run({scratch.fbo.GetTextureID(), texel, 1}, result.fbo, quad_);

    const auto small = Blur2D(mask, kW, kH, 4, 1, 8.f);
    const auto large = Blur2D(mask, kW, kH, 7, 3, 32.f);
    const auto pixels = kivtest::ReadPixels(result.fbo);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const size_t i = size_t(y) * kW + x;
        // Two chained half-float targets (scratch, result): two roundings.
        ExpectTexel({mask[i], small[i], large[i], raw[i * 4 + 3]}, TexelAt(pixels, kW, x, y), c.name,
                    2 * kHalfTolerance);
      }
  }
  blur.Release();
}

// ---- field smoothing ------------------------------------------------------------------------

Rgba SmoothReference(Rgba c, Rgba p, float amin, float warm) {
  if (warm <= 0.5f) return c;
  float out[4];
  for (int i = 0; i < 4; ++i) {
    const float a = std::clamp(amin + Smoothstep(0.06f, 0.35f, std::fabs(c[i] - p[i])), 0.f, 1.f);
    out[i] = p[i] + (c[i] - p[i]) * a;
  }
  return {out[0], out[1], out[2], out[3]};
}

TEST_F(MaskFieldTest, FieldSmoothingBlendsPerChannel) {
  // Channel differences 0.02 (below the band), 0.2 (inside), 0.4 and 0.5 (beyond 0.35).
  const Rgba current{0.5f, 0.5f, 0.5f, 1.f};
  const Rgba previous{0.48f, 0.3f, 0.1f, 0.5f};
  struct Case {
    const char* name;
    float amin, warm;
  } cases[] = {
      {"Edge_Smooth 0.8 at 60 fps", kiv::SmoothingAmin(0.8f, 1.f / 60.f), 1.f},
      {"Edge_Smooth 1 at 60 fps", kiv::SmoothingAmin(1.f, 1.f / 60.f), 1.f},
      {"Edge_Smooth 0 passes through", kiv::SmoothingAmin(0.f, 1.f / 60.f), 1.f},
      {"cold frame ignores history", kiv::SmoothingAmin(0.8f, 1.f / 60.f), 0.f},
  };
  kiv::FieldSmoothPass pass;
  ASSERT_TRUE(pass.Compile());
  Texture cur(1, 1, Uniform(1, 1, current)), prev(1, 1, Uniform(1, 1, previous));
  Target target(1, 1);
  for (const auto& c : cases) {
    pass.Run({cur.id, prev.id, c.amin, c.warm}, target.fbo, quad_);
    const Rgba got = TexelAt(kivtest::ReadPixels(target.fbo), 1, 0, 0);
    ExpectTexel(SmoothReference(current, previous, c.amin, c.warm), got, c.name);
    // Differences past the band are taken at once whatever the smoothing strength.
    EXPECT_TRUE(Near(current.b, got.b) && Near(current.a, got.a)) << c.name;
  }
  pass.Release();
}

// ---- input stabilisation --------------------------------------------------------------------

TEST_F(MaskFieldTest, StabilisationFiltersAlphaAndKeepsFadingColour) {
  const float amin = kiv::StabilisationAmin(0.8f, 1.f / 60.f);  // 0.28
  struct Case {
    const char* name;
    Rgba current, previous;
    float warm;
    Rgba expected;  // worked by hand
  } cases[] = {
      // |da| = 1 is past the 0.45 band: the new alpha is taken at once.
      {"alpha 0 -> 1 jumps", {0.2f, 0.4f, 0.6f, 1.f}, {0.f, 0.f, 0.f, 0.f}, 1.f, {0.2f, 0.4f, 0.6f, 1.f}},
      // |da| = 0.05 is below the band: k = amin, alpha = 0.6 + 0.05 * 0.28.
      {"small change filtered",
       {0.325f, 0.325f, 0.325f, 0.65f},
       {0.3f, 0.3f, 0.3f, 0.6f},
       1.f,
       {0.5f * 0.614f, 0.5f * 0.614f, 0.5f * 0.614f, 0.614f}},
      // |da| = 0.3 is inside the band: k = 0.28 + smoothstep(0.1, 0.45, 0.3) = 0.886414.
      {"change inside the band",
       {0.3f, 0.3f, 0.3f, 0.6f},
       {0.15f, 0.15f, 0.15f, 0.3f},
       1.f,
       {0.5f * 0.565924f, 0.5f * 0.565924f, 0.5f * 0.565924f, 0.565924f}},
      {"cold frame passes alpha",
       {0.325f, 0.325f, 0.325f, 0.65f},
       {0.3f, 0.3f, 0.3f, 0.6f},
       0.f,
       {0.325f, 0.325f, 0.325f, 0.65f}},
      // Alpha 0.1 -> 0.01 (below 0.02): colour is last frame's orange, not the new green;
      // alpha = 0.1 - 0.09 * 0.28 = 0.0748.
      {"fading edge keeps its colour",
       {0.f, 0.01f, 0.f, 0.01f},
       {0.1f, 0.05f, 0.f, 0.1f},
       1.f,
       {1.f * 0.0748f, 0.5f * 0.0748f, 0.f, 0.0748f}},
      {"nothing to keep gives black",
       {0.f, 0.01f, 0.f, 0.01f},
       {0.f, 0.f, 0.f, 0.f},
       1.f,
       {0.f, 0.f, 0.f, 0.0028f}},
  };
  kiv::StabilisePass pass;
  ASSERT_TRUE(pass.Compile());
  Target target(1, 1);
  for (const auto& c : cases) {
    Texture cur(1, 1, Uniform(1, 1, c.current)), prev(1, 1, Uniform(1, 1, c.previous));
    pass.Run({cur.id, prev.id, amin, c.warm}, target.fbo, quad_);
    ExpectTexel(c.expected, TexelAt(kivtest::ReadPixels(target.fbo), 1, 0, 0), c.name);
  }
  pass.Release();
}

// ---- host state -----------------------------------------------------------------------------

TEST_F(MaskFieldTest, PassesLeaveHostBindingsAsFound) {
  kiv::MaskPass mask;
  kiv::BlurPass blur;
  kiv::FieldSmoothPass smooth;
  kiv::StabilisePass stabilise;
  ASSERT_TRUE(mask.Compile() && blur.Compile() && smooth.Compile() && stabilise.Compile());
  Texture a(4, 2, Uniform(4, 2, {0.5f, 0.5f, 0.5f, 1.f})), b(4, 2, Uniform(4, 2, {0.f, 0.f, 0.f, 0.f}));
  Target host(4, 2), target(4, 2);
  GLint viewportAfterPasses[4];
  {
    ffglex::ScopedFBOBinding hostFramebuffer(host.fbo.GetGLID());
    ffglex::ScopedViewport hostViewport(1, 1, 3, 1);
    mask.Run({a.id, {1.f, 1.f}, {0.25f, 0.5f}, 0.f, 0.12f}, target.fbo, quad_);
    blur.Run({a.id, {0.25f, 0.5f}, 1}, target.fbo, quad_);
    smooth.Run({a.id, b.id, 0.28f, 1.f}, target.fbo, quad_);
    stabilise.Run({a.id, b.id, 0.28f, 1.f}, target.fbo, quad_);
    glGetIntegerv(GL_VIEWPORT, viewportAfterPasses);
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(GLint(host.fbo.GetGLID()), framebuffer);
  }
  EXPECT_EQ(1, viewportAfterPasses[0]);
  EXPECT_EQ(3, viewportAfterPasses[2]);
  EXPECT_EQ("", kivtest::HostStateViolations());
  mask.Release();
  blur.Release();
  smooth.Release();
  stabilise.Release();
}

// ---- per-frame scalars ----------------------------------------------------------------------

TEST(MaskFieldMath, SmoothingStrengthFollowsFrameInterval) {
  struct Case {
    float edgeSmooth, frameDt, smoothingAmin, stabilisationAmin;
  } cases[] = {
      {0.8f, 1.f / 60.f, 0.28f, 0.28f},
      {0.8f, 1.f / 30.f, 0.4816f, 0.4816f},
      {1.f, 1.f / 60.f, 0.1f, 0.1f},
      {0.f, 1.f / 60.f, 1.f, 1.f},
      // At the cut-off the field smoothing switches off; the stabilisation has no cut-off
      // (it does not run there at all).
      {0.001f, 1.f / 60.f, 1.f, 1.f - 0.0009f},
      {0.002f, 1.f / 60.f, 1.f - 0.0018f, 1.f - 0.0018f},  // just above the cut-off: smoothing on
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.smoothingAmin, kiv::SmoothingAmin(c.edgeSmooth, c.frameDt), 1e-6f)
        << c.edgeSmooth << " " << c.frameDt;
    EXPECT_NEAR(c.stabilisationAmin, kiv::StabilisationAmin(c.edgeSmooth, c.frameDt), 1e-6f) << c.edgeSmooth;
  }
}

TEST(MaskFieldMath, MaskModeAndWarmFlag) {
  EXPECT_EQ(0.f, kiv::MaskMode(0.f, 1.f));
  EXPECT_EQ(1.f, kiv::MaskMode(1.f, 1.f));
  EXPECT_EQ(2.f, kiv::MaskMode(1.f, 0.f));
  EXPECT_EQ(2.f, kiv::MaskMode(0.f, 0.49f));
  EXPECT_EQ(1.f, kiv::MaskMode(0.5f, 0.5f));  // halves round away from zero
  EXPECT_EQ(0.f, kiv::WarmFlag(2));
  EXPECT_EQ(0.f, kiv::WarmFlag(1));
  EXPECT_EQ(1.f, kiv::WarmFlag(0));
}

}  // namespace
