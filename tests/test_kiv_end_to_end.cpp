// The starburst effect as a user sees it: pictures through kivhost with strict host-state
// checking, judged pixel by pixel against the darkened picture, the dry/wet mix and the bursts
// that ride on a tracked bright blob.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/KivhostRenders.h"

namespace kivtest {
namespace {

using Pixel = std::array<int, 4>;

struct Point {
  double x = 0, y = 0;
};

double Distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// --- pictures (straight RGBA8, rows top-down) --------------------------------------------------

// The fields are always 480 texels wide and cost most of a frame on llvmpipe; a wide picture
// keeps them short (128 x 32 gives 480 x 120).
constexpr int kSmallW = 128, kSmallH = 32;
constexpr int kBlobW = 160, kBlobH = 90;
constexpr float kDefaultDim = 0.78f;

uint8_t Byte(double value) { return uint8_t(std::clamp(std::lround(value), 0L, 255L)); }

double Luma(const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

// Gradients in red and green, a blue checker, and one patch each of black, pure red and pure
// blue. Luma stays below 0.86, so no blob cell gets above a threshold of 0.98.
Image VariedPicture(int w, int h) {
  Image image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.at(x, y);
      p[0] = Byte(30 + 190.0 * x / (w - 1));
      p[1] = Byte(220 - 190.0 * y / (h - 1));
      p[2] = ((x / 6 + y / 6) % 2) ? 200 : 20;
      p[3] = 255;
      const int patch = x * 6 / w;
      if (y >= h - 6) {
        const Pixel colours[3] = {{0, 0, 0, 255}, {220, 0, 0, 255}, {0, 0, 220, 255}};
        if (patch < 3)
          for (int c = 0; c < 4; ++c) p[c] = uint8_t(colours[patch][c]);
      }
    }
  }
  return image;
}

// Low-frequency colour only, so that a smaller render size loses almost nothing.
Image SmoothPicture(int w, int h) {
  Image image(w, h);
  constexpr double kTau = 6.283185307179586;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.at(x, y);
      p[0] = Byte(128 + 80 * std::sin(kTau * x / w));
      p[1] = Byte(128 + 80 * std::cos(kTau * y / (2 * h)));
      p[2] = Byte(60 + 120.0 * (x + y) / (w + h));
      p[3] = 255;
    }
  }
  return image;
}

// Vertical bands of falling alpha, from opaque to fully transparent.
void AddAlphaBands(Image& image) {
  const uint8_t bands[] = {255, 200, 128, 64, 24, 0};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) image.at(x, y)[3] = bands[x * 6 / image.width];
}

void AddSquare(Image& image, int x0, int y0, int side) {
  for (int y = y0; y < y0 + side; ++y)
    for (int x = x0; x < x0 + side; ++x) {
      uint8_t* p = image.at(x, y);
      p[0] = p[1] = p[2] = p[3] = 255;
    }
}

// A dark grey picture (luma 0.1) with one white square.
Image DarkWithSquare(int w, int h, int x0, int y0, int side) {
  Image image(w, h);
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = image.rgba[i + 1] = image.rgba[i + 2] = 26;
    image.rgba[i + 3] = 255;
  }
  AddSquare(image, x0, y0, side);
  return image;
}

// --- expectations ----------------------------------------------------------------------------

// hash32(0, 0) is exactly 0, so for the first two seconds the cell at the origin of P space
// carries an ambient burst even at "Extra" 0 (h.z <= 0.35 x 0): centred 0.2 cells from the
// origin, half "Radius" wide. Comparisons leave that disc out.
bool InOriginBurst(int x, int y, int w, int h, double radius = 0.18) {
  const double px = (x + 0.5) / h, py = (h - y - 0.5) / h;  // P space: picture heights, y up
  const double centre = 0.2 * 2.2 * radius;
  return std::hypot(px - centre, py - centre) <= 0.5 * radius + 1.5 / h;
}

// A straight pixel scaled in colour by `factor` on the premultiplied path, following the 8-bit
// steps: premultiply on upload, the RGBA8 framebuffer, un-premultiply for PNG.
Pixel ScaledThroughPremultiplied(const uint8_t* straight, double factor) {
  const int a = straight[3];
  Pixel out{0, 0, 0, a};
  for (int c = 0; c < 3; ++c) {
    const int premultiplied = (straight[c] * a + 127) / 255;
    const int framebuffer = int(std::lround(premultiplied * factor));
    out[c] = a == 0 ? 0 : std::min(255, (framebuffer * 255 + a / 2) / a);
  }
  return out;
}

