#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "blobs/BlobExtractor.h"

namespace kiv {
bool operator==(const BlobDetection& a, const BlobDetection& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.area == b.area;
}

void PrintTo(const BlobDetection& d, std::ostream* os) {
  *os << "{" << d.x0 << ", " << d.y0 << ", " << d.x1 << ", " << d.y1 << ", area " << d.area << "}";
}
}  // namespace kiv

namespace {

using kiv::BlobDetection;
using kiv::BlobExtractor;

constexpr int kCell = 4;

struct Readback {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;

  Readback(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0.0f) {}
  float& At(int x, int y, int channel) { return pixels[(static_cast<size_t>(y) * width + x) * 4 + channel]; }
};

// Writes `value` into the analysed channel and 1 - value into the others, so reading the wrong
// channel turns the picture inside out.
void SetPixel(Readback& rb, int x, int y, int channel, float value) {
  for (int c = 0; c < 4; ++c) rb.At(x, y, c) = c == channel ? value : 1.0f - value;
}

// One string per cell row, the first being the bottom row; '#' = every pixel at `on`.
Readback FromCells(const std::vector<std::string>& rows, int channel, float on = 0.9f, float off = 0.1f) {
  const int gridWidth = static_cast<int>(rows.front().size());
  const int gridHeight = static_cast<int>(rows.size());
  Readback rb(gridWidth * kCell, gridHeight * kCell);
  for (int y = 0; y < rb.height; ++y)
    for (int x = 0; x < rb.width; ++x)
      SetPixel(rb, x, y, channel, rows[y / kCell][x / kCell] == '#' ? on : off);
  return rb;
}

// Independent pipeline: area-average down to the cell grid, threshold, 4-connected labelling,
// the same 3-cell filter. Returns every component in label order.
std::vector<BlobDetection> OpenCvComponents(const Readback& rb, int channel, float threshold) {
  const int gridWidth = rb.width / kCell;
  const int gridHeight = rb.height / kCell;
  if (gridWidth == 0 || gridHeight == 0) return {};
  const cv::Mat image(rb.height, rb.width, CV_32FC4, const_cast<float*>(rb.pixels.data()));
  cv::Mat plane, cells, labels, stats, centroids;
  cv::extractChannel(image(cv::Rect(0, 0, gridWidth * kCell, gridHeight * kCell)), plane, channel);
  cv::resize(plane, cells, cv::Size(gridWidth, gridHeight), 0, 0, cv::INTER_AREA);
  const cv::Mat mask = cells > threshold;
  const int labelCount = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 4, CV_32S);

  std::vector<BlobDetection> components;
  const float w = static_cast<float>(gridWidth), h = static_cast<float>(gridHeight);
  for (int label = 1; label < labelCount; ++label) {
    const int area = stats.at<int>(label, cv::CC_STAT_AREA);
    if (area < 3) continue;
    const int left = stats.at<int>(label, cv::CC_STAT_LEFT);
    const int bottom = stats.at<int>(label, cv::CC_STAT_TOP);
    components.push_back({left / w, bottom / h, (left + stats.at<int>(label, cv::CC_STAT_WIDTH)) / w,
                          (bottom + stats.at<int>(label, cv::CC_STAT_HEIGHT)) / h,
                          static_cast<float>(area) / static_cast<float>(gridWidth * gridHeight)});
  }
  return components;
}

bool LargerArea(const BlobDetection& a, const BlobDetection& b) { return a.area > b.area; }

// `ours` must be the `kept` largest of `all`, largest first; equal areas may come in any order
// and either of two equal-area components may survive the cut.
void ExpectLargestComponents(const std::vector<BlobDetection>& ours, std::vector<BlobDetection> all,
                             size_t kept) {
  std::sort(all.begin(), all.end(), LargerArea);
  ASSERT_EQ(ours.size(), std::min(kept, all.size()));
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i].area, all[i].area) << "rank " << i;
  for (const BlobDetection& detection : ours) {
    const auto match = std::find(all.begin(), all.end(), detection);
    ASSERT_NE(match, all.end()) << ::testing::PrintToString(detection) << " is not a component";
    all.erase(match);  // a component may be reported once only
  }
}

