// The same clips rendered through strict kivhost on two Mesa drivers that share no shader
// compiler back end: llvmpipe (GLSL to LLVM) and zink over lavapipe (GLSL to SPIR-V to a Vulkan
// driver). Both are exact enough that only rounding may tell them apart; a larger difference
// means our GL use leans on something one driver happens to do (an uninitialised read, a
// feedback loop, a precision or rounding assumption).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/KivhostRenders.h"

namespace kivtest {
namespace {

// Compared as a host composites them: premultiplied, so that a nearly transparent pixel, whose
// straight colour an 8-bit alpha step can swing by half the range, weighs what it shows.
// Measured: the walkers agree exactly; the disc within 9/255, at most 1 pixel of a frame beyond
// 8/255. A hash whose dot product one driver rounded its own way gave up to 30 pixels a frame
// (0.08 %) beyond 8/255 there, in the blob bursts' spikes.
constexpr int kRounding = 1;  // out of 255: at least kShareWithinRounding of values
constexpr double kShareWithinRounding = 0.998;
constexpr int kVisible = 8;              // out of 255: a pixel with a channel beyond it is counted
constexpr double kVisibleShare = 0.0002;  // of a frame's pixels at most

constexpr int kFrames = 8;

// The zink leg's environment entries, as CMake joined them with '|'.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  std::istringstream stream(list);
  for (std::string item; std::getline(stream, item, '|');) items.push_back(item);
  return items;
}

int Premultiplied(const Image& image, size_t value) {
  const size_t pixel = value - value % 4;
  if (value % 4 == 3) return image.rgba[value];
  return int(std::lround(image.rgba[value] * image.rgba[pixel + 3] / 255.0));
}

struct FrameDifference {
  long long values = 0, beyondRounding = 0;
  int visiblePixels = 0, largest = 0;
};

FrameDifference Compare(const Image& a, const Image& b) {
  FrameDifference d;
  d.values = (long long)a.rgba.size();
  for (size_t pixel = 0; pixel < a.rgba.size(); pixel += 4) {
    int worst = 0;
    for (size_t c = pixel; c < pixel + 4; ++c) {
      const int difference = std::abs(Premultiplied(a, c) - Premultiplied(b, c));
      d.beyondRounding += difference > kRounding;
      worst = std::max(worst, difference);
    }
    d.visiblePixels += worst > kVisible;
    d.largest = std::max(d.largest, worst);
  }
  return d;
}

// A textured disc, keyed by alpha, crossing a transparent picture: a body for the mask, the
// motion field, the relief and debris.
Image KeyedDisc(int w, int h, int frame) {
  Image image(w, h);
  const double cx = 40 + 9.0 * frame, cy = h * 0.55, r = h / 3.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.at(x, y);
      const double edge = std::clamp(r - std::hypot(x - cx, y - cy), 0.0, 1.0);
      p[0] = uint8_t(90 + 160 * x / (w - 1));
      p[1] = uint8_t(60 + 180 * y / (h - 1));
      p[2] = (x / 6 + y / 6) % 2 ? 220 : 40;
      p[3] = uint8_t(std::lround(255 * edge));
    }
  return image;
}

class DriverAgreement : public ::testing::Test, protected KivhostRenders {
 protected:
  DriverAgreement() : KivhostRenders("driver_agreement", KIVHOST_PATH, KIV_PLUGIN_PATH) {}
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    if (!std::ifstream(KIV_PLUGIN_PATH).good()) GTEST_SKIP() << "plugin not built yet: " << KIV_PLUGIN_PATH;
  }

  // The walkers of OpenCV's sample clip keyed as the demo keys them, first kFrames frames.
  std::string KeyedWalkers() {
    const std::string folder = scratch_.Folder("walkers");
    const RunResult run = RunProcess(KIV_KEY_CLIP, {KIV_WALKERS_CLIP, std::to_string(kFrames), folder + "/%02d.png"},
                                     {}, scratch_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return folder + "/%02d.png";
  }

  std::string Disc() {
    std::vector<Image> frames;
    for (int f = 0; f < kFrames; ++f) frames.push_back(KeyedDisc(256, 144, f));
    return WriteSequence("disc", frames);
  }

  void ExpectAgreement(const std::string& clip, const std::string& clipName) {
    const std::vector<std::vector<std::string>> settings = {
        {}, {"Studio_3D=1"}, {"Volume_3D=1"}, {"Material=Sparks", "Debris=1"}, {"Material=Solid", "Debris=1"}};
    for (const std::vector<std::string>& s : settings) {
      const std::vector<Image> onLlvmpipe = Render(clip, kFrames, s);
      const std::vector<Image> onZink = Render(clip, kFrames, s, {}, Split(KIV_ZINK_ENVIRONMENT));
      ASSERT_EQ(onLlvmpipe.size(), size_t(kFrames)) << clipName << ", " << Describe(s);
      ASSERT_EQ(onZink.size(), size_t(kFrames)) << clipName << ", " << Describe(s);
      FrameDifference all;
      std::string visible;
      for (int f = 0; f < kFrames; ++f) {
        const FrameDifference d = Compare(onLlvmpipe[f], onZink[f]);
        all.values += d.values;
        all.beyondRounding += d.beyondRounding;
        all.largest = std::max(all.largest, d.largest);
        visible += (f ? " " : "") + std::to_string(d.visiblePixels);
        const int pixels = onLlvmpipe[f].width * onLlvmpipe[f].height;
        EXPECT_LE(d.visiblePixels, kVisibleShare * pixels)
            << clipName << ", " << Describe(s) << ", frame " << f << ": pixels beyond " << kVisible << "/255";
      }
      const double within = 1.0 - double(all.beyondRounding) / double(all.values);
      std::printf("%s, %s: %.4f %% of values within %d/255, largest %d/255; pixels beyond %d/255 per frame: %s\n",
                  clipName.c_str(), Describe(s).c_str(), 100 * within, kRounding, all.largest, kVisible,
                  visible.c_str());
      EXPECT_GE(within, kShareWithinRounding) << clipName << ", " << Describe(s);
    }
  }
};

// The renders of each side ran on the driver named: kivhost's conformance run says which.
TEST_F(DriverAgreement, EachSideRunsOnItsDriver) {
  const std::vector<std::string> check = {"check", KIV_PLUGIN_PATH, "--size", "32x18", "--frames", "1"};
  const RunResult llvmpipe = RunProcess(KIVHOST_PATH, check, {}, scratch_);
  const RunResult zink = RunProcess(KIVHOST_PATH, check, Split(KIV_ZINK_ENVIRONMENT), scratch_);
  ASSERT_EQ(llvmpipe.exitCode, 0) << llvmpipe.err;
  ASSERT_EQ(zink.exitCode, 0) << zink.err;
  EXPECT_NE(llvmpipe.out.find("/ llvmpipe"), std::string::npos) << llvmpipe.out;
  EXPECT_NE(zink.out.find("/ zink"), std::string::npos) << zink.out;
}

TEST_F(DriverAgreement, KeyedWalkers) { ExpectAgreement(KeyedWalkers(), "keyed walkers"); }

TEST_F(DriverAgreement, KeyedDisc) { ExpectAgreement(Disc(), "keyed disc"); }

}  // namespace
}  // namespace kivtest