// One step of the framebuffer, widened by un-premultiplying at low alpha.
int RoundingTolerance(int alpha) { return alpha == 0 ? 0 : 1 + (254 + alpha) / alpha; }

// Counts the pixels that differ from `expected` by more than `tolerance(expected alpha)` in
// some channel, and describes the first few of them.
struct Mismatches {
  int count = 0;
  std::string first;
};

// `expected` gives no value for a pixel that is not judged.
using Expectation = std::function<std::optional<Pixel>(int, int)>;

Mismatches Compare(const Image& actual, const Expectation& expected,
                   const std::function<int(int)>& tolerance) {
  Mismatches result;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      const std::optional<Pixel> judged = expected(x, y);
      if (!judged) continue;
      const Pixel want = *judged;
      const uint8_t* got = actual.at(x, y);
      const int limit = tolerance(want[3]);
      bool bad = std::abs(got[3] - want[3]) > std::min(limit, 1);  // alpha is never divided
      for (int c = 0; c < 3; ++c) bad = bad || std::abs(got[c] - want[c]) > limit;
      if (!bad) continue;
      if (++result.count <= 4) {
        std::ostringstream line;
        line << "  (" << x << ", " << y << ") expected " << want[0] << " " << want[1] << " " << want[2] << " "
             << want[3] << ", got " << int(got[0]) << " " << int(got[1]) << " " << int(got[2]) << " "
             << int(got[3]) << " (tolerance " << limit << ")\n";
        result.first += line.str();
      }
    }
  }
  return result;
}

// The input itself, after the 8-bit round trip.
Expectation Unchanged(const Image& input) {
  return [&input](int x, int y) -> std::optional<Pixel> {
    return ScaledThroughPremultiplied(input.at(x, y), 1.0);
  };
}

Expectation Darkened(const Image& input, double dim) {
  return [&input, dim](int x, int y) -> std::optional<Pixel> {
    if (InOriginBurst(x, y, input.width, input.height)) return std::nullopt;
    return ScaledThroughPremultiplied(input.at(x, y), 1 - dim);
  };
}

// Pixels whose alpha is neither 0 nor 1: on an opaque input with "Mix" finite, coverage is
// max(input alpha, burst) = 1, and only the final guard's transparent black may replace it.
int PartlyCovered(const Image& image) {
  int count = 0;
  for (size_t i = 3; i < image.rgba.size(); i += 4) count += image.rgba[i] != 0 && image.rgba[i] != 255;
  return count;
}

// Weighted centre of the light the effect added over the darkened input (luma above it by
// more than a faint spike), in pixel units with y down; `weight` is 0 when there is none.
struct Spot {
  Point centre;
  double weight = 0;
};

Spot AddedLight(const Image& output, const Image& input, double dim) {
  constexpr double kFaint = 24;
  Spot spot;
  double sx = 0, sy = 0;
  for (int y = 0; y < output.height; ++y) {
    for (int x = 0; x < output.width; ++x) {
      if (InOriginBurst(x, y, output.width, output.height)) continue;
      const double excess = Luma(output.at(x, y)) - Luma(input.at(x, y)) * (1 - dim);
      if (excess <= kFaint) continue;
      sx += excess * (x + 0.5);
      sy += excess * (y + 0.5);
      spot.weight += excess;
    }
  }
  if (spot.weight > 0) spot.centre = {sx / spot.weight, sy / spot.weight};
  return spot;
}

// --- kivhost -----------------------------------------------------------------------------------

class KivEndToEnd : public ::testing::Test, protected KivhostRenders {
 protected:
  KivEndToEnd() : KivhostRenders("kiv_end_to_end", KIVHOST_PATH, KIV_PLUGIN_PATH) {}
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    if (!std::ifstream(KIV_PLUGIN_PATH).good()) GTEST_SKIP() << "plugin not built yet: " << KIV_PLUGIN_PATH;
  }
};

