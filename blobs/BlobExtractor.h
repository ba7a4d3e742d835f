#pragma once

#include <cstdint>
#include <vector>

#include "blobs/BlobTypes.h"

namespace kiv {

// Finds 4-connected regions of bright 4 x 4-pixel cells in one channel of a field readback.
// Owns its scratch and keeps its capacity, so a warm call allocates nothing.
class BlobExtractor {
 public:
  // pixels: width x height pixels of `pixelStride` floats (4: RGBA, 1: the one channel read
  // back), row 0 at the bottom; channel 0..pixelStride-1.
  // A cell is on when its channel average is strictly above threshold; columns and rows
  // past the last whole cell are ignored. Components of fewer than 3 cells are dropped.
  // out is replaced by the largest components, largest first (equal areas in no fixed order),
  // at most maxBlobs rounded half up and clamped to 1..kMaxBlobCount; feed it to the tracker.
  void Extract(const float* pixels, int width, int height, int channel, float threshold, float maxBlobs,
               std::vector<BlobDetection>& out, int pixelStride = 4);

 private:
  void BuildCellMask(const float* pixels, int width, int pixelStride, int channel, float threshold);
  void CollectComponents();
  void FillComponent(int32_t seed);
  void VisitNeighbour(int32_t cell);
  void KeepLargest(float maxBlobs);

  int gridWidth_ = 0;
  int gridHeight_ = 0;
  std::vector<uint8_t> cellMask_;     // 1 = above threshold
  std::vector<int32_t> cellVisited_;  // 1 = already in a component
  std::vector<int32_t> fillStack_;
  std::vector<BlobDetection> found_;
};

}  // namespace kiv