// Smooth bright spots on noise, quantised to 1/64 so every cell sum is exact in any order: the
// averages are multiples of 1/1024, and a threshold halfway between two of them has no ties.
Readback RandomScene(int width, int height, int channel, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  struct Spot {
    float x, y, radius, peak;
  };
  std::vector<Spot> spots(12 + rng() % 30);
  for (Spot& s : spots)
    s = {unit(rng) * width, unit(rng) * height, 2.0f + unit(rng) * 24.0f, 0.5f + unit(rng) * 0.5f};

  Readback rb(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float v = unit(rng) * 0.35f;
      for (const Spot& s : spots) {
        const float dx = (x - s.x) / s.radius, dy = (y - s.y) / s.radius;
        v += s.peak * std::exp(-(dx * dx + dy * dy));
      }
      SetPixel(rb, x, y, channel, std::round(std::min(v, 1.0f) * 64.0f) / 64.0f);
    }
  }
  // Past the last whole cell: must not be read.
  for (int y = 0; y < height; ++y)
    for (int x = (width / kCell) * kCell; x < width; ++x) SetPixel(rb, x, y, channel, 1.0f);
  for (int y = (height / kCell) * kCell; y < height; ++y)
    for (int x = 0; x < width; ++x) SetPixel(rb, x, y, channel, 1.0f);
  return rb;
}

float TieFreeThreshold(int step) { return (static_cast<float>(step) + 0.5f) / 1024.0f; }

struct SceneCase {
  int width, height, channel, thresholdStep;
  unsigned seed;
};

TEST(BlobExtraction, MatchesOpenCvOnScenes) {
  const SceneCase cases[] = {
      {480, 270, 3, 665, 1}, {483, 270, 0, 512, 2}, {37, 23, 3, 300, 3},   {482, 271, 0, 700, 4},
      {8, 12, 3, 200, 5},    {3, 9, 0, 100, 6},     {480, 270, 0, 400, 7}, {4, 4, 3, 10, 8},
  };
  BlobExtractor extractor;  // one instance: stale scratch from a larger grid must not leak
  std::vector<BlobDetection> ours;
  for (const SceneCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " channel " << c.channel);
    const Readback rb = RandomScene(c.width, c.height, c.channel, c.seed);
    const float threshold = TieFreeThreshold(c.thresholdStep);
    extractor.Extract(rb.pixels.data(), rb.width, rb.height, c.channel, threshold, 16.0f, ours);
    ExpectLargestComponents(ours, OpenCvComponents(rb, c.channel, threshold), 16);
  }
}

// Random masks around the 4-connected percolation density give long, branching components.
TEST(BlobExtraction, MatchesOpenCvOnRandomCellMasks) {
  BlobExtractor extractor;
  std::vector<BlobDetection> ours;
  std::mt19937 rng(42);
  for (float density : {0.2f, 0.45f, 0.59f, 0.7f, 0.95f}) {
    for (int trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE(::testing::Message() << "density " << density << " trial " << trial);
      const int gridWidth = 3 + static_cast<int>(rng() % 60), gridHeight = 3 + static_cast<int>(rng() % 40);
      std::bernoulli_distribution on(density);
      std::vector<std::string> rows(gridHeight, std::string(gridWidth, '.'));
      for (std::string& row : rows)
        for (char& cell : row) cell = on(rng) ? '#' : '.';
      const Readback rb = FromCells(rows, trial % 4);
      extractor.Extract(rb.pixels.data(), rb.width, rb.height, trial % 4, 0.5f, 16.0f, ours);
      ExpectLargestComponents(ours, OpenCvComponents(rb, trial % 4, 0.5f), 16);
      // The readback of one channel alone (one float per pixel) finds the same components.
      std::vector<float> channel(rb.pixels.size() / 4);
      for (size_t i = 0; i < channel.size(); ++i) channel[i] = rb.pixels[i * 4 + trial % 4];
      std::vector<BlobDetection> single;
      extractor.Extract(channel.data(), rb.width, rb.height, 0, 0.5f, 16.0f, single, 1);
      EXPECT_EQ(single, ours);
    }
  }
}

struct CellBox {
  int x0, y0, x1, y1, cells;  // x1, y1 one past the last cell
};

struct MaskCase {
  const char* name;
  std::vector<std::string> rows;  // bottom row first
  float on;
  std::vector<CellBox> expected;
};

const float kAboveHalf = std::nextafter(0.5f, 1.0f);

const MaskCase kMaskCases[] = {
    {"three cells are a blob", {"......", ".##...", "..#...", "......"}, 0.9f, {{1, 1, 3, 3, 3}}},
    {"two cells are not", {"......", ".##...", "......", "......"}, 0.9f, {}},
    {"corner contact does not connect",
     {"##....", "#.##..", "...#.."},
     0.9f,
     {{0, 0, 2, 2, 3}, {2, 1, 4, 3, 3}}},
    {"a diagonal line is all single cells", {"#...", ".#..", "..#.", "...#"}, 0.9f, {}},
    {"a ring is one component", {"###", "#.#", "###"}, 0.9f, {{0, 0, 3, 3, 8}}},
    {"average equal to the threshold is off", {"##..", "#..."}, 0.5f, {}},
    {"average just above the threshold is on", {"##..", "#..."}, kAboveHalf, {{0, 0, 2, 2, 3}}},
};