// No blob (every cell below Threshold 0.98) and no ambient burst (Extra 0): straight colour x
// (1 - Dim) with the input's alpha, on every frame, through the input stabilisation or not, and
// from an input texture larger than its content (maxUV < 1).
TEST_F(KivEndToEnd, WithoutBurstsThePictureIsOnlyDarkened) {
  struct Case {
    const char* what;
    double dim;
    bool alphaBands;
    const char* edgeSmooth;
    bool pad;
  };
  const Case cases[] = {
      {"no darkening", 0.0, false, "0.8", false},
      {"default darkening", kDefaultDim, false, "0.8", false},
      {"black, alpha kept", 1.0, false, "0.8", false},
      {"alpha bands, stabilised", 0.5, true, "0.8", false},
      {"alpha bands, not stabilised", 0.5, true, "0", false},
      {"alpha bands, padded texture", 0.5, true, "0.8", true},
  };
  constexpr int kFrames = 3;  // two cold frames of the temporal passes, then one warm
  for (const Case& c : cases) {
    Image input = VariedPicture(kSmallW, kSmallH);
    if (c.alphaBands) AddAlphaBands(input);
    const std::string path = WriteStill(c.alphaBands ? "bands" : "varied", input);
    const std::vector<std::string> settings = {"Extra=0", "Threshold=0.98", "Dim=" + std::to_string(c.dim),
                                               std::string("Edge_Smooth=") + c.edgeSmooth};
    std::vector<std::string> options;
    if (c.pad) options.push_back("--pad");
    const std::vector<Image> frames = Render(path, kFrames, settings, options);
    ASSERT_EQ(frames.size(), size_t(kFrames)) << c.what;
    for (int f = 0; f < kFrames; ++f) {
      const Mismatches m = Compare(frames[f], Darkened(input, c.dim), RoundingTolerance);
      EXPECT_EQ(m.count, 0) << c.what << ", frame " << f << ":\n" << m.first;
    }
  }
}

// "Mix" 0 hands the input back although the wet picture has blob and ambient bursts.
TEST_F(KivEndToEnd, MixZeroGivesTheInputBackDespiteBursts) {
  Image input = VariedPicture(kSmallW, kSmallH);
  AddAlphaBands(input);
  AddSquare(input, 12, 8, 12);
  const std::string path = WriteStill("mix", input);
  constexpr int kFrames = 3;

  const std::vector<Image> wet = Render(path, kFrames, {});
  ASSERT_EQ(wet.size(), size_t(kFrames));
  EXPECT_GT(AddedLight(wet.back(), input, kDefaultDim).weight, 500.0)
      << "no burst in the wet picture, so the dry check below would prove nothing";

  const std::vector<Image> dry = Render(path, kFrames, {"Mix=0"});
  ASSERT_EQ(dry.size(), size_t(kFrames));
  for (int f = 0; f < kFrames; ++f) {
    const Mismatches m = Compare(dry[f], Unchanged(input), RoundingTolerance);
    EXPECT_EQ(m.count, 0) << "frame " << f << ":\n" << m.first;
  }
}

