// The main pass draws each tile with a program built without what no pixel of the tile needs:
// the relief's rim tube where no pixel's blurred mask lies in its band, the inertia taps where
// every pixel's block is quiet, the field slopes where every texel they read holds one value.
// A tile that needs one and is not marked for it loses it; one marked needlessly only costs
// time, so the tests also bound how many are marked needlessly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "pipeline/FieldTargets.h"
#include "pipeline/MainTilePass.h"
#include "shaders/GlslSnippets.h"
#include "tests/support/FieldTestSupport.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/RefusedTargetSize.h"

namespace {

// The tube's band for a Studio 3D amount, from the look's formulas: centred on the level
// 0.5 + 0.2 * 0.35, half-width (0.05 + 0.14 * 0.6 * amount) widened by its lumps' 0.6 * 0.55.
struct Band {
  bool exists;
  float level, reach;
};
Band TubeBand(float studio3D) {
  const float width = 0.6f * studio3D;
  return {width > 0.001f, 0.5f + 0.2f * 0.35f, (0.05f + 0.14f * width) * (1.0f + 0.6f * 0.55f)};
}

// A field a quarter of the view's size; a view whose last tiles are cut.
constexpr int kFieldW = 150, kFieldH = 84, kViewW = 600, kViewH = 335;

// The tile pass's inputs for the view over `mask`, without an inertia bound.
kiv::MainTileInputs TileInputs(GLuint mask, float studio3D) {
  kiv::MainTileInputs in;
  in.view = {kViewW, kViewH};
  in.maskField = mask;
  in.studio3D = studio3D;
  return in;
}

class MainTiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kivtest::SharedContext().Ok());
    ASSERT_TRUE(quad_.Initialise());
    ASSERT_TRUE(pass_.Compile());
    ASSERT_EQ(grid_.width, 10);
    ASSERT_EQ(grid_.height, 6);
  }
  void TearDown() override {
    quad_.Release();
    pass_.Release();
  }
  // Each tile's kind; EachPixel hands every pixel of each tile to `pixel(tile, x, y)`.
  std::vector<kiv::MainSwitches> Kinds(kiv::MainTileInputs in) {
    in.field = {kFieldW, kFieldH};
    EXPECT_TRUE(pass_.Run(in, quad_));
    return KindsWritten();
  }
  std::vector<kiv::MainSwitches> KindsWritten() const {
    const std::vector<float> texels = kivtest::ReadPixels(pass_.Kinds());
    std::vector<kiv::MainSwitches> kinds;
    for (size_t i = 0; i < size_t(grid_.width * grid_.height); ++i)
      kinds.push_back(kiv::MainSwitches::FromBits(unsigned(std::lround(texels[i * 4] * 255.0f))));
    return kinds;
  }
  template <typename Pixel>
  void EachPixel(Pixel&& pixel) const {
    for (int ty = 0; ty < grid_.height; ++ty)
      for (int tx = 0; tx < grid_.width; ++tx)
        for (int py = ty * kiv::kMainTileSide; py < std::min(kViewH, (ty + 1) * kiv::kMainTileSide); ++py)
          for (int px = tx * kiv::kMainTileSide; px < std::min(kViewW, (tx + 1) * kiv::kMainTileSide); ++px)
            pixel(size_t(ty) * grid_.width + tx, px, py);
  }

  ffglex::FFGLScreenQuad quad_;
  kiv::MainTilePass pass_;
  const kiv::Size grid_ = kiv::MainTileGrid({kViewW, kViewH});
};

TEST_F(MainTiles, TheTubeIsMarkedInEveryTileWithAPixelInItsBandAndNoneFarFromIt) {
  // The level climbs slowly (about 0.005 per texel, a tenth per tile), so that the band's edges
  // fall between tiles.
  std::vector<float> field;
  for (int y = 0; y < kFieldH; ++y)
    for (int x = 0; x < kFieldW; ++x)
      field.insert(field.end(), {0.0f, 0.0f, 0.15f + 0.8f * (x + 0.3f * y) / (kFieldW + 0.3f * kFieldH), 0.0f});
  const kivtest::Texture mask(kFieldW, kFieldH, field);

  for (const float studio3D : {1.0f, 0.3f, 0.0015f, 0.0f}) {
    SCOPED_TRACE("Studio 3D " + std::to_string(studio3D));
    const std::vector<kiv::MainSwitches> kinds = Kinds(TileInputs(mask.id, studio3D));
    const Band band = TubeBand(studio3D);
    // The nearest any pixel of each tile comes to the band's centre.
    std::vector<float> nearest(kinds.size(), 1e9f);
    EachPixel([&](size_t tile, int px, int py) {
      const float b = kivtest::Bilinear(field, kFieldW, kFieldH, 2, (px + 0.5f) / kViewW, (py + 0.5f) / kViewH);
      nearest[tile] = std::min(nearest[tile], std::fabs(b - band.level));
    });
    int marked = 0;
    for (size_t t = 0; t < kinds.size(); ++t) {
      EXPECT_FALSE(kinds[t].Has(kiv::MainSwitch::kInertia))
          << "tile " << t << ": without a bound the taps run everywhere";
      const bool tube = !kinds[t].Has(kiv::MainSwitch::kTube);
      marked += tube;
      if (band.exists && nearest[t] < band.reach) {
        EXPECT_TRUE(tube) << "tile " << t << " shows the tube";
      }
      // The tile reads whole blocks of four texels: b moves by at most a block's climb beyond
      // its pixels' reach.
      if (!band.exists || nearest[t] > band.reach + 0.025f) {
        EXPECT_FALSE(tube) << "tile " << t << " cannot show it";
      }
    }
    if (band.exists) {
      EXPECT_GT(marked, 0);
    }
  }
}

