// The main pass draws a tile without the relief's rim tube only where no pixel of it can show
// the tube. A tile that should have it and does not loses the rim; one marked for it needlessly
// only costs time, so the test also bounds how far from the band marked tiles may lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "pipeline/TubeTilePass.h"
#include "tests/support/FieldTestSupport.h"
#include "tests/support/GLTestContext.h"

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

TEST(TubeTiles, EveryTileWithAPixelInTheBandIsMarkedAndNoneFarFromIt) {
  ASSERT_TRUE(kivtest::SharedContext().Ok());
  // A field a quarter of the view's size whose level climbs slowly (about 0.005 per texel, a
  // tenth per tile), so that the band's edges fall between tiles; a view whose last tiles are cut.
  const int fieldW = 150, fieldH = 84, viewW = 600, viewH = 335;
  std::vector<float> field;
  for (int y = 0; y < fieldH; ++y)
    for (int x = 0; x < fieldW; ++x) {
      const float b = 0.15f + 0.8f * (x + 0.3f * y) / (fieldW + 0.3f * fieldH);
      field.insert(field.end(), {0.0f, 0.0f, b, 0.0f});
    }
  const kivtest::Texture mask(fieldW, fieldH, field);
  ffglex::FFGLScreenQuad quad;
  ASSERT_TRUE(quad.Initialise());
  kiv::TubeTilePass pass;
  ASSERT_TRUE(pass.Compile());
  const kiv::Size grid = kiv::MainTileGrid({viewW, viewH});
  ASSERT_EQ(grid.width, 10);
  ASSERT_EQ(grid.height, 6);
  ffglex::FFGLFBO tiles;
  ASSERT_TRUE(tiles.Create(grid.width, grid.height, GL_R8));

  for (const float studio3D : {1.0f, 0.3f, 0.0015f}) {
    SCOPED_TRACE("Studio 3D " + std::to_string(studio3D));
    pass.Run({mask.id, {viewW, viewH}, studio3D}, tiles, quad);
    const std::vector<float> marks = kivtest::ReadPixels(tiles);
    const Band band = TubeBand(studio3D);
    int marked = 0;
    for (int ty = 0; ty < grid.height; ++ty)
      for (int tx = 0; tx < grid.width; ++tx) {
        // The nearest any pixel of the tile comes to the band's centre.
        float nearest = 1e9f;
        for (int py = ty * kiv::kMainTileSide; py < std::min(viewH, (ty + 1) * kiv::kMainTileSide); ++py)
          for (int px = tx * kiv::kMainTileSide; px < std::min(viewW, (tx + 1) * kiv::kMainTileSide); ++px) {
            const float b = kivtest::Bilinear(field, fieldW, fieldH, 2, (px + 0.5f) / viewW, (py + 0.5f) / viewH);
            nearest = std::min(nearest, std::fabs(b - band.level));
          }
        const bool isMarked = marks[(size_t(ty) * grid.width + tx) * 4] > 0.5f;
        marked += isMarked;
        if (band.exists && nearest < band.reach)
          EXPECT_TRUE(isMarked) << "tile " << tx << "," << ty << " shows the tube";
        // A texel beyond the pixels' reach moves b by at most one texel's climb.
        if (!band.exists || nearest > band.reach + 0.01f)
          EXPECT_FALSE(isMarked) << "tile " << tx << "," << ty << " cannot show the tube";
      }
    if (band.exists) EXPECT_GT(marked, 0);
  }
  tiles.Release();
  quad.Release();
  pass.Release();
}

}  // namespace
