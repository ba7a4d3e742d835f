#pragma once

#include <cstdint>

#include "shaders/GlslText.h"

namespace kiv {

// Most detections kept per readback and most tracks alive; the effect's MAXB.
KIV_SHARED_INT(kMaxBlobCount, 16);

// One component of a readback, in grid-normalised coordinates with the origin at the bottom left.
struct BlobDetection {
  float x0, y0, x1, y1;
  float area;  // cells of the component / cells of the grid
};

// Zero-initialised fields are not a valid track: tracks are made by BlobTracker only.
struct BlobTrack {
  float box[4];     // x0, y0, x1, y1 eased toward target; what the effect sees
  float target[4];  // box of the detection last matched; matching measures from its centre
  float alpha;      // presence 0..1
  float area;       // area of the detection last matched
  float age;        // tracking updates / 60, not wall-clock time
  int32_t id;       // unique within the tracker, never reused
  int32_t missed;   // tracking updates since the last match
};

}  // namespace kiv
