// Motion pass: luma-change threshold, warm-up, and the decaying, spreading history; probed on
// llvmpipe against hand-worked values and a C++ evaluation of the history update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "pipeline/FieldMath.h"
#include "pipeline/MotionPass.h"
#include "tests/support/FieldTestSupport.h"
#include "tests/support/GLTestContext.h"

namespace {

using kivtest::Near;
using kivtest::Target;
using kivtest::Texture;

constexpr int kW = 8, kH = 4;  // field size of these tests

class MotionFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kivtest::SharedContext().Ok()) GTEST_SKIP() << "no headless OpenGL 4.1 context";
    ASSERT_TRUE(quad_.Initialise());
    ASSERT_TRUE(pass_.Compile());
  }
  void TearDown() override {
    pass_.Release();
    quad_.Release();
  }

  // Input of twice the field resolution inside a content area of half the allocated texture
  // (maxUV 0.5), so every tap lands on a texel centre of a uniform region; outside it sits
  // a different colour that must not leak in.
  static std::vector<float> InputWithContent(const float premultiplied[4]) {
    const int allocW = 4 * kW, allocH = 4 * kH;
    std::vector<float> rgba;
    for (int y = 0; y < allocH; ++y)
      for (int x = 0; x < allocW; ++x) {
        const bool content = x < 2 * kW && y < 2 * kH;
        for (int c = 0; c < 4; ++c) rgba.push_back(content ? premultiplied[c] : 1.f);
      }
    return rgba;
  }

  std::vector<float> Run(const Texture& input, const Texture& previous, float sens, float decay, float warm) {
    Target target(kW, kH);
    pass_.Run({input.id, previous.id, {0.5f, 0.5f}, {1.f / kW, 1.f / kH}, sens, decay, warm}, target.fbo,
              quad_);
    return kivtest::ReadPixels(target.fbo);
  }

  ffglex::FFGLScreenQuad quad_;
  kiv::MotionPass pass_;
};

TEST_F(MotionFieldTest, RawMotionThresholdFollowsSensitivity) {
  struct Case {
    const char* name;
    float input[4];  // premultiplied, uniform over the content area
    float lumaChange;
    float sens, warm;
    float raw;  // worked by hand from thr = 0.14 - 0.128 * sens
  } cases[] = {
      {"sens 0.6: change at the top of the band", {0.6f, 0.6f, 0.6f, 1.f}, 0.178f, 0.6f, 1.f, 1.f},
      {"sens 0.6: change mid-band", {0.6f, 0.6f, 0.6f, 1.f}, (0.0632f + 0.178f) / 2.f, 0.6f, 1.f, 0.5f},
      {"sens 0.6: change under thr", {0.6f, 0.6f, 0.6f, 1.f}, 0.06f, 0.6f, 1.f, 0.f},
      {"sens 1: change 0.05", {0.6f, 0.6f, 0.6f, 1.f}, 0.05f, 1.f, 1.f, 1.f},
      {"sens 1: change mid-band", {0.6f, 0.6f, 0.6f, 1.f}, 0.031f, 1.f, 1.f, 0.5f},
      {"sens 1: change under thr", {0.6f, 0.6f, 0.6f, 1.f}, 0.011f, 1.f, 1.f, 0.f},
      {"cold frame shows no motion", {0.6f, 0.6f, 0.6f, 1.f}, 0.5f, 1.f, 0.f, 0.f},
      // Luma of the premultiplied colour: half-transparent white reads 0.5.
      {"premultiplied luma", {0.5f, 0.5f, 0.5f, 0.5f}, -0.2f, 0.6f, 1.f, 1.f},
  };
  for (const auto& c : cases) {
    const float luma = 0.299f * c.input[0] + 0.587f * c.input[1] + 0.114f * c.input[2];
    Texture input(4 * kW, 4 * kH, InputWithContent(c.input));
    std::vector<float> previous;
    for (int i = 0; i < kW * kH; ++i) previous.insert(previous.end(), {0.f, 0.f, luma - c.lumaChange, 1.f});
    Texture history(kW, kH, previous);
    const auto out = Run(input, history, c.sens, 0.9f, c.warm);
    for (int i = 0; i < kW * kH; ++i) {
      const float* t = &out[size_t(i) * 4];
      // An empty history leaves h = raw.
      EXPECT_TRUE(Near(c.raw, t[0]) && Near(c.raw, t[1]))
          << c.name << ": raw " << c.raw << ", got h " << t[0] << " g " << t[1];
      EXPECT_TRUE(Near(luma, t[2]) && t[3] == 1.f) << c.name << ": luma " << luma << ", got " << t[2];
    }
  }
}