TEST(BlobExtraction, HandMadeMasks) {
  BlobExtractor extractor;
  for (const MaskCase& c : kMaskCases) {
    SCOPED_TRACE(c.name);
    const Readback rb = FromCells(c.rows, 3, c.on, 0.0f);
    const float w = static_cast<float>(c.rows.front().size()), h = static_cast<float>(c.rows.size());
    std::vector<BlobDetection> expected;
    for (const CellBox& b : c.expected)
      expected.push_back({b.x0 / w, b.y0 / h, b.x1 / w, b.y1 / h, b.cells / (w * h)});
    std::vector<BlobDetection> ours(3, BlobDetection{9, 9, 9, 9, 9});  // replaced, not appended to
    extractor.Extract(rb.pixels.data(), rb.width, rb.height, 3, 0.5f, 8.0f, ours);
    ExpectLargestComponents(ours, expected, 16);
  }
}

// A cell is its average, not its brightest pixel: one lit pixel in sixteen averages 1/16.
TEST(BlobExtraction, CellIsTheAverageOfItsSixteenPixels) {
  Readback rb = FromCells({"###"}, 0, 0.0f, 0.0f);
  for (int cx = 0; cx < 3; ++cx) SetPixel(rb, cx * kCell + 2, 1, 0, 1.0f);
  BlobExtractor extractor;
  std::vector<BlobDetection> ours;
  extractor.Extract(rb.pixels.data(), rb.width, rb.height, 0, 0.0624f, 8.0f, ours);
  EXPECT_EQ(ours.size(), 1u);
  extractor.Extract(rb.pixels.data(), rb.width, rb.height, 0, 0.0625f, 8.0f, ours);
  EXPECT_EQ(ours.size(), 0u);
}

TEST(BlobExtraction, PixelsPastTheLastWholeCellAreIgnored) {
  Readback rb(483, 270);  // grid 120 x 67: three columns and two rows left over
  for (int y = 0; y < rb.height; ++y)
    for (int x = 0; x < rb.width; ++x) SetPixel(rb, x, y, 3, x >= 480 || y >= 268 ? 1.0f : 0.0f);
  for (int y = 4; y < 8; ++y)
    for (int x = 468; x < 480; ++x) SetPixel(rb, x, y, 3, 1.0f);  // cells 117..119 of row 1

  BlobExtractor extractor;
  std::vector<BlobDetection> ours;
  extractor.Extract(rb.pixels.data(), rb.width, rb.height, 3, 0.5f, 8.0f, ours);
  const BlobDetection expected{117.0f / 120.0f, 1.0f / 67.0f, 1.0f, 2.0f / 67.0f, 3.0f / (120.0f * 67.0f)};
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0], expected);
}

// Horizontal bars of 3, 4, 5, ... cells on every other row, so every area is different.
std::vector<std::string> Bars(int count) {
  const int gridWidth = count + 4;
  std::vector<std::string> rows(2 * count, std::string(gridWidth, '.'));
  for (int i = 0; i < count; ++i) std::fill_n(rows[2 * i].begin(), 3 + i, '#');
  return rows;
}

struct MaxBlobsCase {
  float maxBlobs;
  int components;
  size_t kept;
};

TEST(BlobExtraction, MaxBlobsRoundsHalfUpAndKeepsTheLargest) {
  const MaxBlobsCase cases[] = {
      {1.4f, 20, 1}, {1.6f, 20, 2}, {20.0f, 20, 16}, {8.0f, 10, 8},  {0.0f, 5, 1},
      {-3.0f, 5, 1}, {16.0f, 5, 5}, {2.5f, 20, 3},   {1e9f, 20, 16}, {NAN, 20, 1},
  };
  BlobExtractor extractor;
  for (const MaxBlobsCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Max_Blobs " << c.maxBlobs << ", " << c.components << " components");
    const std::vector<std::string> rows = Bars(c.components);
    const Readback rb = FromCells(rows, 0);
    std::vector<BlobDetection> ours;
    extractor.Extract(rb.pixels.data(), rb.width, rb.height, 0, 0.5f, c.maxBlobs, ours);
    ExpectLargestComponents(ours, OpenCvComponents(rb, 0, 0.5f), c.kept);
  }
}

}  // namespace
