// Field height, render scale, scaled size, the inertia pre-filter switch and the frame interval.
#include <gtest/gtest.h>

#include <limits>

#include "pipeline/FrameInterval.h"
#include "pipeline/RenderGeometry.h"

namespace {

using namespace kiv;

TEST(RenderGeometry, FieldHeight) {
  struct Case {
    int w, h, hf;
  } cases[] = {{1920, 1080, 270}, {4096, 2160, 253}, {1080, 1920, 853}, {8000, 100, 16},
               {0, 0, 480},       {640, 480, 360},   {960, 1, 16}};
  for (const Case& c : cases) EXPECT_EQ(FieldHeight(c.w, c.h), c.hf) << c.w << "x" << c.h;
  EXPECT_EQ(kFieldTexelX, 0.0020833334f);
}

TEST(RenderGeometry, RenderScaleTable) {
  struct Case {
    float option;
    int w, h;
    float scale;
  } cases[] = {
      {0, 1920, 1080, 1.f},
      {0, 3840, 2160, 1.f},
      {0, 5120, 2880, 0.75f},
      {0, 7680, 4320, 0.5f},
      {0, 3299, 2970, 1.f},  // 9,798,030 pixels: still full size
      {0, 1, 1, 1.f},
      {0, 0, 0, 1.f},
      {1, 7680, 4320, 1.f},
      {2, 20, 20, 0.75f},
      {3, 20, 20, 0.5f},
      {4, 7680, 4320, 0.5f},
      {std::numeric_limits<float>::quiet_NaN(), 1920, 1080, 1.f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(RenderScale(c.option, c.w, c.h), c.scale) << c.option << " " << c.w;
  // Just above the full-size limit the scale brings the output to 3840 x 2160 pixels.
  const float s = RenderScale(0, 3300, 2970);
  EXPECT_LT(s, 0.92f);
  EXPECT_NEAR(double(s) * s * 3300 * 2970, 8294400.0, 10.0);
}

TEST(RenderGeometry, ScaledSizeHasAMinimumOf16) {
  EXPECT_EQ(ScaledSize(20, 20, 0.5f), (Size{16, 16}));
  EXPECT_EQ(ScaledSize(5120, 2880, 0.75f), (Size{3840, 2160}));
  EXPECT_EQ(ScaledSize(7680, 4320, 0.5f), (Size{3840, 2160}));
  EXPECT_EQ(ScaledSize(101, 51, 0.5f), (Size{51, 26}));  // halves round away from zero
}

TEST(RenderGeometry, InertiaPrefilterAboveFourMegapixels) {
  EXPECT_TRUE(InertiaPrefilterActive(true, {3840, 2160}));
  EXPECT_FALSE(InertiaPrefilterActive(true, {1920, 1080}));
  EXPECT_FALSE(InertiaPrefilterActive(true, {2000, 2000}));  // exactly 4,000,000
  EXPECT_FALSE(InertiaPrefilterActive(false, {3840, 2160}));
}

TEST(RenderGeometry, FrameInterval) {
  FrameInterval interval;
  EXPECT_FLOAT_EQ(interval.Dt(), 1.f / 60.f);
  struct Step {
    double host;
    float dt;
  } steps[] = {
      {0.0, 1.f / 60.f},
      {0.0, 1.f / 60.f},      // a host that never sends a time
      {1.0, 0.06666667f},     // a gap of 1 s
      {1.001, 0.004166667f},  // faster than 240 fps
      {1.031, float(1.031 - 1.001)},
      {1.0, 1.f / 60.f},  // backwards
      {std::numeric_limits<double>::quiet_NaN(), 1.f / 60.f},
      {1.05, float(1.05 - 1.0)},  // NaN left no trace
  };
  for (const Step& s : steps) EXPECT_FLOAT_EQ(interval.Next(s.host), s.dt) << s.host;
  interval.Reset();
  EXPECT_FLOAT_EQ(interval.Next(5.0), 1.f / 60.f);
}

}  // namespace
