// Debris as a user sees it through strict kivhost: a moving bright body sheds sparks, a still
// one sheds none, and hostile values on the four debris controls keep every frame valid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/KivhostRenders.h"

namespace kivtest {
namespace {

// Wide pictures keep the 480-texel fields short (192 x 48 gives 480 x 120).
constexpr int kW = 192, kH = 48, kSide = 14;

// Dark grey with a white square whose left edge is at x0.
Image Square(int x0) {
  Image image(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = image.at(x, y);
      const bool lit = x >= x0 && x < x0 + kSide && y >= 17 && y < 17 + kSide;
      p[0] = p[1] = p[2] = lit ? 250 : 20;
      p[3] = 255;
    }
  return image;
}

std::vector<Image> MovingSquare(int frames) {
  std::vector<Image> images;
  for (int f = 0; f < frames; ++f) images.push_back(Square(40 + 5 * f));
  return images;
}

// The square is the body (luma key); no bursts to tell apart.
std::vector<std::string> DebrisSettings(const std::string& material, std::vector<std::string> more = {}) {
  std::vector<std::string> s = {"Extra=0", "Threshold=0.98", "Mask_Source=Luma Key", "Debris=1",
                                "Material=" + material};
  s.insert(s.end(), more.begin(), more.end());
  return s;
}

int ChannelsApart(const Image& a, const Image& b, int by) {
  int count = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) count += std::abs(a.rgba[i] - b.rgba[i]) > by;
  return count;
}

class DebrisEndToEnd : public ::testing::Test, protected KivhostRenders {
 protected:
  DebrisEndToEnd() : KivhostRenders("debris_end_to_end", KIVHOST_PATH, KIV_PLUGIN_PATH) {}
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    if (!std::ifstream(KIV_PLUGIN_PATH).good()) GTEST_SKIP() << "plugin not built yet: " << KIV_PLUGIN_PATH;
  }
};

// The moving square sheds sparks that "None" does not draw; standing still it sheds nothing,
// so its frames come back exactly as without debris, at full and at half render scale.
TEST_F(DebrisEndToEnd, MovingBodyShedsAndAStillOneDoesNot) {
  constexpr int kFrames = 8;
  const std::string moving = WriteSequence("moving", MovingSquare(kFrames));
  const std::vector<Image> sparks = Render(moving, kFrames, DebrisSettings("Sparks"));
  const std::vector<Image> none = Render(moving, kFrames, DebrisSettings("None"));
  ASSERT_EQ(sparks.size(), size_t(kFrames));
  ASSERT_EQ(none.size(), size_t(kFrames));
  int shed = 0;
  for (int f = 0; f < kFrames; ++f) shed += ChannelsApart(sparks[f], none[f], 8);
  EXPECT_GT(shed, 10) << "no sparks came off the moving square";

  // At half render scale too: the debris stage then composites the scaled main pass itself.
  const std::string still = WriteStill("still", Square(80));
  for (const std::string scale : {"Full", "50%"}) {
    const std::vector<Image> stillSparks = Render(still, kFrames, DebrisSettings("Sparks", {"Render_Scale=" + scale}));
    const std::vector<Image> stillNone = Render(still, kFrames, DebrisSettings("None", {"Render_Scale=" + scale}));
    ASSERT_EQ(stillSparks.size(), size_t(kFrames)) << scale;
    ASSERT_EQ(stillNone.size(), size_t(kFrames)) << scale;
    for (int f = 0; f < kFrames; ++f)
      EXPECT_EQ(ChannelsApart(stillSparks[f], stillNone[f], 1), 0)
          << "the still square shed something at scale " << scale << ", frame " << f;
  }
}

// NaN, infinities and huge values on "Debris", "Collide", "Ground" and "Material" while the
// square moves: strict kivhost accepts every frame, and the opaque input stays opaque.
TEST_F(DebrisEndToEnd, HostileControlsKeepFramesValid) {
  constexpr int kFrames = 5;
  const std::string moving = WriteSequence("moving", MovingSquare(kFrames));
  for (const char* value : {"nan", "inf", "-inf", "3e38", "-3e38"}) {
    const std::string v = value;
    const std::vector<std::vector<std::string>> cases = {
        DebrisSettings("Sparks", {"Debris=" + v}),
        DebrisSettings("Sparks", {"Collide=" + v, "Ground=" + v}),
        DebrisSettings(v),
    };
    for (const std::vector<std::string>& settings : cases) {
      const std::vector<Image> frames = Render(moving, kFrames, settings);
      ASSERT_EQ(frames.size(), size_t(kFrames)) << Describe(settings);
      for (int f = 0; f < kFrames; ++f) {
        int notOpaque = 0;
        for (size_t i = 3; i < frames[f].rgba.size(); i += 4) notOpaque += frames[f].rgba[i] != 255;
        EXPECT_EQ(notOpaque, 0) << Describe(settings) << ", frame " << f;
      }
    }
  }
}

}  // namespace
}  // namespace kivtest