// Out-of-range host values reach the shaders unclamped; the output must stay valid colour on
// every frame, and a value that cannot matter for this still, opaque, alpha-keyed picture must
// leave it exactly as the defaults draw it.
TEST_F(KivEndToEnd, HostileParameterValuesKeepPixelsValid) {
  Image input = VariedPicture(kSmallW, kSmallH);
  AddSquare(input, 60, 8, 12);
  const std::string path = WriteStill("hostile", input);
  constexpr int kFrames = 4;  // the temporal passes see the value too
  const std::vector<Image> baseline = Render(path, kFrames, {});
  ASSERT_EQ(baseline.size(), size_t(kFrames));

  // Values that do not interfere share a run, to keep the runs few.
  struct Case {
    std::vector<std::string> settings;
    bool inert;  // none of them can change this picture
  };
  // Inertia 1e30 keeps the spring's drive 3 x Inertia finite, so a body at rest stays at rest;
  // at 3e38 that product is inf and inf x 0 is NaN, so there only validity is asked for.
  std::vector<Case> cases = {
      {{"Radius=3e38", "Spikes=-3e38"}, false},
      {{"Hue=3e38", "Dim=-3e38", "Threshold=-3e38"}, false},
      {{"Mix=3e38", "Inertia=3e38"}, false},
      {{"Volume_3D=3e38", "Studio_3D=3e38"}, false},
      {{"Inertia=1e30", "Edge_Smooth=3e38", "Luma_Key=-3e38", "Motion_Sens=3e38", "Motion_Decay=-3e38"},
       true},
      {{"Edge_Smooth=-3e38", "Luma_Key=3e38", "Motion_Sens=-3e38", "Motion_Decay=3e38"}, true},
  };
  // kivhost may refuse non-finite values; then only the huge ones are tried.
  const std::vector<Case> nonFinite = {
      {{"Dim=nan", "Radius=inf"}, false},
      {{"Mix=-inf", "Spikes=nan"}, false},
      {{"Edge_Smooth=nan", "Inertia=nan", "Motion_Decay=nan", "Motion_Sens=inf"}, true},
  };
  const RunResult probe = RunProcess(
      KIVHOST_PATH,
      {"render", KIV_PLUGIN_PATH, "-i", path, "-o", scratch_.Path("probe.png"), "--set", "Dim=nan", "-q"},
      {"FX_DEMO_CLOCK=1"}, scratch_);
  if (probe.exitCode == 0)
    cases.insert(cases.end(), nonFinite.begin(), nonFinite.end());
  else
    std::printf("kivhost refuses non-finite values (%s); trying huge ones only\n",
                probe.err.substr(0, probe.err.find('\n')).c_str());

  for (const Case& c : cases) {
    const std::string what = Describe(c.settings);
    const std::vector<Image> frames = Render(path, kFrames, c.settings);
    ASSERT_EQ(frames.size(), size_t(kFrames)) << what;
    for (int f = 0; f < kFrames; ++f) {
      EXPECT_EQ(PartlyCovered(frames[f]), 0) << what << ", frame " << f;
      if (!c.inert) continue;
      const Mismatches m = Compare(frames[f], Unchanged(baseline[f]), [](int) { return 1; });
      EXPECT_EQ(m.count, 0) << what << ", frame " << f << ": differs from defaults\n" << m.first;
    }
  }
}

// "75%" and "50%" draw the main pass smaller and scale it up: low-frequency content stays close
// to "Full" and opaque, while a one-pixel line comes out visibly softer, which shows that the
// smaller pass really ran.
TEST_F(KivEndToEnd, ReducedRenderScaleStaysCloseToFull) {
  Image input = SmoothPicture(kSmallW, kSmallH);
  constexpr int kLineX = kSmallW / 2 + 1;
  for (int y = 0; y < kSmallH; ++y) {
    uint8_t* p = input.at(kLineX, y);
    p[0] = p[1] = p[2] = 230;
  }
  const std::string path = WriteStill("smooth", input);
  auto render = [&](const char* scale) {
    return Render(path, 1, {"Extra=0", "Threshold=0.98", "Dim=0.3", std::string("Render_Scale=") + scale});
  };
  const std::vector<Image> full = render("Full");
  ASSERT_EQ(full.size(), 1u);
  for (const char* scale : {"75%", "50%"}) {
    const std::vector<Image> scaled = render(scale);
    ASSERT_EQ(scaled.size(), 1u) << scale;
    double sum = 0;
    int worst = 0, worstX = 0, worstY = 0, judged = 0, lineWorst = 0;
    for (int y = 0; y < kSmallH; ++y) {
      for (int x = 0; x < kSmallW; ++x) {
        if (InOriginBurst(x, y, kSmallW, kSmallH)) continue;
        const uint8_t* a = scaled[0].at(x, y);
        const uint8_t* b = full[0].at(x, y);
        EXPECT_EQ(a[3], 255) << scale << " alpha at (" << x << ", " << y << ")";
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs(a[c] - b[c]);
          if (x == kLineX) lineWorst = std::max(lineWorst, d);
          if (std::abs(x - kLineX) <= 2) continue;
          sum += d;
          ++judged;
          if (d > worst) worst = d, worstX = x, worstY = y;
        }
      }
    }
    EXPECT_LE(worst, 6) << scale << " at (" << worstX << ", " << worstY << ")";
    EXPECT_LE(sum / judged, 1.0) << scale;
    EXPECT_GE(lineWorst, 20) << scale << ": the line is as sharp as at full size";
  }
}