TEST_F(MainTiles, TheTapsRunInEveryTileWithAPixelInABlockThatIsNotQuiet) {
  const std::vector<float> flat(size_t(kFieldW) * kFieldH * 4, 0.0f);
  const kivtest::Texture mask(kFieldW, kFieldH, flat);
  const int side = kiv::kBoundBlockSide;
  const int blocksW = (kFieldW + side - 1) / side, blocksH = (kFieldH + side - 1) / side;
  // Quiet below 0.5: a few single blocks above it, one at the field's last column and row (a
  // partial block), one at a tile's corner.
  std::vector<float> bound(size_t(blocksW) * blocksH * 4, 0.1f);
  const int loud[][2] = {{3, 2}, {blocksW - 1, blocksH - 1}, {16, 16}, {20, 9}};
  for (const auto& b : loud) bound[(size_t(b[1]) * blocksW + b[0]) * 4] = 0.9f;
  const kivtest::Texture boundTexture(blocksW, blocksH, bound);

  kiv::MainTileInputs in = TileInputs(mask.id, 0.0f);
  in.inertiaBound = boundTexture.id;
  in.quietBelow = 0.5f;
  const std::vector<kiv::MainSwitches> kinds = Kinds(in);
  // The main's block of a pixel: its field texel's, uv * size.
  std::vector<bool> loudTile(kinds.size(), false);
  EachPixel([&](size_t tile, int px, int py) {
    const int bx = std::min(int((px + 0.5f) / kViewW * kFieldW), kFieldW - 1) / side;
    const int by = std::min(int((py + 0.5f) / kViewH * kFieldH), kFieldH - 1) / side;
    if (bound[(size_t(by) * blocksW + bx) * 4] >= 0.5f) loudTile[tile] = true;
  });
  int needless = 0;
  for (size_t t = 0; t < kinds.size(); ++t) {
    EXPECT_TRUE(kinds[t].Has(kiv::MainSwitch::kTube)) << "tile " << t << ": no look, no tube";
    const bool taps = !kinds[t].Has(kiv::MainSwitch::kInertia);
    if (loudTile[t]) {
      EXPECT_TRUE(taps) << "tile " << t << " has a block that is not quiet";
    }
    needless += taps && !loudTile[t];
  }
  // Only a tile whose edge touches a loud block's may be marked for it too.
  EXPECT_LE(needless, 6);
  EXPECT_LT(std::count(loudTile.begin(), loudTile.end(), true), long(kinds.size()) / 4);
}