// h = max(raw, (p.r + (nb - p.r) / 2) * decay), nb the mean of the four edge neighbours with
// the edge texel repeated past the border.
std::vector<float> HistoryReference(const std::vector<float>& history, float decay) {
  auto at = [&](int x, int y) {
    return history[size_t(std::clamp(y, 0, kH - 1)) * kW + std::clamp(x, 0, kW - 1)];
  };
  std::vector<float> out(history.size());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float p = at(x, y);
      const float nb = 0.25f * (at(x + 1, y) + at(x - 1, y) + at(x, y + 1) + at(x, y - 1));
      out[size_t(y) * kW + x] = (p + (nb - p) * 0.5f) * decay;
    }
  return out;
}

TEST_F(MotionFieldTest, HistoryDecaysAndSpreadsToNeighbours) {
  struct Case {
    const char* name;
    int x, y;
    float decay;
  } cases[] = {
      {"interior trail", 3, 2, 0.9f},
      {"trail on the corner", 0, 0, 0.81f},
      {"decay 0 clears the trail", 5, 1, 0.f},
  };
  const float grey[4] = {0.4f, 0.4f, 0.4f, 1.f};
  Texture input(4 * kW, 4 * kH, InputWithContent(grey));
  for (const auto& c : cases) {
    // A still input (no raw motion) over a trail with one bright texel and a faint floor.
    std::vector<float> trail(kW * kH, 0.1f), previous;
    trail[size_t(c.y) * kW + c.x] = 1.f;
    for (float r : trail) previous.insert(previous.end(), {r, 0.f, 0.4f, 1.f});
    Texture history(kW, kH, previous);
    const auto expected = HistoryReference(trail, c.decay);
    const auto out = Run(input, history, 0.6f, c.decay, 1.f);
    for (int i = 0; i < kW * kH; ++i) {
      EXPECT_TRUE(Near(expected[i], out[size_t(i) * 4]))
          << c.name << " texel " << i << ": expected " << expected[i] << ", got " << out[size_t(i) * 4];
      EXPECT_EQ(0.f, out[size_t(i) * 4 + 1]) << c.name;
    }
  }
}

TEST_F(MotionFieldTest, RawMotionWinsOverFadedTrail) {
  const float white[4] = {1.f, 1.f, 1.f, 1.f};
  Texture input(4 * kW, 4 * kH, InputWithContent(white));
  std::vector<float> previous;
  for (int i = 0; i < kW * kH; ++i) previous.insert(previous.end(), {0.5f, 0.f, i % 2 ? 1.f : 0.f, 1.f});
  Texture history(kW, kH, previous);
  const auto out = Run(input, history, 0.6f, 0.9f, 1.f);
  for (int i = 0; i < kW * kH; ++i) {
    // Uniform trail 0.5 decays to 0.45 where nothing changed; a full change gives 1.
    const float expected = i % 2 ? 0.45f : 1.f;
    EXPECT_TRUE(Near(expected, out[size_t(i) * 4])) << "texel " << i << ": got " << out[size_t(i) * 4];
  }
}

TEST(MotionFieldMath, DecayFactorIsPerSixtiethOfASecond) {
  struct Case {
    float motionDecay, frameDt, factor;
  } cases[] = {
      {0.9f, 1.f / 60.f, 0.9f},   {0.9f, 1.f / 30.f, 0.81f},        {0.99f, 1.f / 60.f, 0.99f},
      {1.5f, 1.f / 60.f, 0.999f}, {0.9995f, 1.f / 30.f, 0.998001f}, {0.f, 1.f / 60.f, 0.f},
      {-0.3f, 1.f / 60.f, 0.f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(c.factor, kiv::MotionDecayFactor(c.motionDecay, c.frameDt), 1e-6f)
        << c.motionDecay << " at " << c.frameDt;
}

}  // namespace
