#pragma once
// The synthetic picture tests and benchmarks feed the effect: grey rectangles ("spots") that
// move over a flat background, so there are bodies, blobs and motion to find every frame.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivtest {

// A rectangle that moves right by `step` pixels a frame; with `travel`, it is back where it
// started every `travel` pixels.
struct Spot {
  int x = 0, y = 0, width = 0, height = 0;
  int step = 0;
  int travel = 0;  // 0: it never comes back
  int XAt(int frame) const { return x + (travel > 0 ? (step * frame) % travel : step * frame); }
};

struct SpotScene {
  int width = 0, height = 0;
  std::vector<Spot> spots;
  uint8_t spot = 250;             // grey level of the spots, which are opaque
  uint8_t background = 20;        // grey level elsewhere
  uint8_t backgroundAlpha = 255;  // 0 with background 0: transparent around the spots
  int translucentColumns = 0;     // this many columns from the left are at alpha 128, spots too

  // Premultiplied RGBA8, rows bottom-up.
  std::vector<uint8_t> Frame(int frame) const;
};

// One bright, person-sized body that walks over a transparent background: a body, a blob and
// motion in every frame.
SpotScene WalkingBodyScene(int width, int height);

}  // namespace kivtest