TEST_F(MainTiles, AFlatTileIsOneWhereEveryTexelTheReliefReadsHoldsOneValue) {
  // A texel per pixel, so that the drop shadow reaches past the slopes by more than a block.
  // The relief reads at the pixel, 2 texels to each side, and at the shadow's offsets (-0.02,
  // 0.032) and (-0.004, 0.006) of the picture.
  const int w = kViewW, h = kViewH;
  const float reads[][2] = {{0.f, 0.f}, {2.f, 0.f}, {-2.f, 0.f}, {0.f, 2.f}, {0.f, -2.f},
                            {-0.02f * w, 0.032f * h}, {-0.004f * w, 0.006f * h}};
  // A small patch off the constant, just inside a tile's corner, so that the tile to its upper
  // right reads it through the shadow alone; two constants meeting at a block's (and a tile's)
  // edge, side by side and one above the other; the blurred mask constant at the tube's level
  // in the first two columns of tiles, where the tube shows although the tiles read one value.
  // The blurred mask (b) is elsewhere far above the tube's band.
  const float tubeLevel = TubeBand(1.0f).level;
  struct Field {
    const char* name;
    float (*green)(int x, int y);
    bool tubeOnOneValue = false;
  } fields[] = {
      {"patch", [](int x, int y) { return x >= 310 && x < 313 && y >= 130 && y < 132 ? 0.3f : 0.8f; }},
      {"halves side by side", [](int x, int) { return x < 256 ? 0.8f : 0.7f; }},
      {"halves one above the other", [](int, int y) { return y < 128 ? 0.8f : 0.7f; }},
      {"the tube's level on the left", [](int, int) { return 0.8f; }, true},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    const auto blue = [&](int x) { return f.tubeOnOneValue && x < 2 * kiv::kMainTileSide ? tubeLevel : 0.9f; };
    std::vector<float> field;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) field.insert(field.end(), {0.9f, f.green(x, y), blue(x), 0.4f});
    const kivtest::Texture mask(w, h, field);
    kiv::MainTileInputs in = TileInputs(mask.id, 1.0f);
    in.flatWanted = true;
    in.field = {w, h};
    ASSERT_TRUE(pass_.Run(in, quad_));
    const std::vector<kiv::MainSwitches> kinds = KindsWritten();
    // Per tile: the least and the largest green and blue its reads touch.
    std::vector<float> least(size_t(grid_.width * grid_.height), 1e9f), most(least.size(), -1e9f);
    std::vector<float> leastBlue(least), mostBlue(most);
    EachPixel([&](size_t tile, int px, int py) {
      for (const auto& r : reads) {
        const float x = std::clamp(px + r[0], -0.5f, w - 0.5f), y = std::clamp(py + r[1], -0.5f, h - 0.5f);
        for (int ty = int(std::floor(y)); ty <= int(std::floor(y)) + 1; ++ty)
          for (int tx = int(std::floor(x)); tx <= int(std::floor(x)) + 1; ++tx) {
            const float g = f.green(std::clamp(tx, 0, w - 1), std::clamp(ty, 0, h - 1));
            least[tile] = std::min(least[tile], g);
            most[tile] = std::max(most[tile], g);
            const float b = blue(std::clamp(tx, 0, w - 1));
            leastBlue[tile] = std::min(leastBlue[tile], b);
            mostBlue[tile] = std::max(mostBlue[tile], b);
          }
      }
    });
    int flat = 0, tubeOnOneValue = 0;
    for (size_t t = 0; t < least.size(); ++t) {
      const bool isFlat = kinds[t].Has(kiv::MainSwitch::kSlopes),
                 tube = !kinds[t].Has(kiv::MainSwitch::kTube);
      flat += isFlat;
      const bool oneValue = least[t] == most[t] && leastBlue[t] == mostBlue[t];
      tubeOnOneValue += tube && oneValue;
      EXPECT_FALSE(isFlat && tube) << "tile " << t << ": the tube needs the slopes";
      if (!oneValue) {
        EXPECT_FALSE(isFlat) << "tile " << t << " reads two values";
      }
    }
    EXPECT_GT(flat, int(least.size()) / 2);
    if (f.tubeOnOneValue) {
      EXPECT_GE(tubeOnOneValue, grid_.height) << "the tube should show over the constant at its level";
    }

    in.flatWanted = false;  // neither look reads the slopes: every tile without the tube goes without them
    ASSERT_TRUE(pass_.Run(in, quad_));
    const std::vector<kiv::MainSwitches> unwanted = KindsWritten();
    for (size_t t = 0; t < least.size(); ++t)
      EXPECT_EQ(unwanted[t].Has(kiv::MainSwitch::kSlopes), unwanted[t].Has(kiv::MainSwitch::kTube))
          << "tile " << t;
  }
}

// The pass's own targets: one the driver refuses fails the run, and is not tried again at that
// size until Release forgets it.
TEST_F(MainTiles, ATargetThatCannotBeMadeIsTriedOnceUntilReleased) {
  const kivtest::Texture mask(kFieldW, kFieldH, std::vector<float>(size_t(kFieldW * kFieldH * 4), 0.5f));
  kiv::MainTileInputs in = TileInputs(mask.id, 1.0f);
  in.field = {kFieldW, kFieldH};
  const struct {
    const char* what;
    kiv::Size refused;
  } cases[] = {{"tile kinds", grid_}, {"block levels", kiv::BoundSize(in.field)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pass_.Release();  // forgets the failed sizes
    ASSERT_TRUE(pass_.Compile());
    {
      kivtest::RefusedTargetSize refused(c.refused);
      for (int run = 0; run < 3; ++run) EXPECT_FALSE(pass_.Run(in, quad_)) << "run " << run;
      EXPECT_EQ(refused.Attempts(), 1);
    }
    EXPECT_FALSE(pass_.Run(in, quad_)) << "tried again at the failed size";
    pass_.Release();
    ASSERT_TRUE(pass_.Compile());
    EXPECT_TRUE(pass_.Run(in, quad_)) << "made after the failed size is forgotten";
  }
}

}  // namespace