// The white square of a dark sequence, moving down and to the right.
constexpr int kSide = 16;
Point SquareCorner(int frame) { return {36.0 + 5 * frame, 18.0 + 2 * frame}; }
Point SquareCentre(int frame) {
  const Point c = SquareCorner(frame);
  return {c.x + kSide / 2.0, c.y + kSide / 2.0};
}
std::vector<Image> MovingSquare(int frames) {
  std::vector<Image> images;
  for (int f = 0; f < frames; ++f)
    images.push_back(DarkWithSquare(kBlobW, kBlobH, int(SquareCorner(f).x), int(SquareCorner(f).y), kSide));
  return images;
}

// Where the burst should sit: the detection of frame f describes frame f - 1 (the readback
// is collected one frame late); the track is born on it and then eases its box toward each
// new detection by k = 0.7 (Blob_Smooth 0).
std::vector<Point> ExpectedBurstCentres(int frames) {
  std::vector<Point> centres(frames);
  for (int f = 1; f < frames; ++f) {
    const Point detected = SquareCentre(f - 1);
    if (f == 1) {
      centres[f] = detected;
      continue;
    }
    centres[f] = {centres[f - 1].x + 0.7 * (detected.x - centres[f - 1].x),
                  centres[f - 1].y + 0.7 * (detected.y - centres[f - 1].y)};
  }
  return centres;
}

TEST_F(KivEndToEnd, BlobBurstFollowsAMovingBrightSquare) {
  constexpr int kFrames = 6;
  const std::vector<Image> inputs = MovingSquare(kFrames);
  const std::string pattern = WriteSequence("moving", inputs);
  const std::vector<Image> frames = Render(pattern, kFrames, {"Extra=0", "Blob_Smooth=0", "Inertia=0"});
  ASSERT_EQ(frames.size(), size_t(kFrames));

  // No track exists before the first readback has come back.
  const Mismatches first = Compare(frames[0], Darkened(inputs[0], kDefaultDim), RoundingTolerance);
  EXPECT_EQ(first.count, 0) << "frame 0 is not just darkened:\n" << first.first;

  const std::vector<Point> expected = ExpectedBurstCentres(kFrames);
  constexpr double kSlack = 3.0;  // cell grid of 4/3 px, blurred field edges, uneven spikes
  for (int f = 1; f < kFrames; ++f) {
    const Spot spot = AddedLight(frames[f], inputs[f], kDefaultDim);
    ASSERT_GT(spot.weight, 0) << "no burst in frame " << f;
    EXPECT_LE(Distance(spot.centre, expected[f]), kSlack)
        << "frame " << f << ": burst at (" << spot.centre.x << ", " << spot.centre.y << "), expected near ("
        << expected[f].x << ", " << expected[f].y << ")";
  }
}

// Motion as the blob source. The motion field runs cold for two frames and then compares equal
// frames, so on a still picture its readbacks (the first warm one is drawn on frame 3) find no
// blob and no burst appears. The same square moving does make one.
TEST_F(KivEndToEnd, MotionSourceFindsNoBlobOnAStillPicture) {
  const std::vector<std::string> settings = {"Blob_Source=Motion", "Threshold=0.05", "Extra=0",
                                             "Blob_Smooth=0", "Inertia=0"};
  constexpr int kStillFrames = 4;
  const Image still = DarkWithSquare(kBlobW, kBlobH, 60, 30, kSide);
  const std::vector<Image> frames = Render(WriteStill("still", still), kStillFrames, settings);
  ASSERT_EQ(frames.size(), size_t(kStillFrames));
  for (int f = 0; f < kStillFrames; ++f) {
    const Mismatches m = Compare(frames[f], Darkened(still, kDefaultDim), RoundingTolerance);
    EXPECT_EQ(m.count, 0) << "frame " << f << ":\n" << m.first;
  }

  constexpr int kMovingFrames = 5;
  const std::vector<Image> inputs = MovingSquare(kMovingFrames);
  const std::vector<Image> moving = Render(WriteSequence("moving", inputs), kMovingFrames, settings);
  ASSERT_EQ(moving.size(), size_t(kMovingFrames));
  const Spot spot = AddedLight(moving.back(), inputs.back(), kDefaultDim);
  ASSERT_GT(spot.weight, 0) << "the moving square made no motion burst";
  // The box spans the square's changed edges and its fading trail.
  EXPECT_LE(Distance(spot.centre, SquareCentre(kMovingFrames - 2)), kSide)
      << "motion burst at (" << spot.centre.x << ", " << spot.centre.y << ")";
}

}  // namespace
}  // namespace kivtest
