#include "blobs/BlobExtractor.h"

#include <algorithm>
#include <cstddef>

namespace kiv {

namespace {

constexpr int kCellSize = 4;
constexpr float kCellAverageScale = 0.0625f;  // 1/16, exact
constexpr int kMinComponentCells = 3;

// Adds row by row from the bottom, each row left to right. Float rounding depends on this
// order, so a cell that lands exactly on the threshold is decided on this sum.
inline float CellSum(const float* bottomLeft, std::size_t rowStride, int pixelStride) {
  float sum = 0.0f;
  for (int row = 0; row < kCellSize; ++row, bottomLeft += rowStride) {
    for (int column = 0; column < kCellSize; ++column) sum += bottomLeft[column * pixelStride];
  }
  return sum;
}

// maxBlobs + 0.5 truncated, clamped to 1..kMaxBlobCount; clamping before the conversion keeps
// huge and NaN values defined.
int KeptBlobCount(float maxBlobs) {
  const float rounded = maxBlobs + 0.5f;
  if (!(rounded >= 1.0f)) return 1;
  if (rounded >= static_cast<float>(kMaxBlobCount)) return kMaxBlobCount;
  return static_cast<int>(rounded);
}

bool LargerArea(const BlobDetection& a, const BlobDetection& b) { return a.area > b.area; }

}  // namespace

void BlobExtractor::Extract(const float* pixels, int width, int height, int channel, float threshold,
                            float maxBlobs, std::vector<BlobDetection>& out, int pixelStride) {
  gridWidth_ = std::max(width, 0) / kCellSize;
  gridHeight_ = std::max(height, 0) / kCellSize;
  const std::size_t cellCount = static_cast<std::size_t>(gridWidth_) * gridHeight_;
  cellMask_.resize(cellCount);
  cellVisited_.assign(cellCount, 0);
  // Every cell is pushed at most once, so the stack never grows during a fill.
  fillStack_.reserve(cellCount);
  found_.clear();

  BuildCellMask(pixels, width, pixelStride, channel, threshold);
  CollectComponents();
  KeepLargest(maxBlobs);
  out.assign(found_.begin(), found_.end());
}

void BlobExtractor::BuildCellMask(const float* pixels, int width, int pixelStride, int channel, float threshold) {
  const std::size_t rowStride = static_cast<std::size_t>(width) * pixelStride;
  uint8_t* mask = cellMask_.data();
  for (int cy = 0; cy < gridHeight_; ++cy) {
    const float* cellRow = pixels + static_cast<std::size_t>(cy) * kCellSize * rowStride + channel;
    for (int cx = 0; cx < gridWidth_; ++cx) {
      const float sum = CellSum(cellRow + cx * kCellSize * pixelStride, rowStride, pixelStride);
      *mask++ = sum * kCellAverageScale > threshold ? 1 : 0;
    }
  }
}

void BlobExtractor::CollectComponents() {
  const int32_t cellCount = gridWidth_ * gridHeight_;
  for (int32_t cell = 0; cell < cellCount; ++cell) {
    if (cellMask_[cell] && !cellVisited_[cell]) FillComponent(cell);
  }
}

// Depth-first with an explicit stack: a body-sized component would overflow a recursive fill.
void BlobExtractor::FillComponent(int32_t seed) {
  int count = 0;
  int minX = gridWidth_, maxX = 0, minY = gridHeight_, maxY = 0;
  cellVisited_[seed] = 1;
  fillStack_.push_back(seed);
  while (!fillStack_.empty()) {
    const int32_t cell = fillStack_.back();
    fillStack_.pop_back();
    const int cx = cell % gridWidth_;
    const int cy = cell / gridWidth_;
    ++count;
    minX = std::min(minX, cx);
    maxX = std::max(maxX, cx);
    minY = std::min(minY, cy);
    maxY = std::max(maxY, cy);
    if (cx > 0) VisitNeighbour(cell - 1);
    if (cx < gridWidth_ - 1) VisitNeighbour(cell + 1);
    if (cy > 0) VisitNeighbour(cell - gridWidth_);
    if (cy < gridHeight_ - 1) VisitNeighbour(cell + gridWidth_);
  }
  if (count < kMinComponentCells) return;

  const float w = static_cast<float>(gridWidth_);
  const float h = static_cast<float>(gridHeight_);
  found_.push_back({static_cast<float>(minX) / w, static_cast<float>(minY) / h,
                    static_cast<float>(maxX + 1) / w, static_cast<float>(maxY + 1) / h,
                    static_cast<float>(count) / static_cast<float>(gridWidth_ * gridHeight_)});
}

void BlobExtractor::VisitNeighbour(int32_t cell) {
  if (cellMask_[cell] && !cellVisited_[cell]) {
    cellVisited_[cell] = 1;
    fillStack_.push_back(cell);
  }
}

void BlobExtractor::KeepLargest(float maxBlobs) {
  const auto kept = std::min(found_.size(), static_cast<std::size_t>(KeptBlobCount(maxBlobs)));
  std::partial_sort(found_.begin(), found_.begin() + kept, found_.end(), LargerArea);
  found_.resize(kept);
}

}  // namespace kiv
