// Times blob extraction and tracking on a 480 x 270 field readback against the same work done
// with OpenCV: channel extraction, area resize to the cell grid, threshold, 4-connected labelling.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "blobs/BlobExtractor.h"
#include "blobs/BlobTracker.h"

namespace {

using kiv::BlobDetection;
using kiv::BlobExtractor;
using kiv::BlobTracker;

constexpr int kWidth = 480;
constexpr int kHeight = 270;
// The analysed channel index is 3, the fourth float of each RGBA pixel; both extractors read only
// that channel.
constexpr int kChannel = 3;  // "Bright" reads luma from alpha
constexpr float kThreshold = 0.65f;
// The OpenCV side casts this to size_t, so it keeps at most the 8 largest components.
constexpr float kMaxBlobsParameter = 8.0f;
constexpr float kBlobSmooth = 0.6f;
constexpr int kWarmup = 200;
constexpr int kIterations = 3000;

// Smooth bright spots on noise, RGBA with the analysed channel carrying the picture.
std::vector<float> MakeReadback() {
  // A fixed seed makes the same picture on every run, so counts and timings compare across runs.
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  struct Spot {
    float x, y, radius, peak;
  };
  // Sixty spots, each with a radius of 3 to 17 pixels and a peak of 0.55 to 1.0.
  std::vector<Spot> spots(60);
  for (Spot& s : spots)
    s = {unit(rng) * kWidth, unit(rng) * kHeight, 3.0f + unit(rng) * 14.0f, 0.55f + unit(rng) * 0.45f};

  std::vector<float> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The value is noise of 0 to 0.4 plus a Gaussian from every spot. For example, noise of 0.2
      // at the centre of a 0.55-peak spot gives 0.75, which is above the 0.65 threshold.
      float v = unit(rng) * 0.4f;
      for (const Spot& s : spots) {
        const float dx = (x - s.x) / s.radius, dy = (y - s.y) / s.radius;
        v += s.peak * std::exp(-(dx * dx + dy * dy));
      }
      float* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
      // The colour channels get 0.8 of the clamped value and only kChannel gets the full value, so
      // what passes the threshold is decided by that channel alone.
      p[0] = p[1] = p[2] = std::min(v, 1.0f) * 0.8f;
      p[kChannel] = std::min(v, 1.0f);
    }
  }
  return pixels;
}

class OpenCvBlobs {
 public:
  void Extract(const std::vector<float>& pixels, std::vector<BlobDetection>& out) {
    // With integer division the grid is 120 x 67 cells, so the OpenCV side ignores pixel rows 268
    // and 269.
    const int gridWidth = kWidth / 4, gridHeight = kHeight / 4;
    // The Mat wraps the readback without copying; cv::Mat wants a non-const pointer, and nothing
    // here writes through it.
    const cv::Mat image(kHeight, kWidth, CV_32FC4, const_cast<float*>(pixels.data()));
    // Cropping to whole 4 x 4 blocks lets INTER_AREA average exactly one block per cell.
    cv::extractChannel(image(cv::Rect(0, 0, gridWidth * 4, gridHeight * 4)), plane, kChannel);
    cv::resize(plane, cells, cv::Size(gridWidth, gridHeight), 0, 0, cv::INTER_AREA);
    // Cells strictly above kThreshold become 1.0 and all others 0.
    cv::threshold(cells, above, kThreshold, 1.0, cv::THRESH_BINARY);
    above.convertTo(mask, CV_8U);
    // Label 0 is the background, which is why the loop below starts at 1.
    const int labelCount = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 4, CV_32S);

    out.clear();
    const float w = static_cast<float>(gridWidth), h = static_cast<float>(gridHeight);
    for (int label = 1; label < labelCount; ++label) {
      const int* s = stats.ptr<int>(label);
      if (s[cv::CC_STAT_AREA] < 3) continue;
      // Boxes and areas are fractions of the grid. For example, a left edge of 30 cells gives
      // 0.25, and an area of 12 cells gives 12/8040.
      out.push_back({s[cv::CC_STAT_LEFT] / w, s[cv::CC_STAT_TOP] / h,
                     (s[cv::CC_STAT_LEFT] + s[cv::CC_STAT_WIDTH]) / w,
                     (s[cv::CC_STAT_TOP] + s[cv::CC_STAT_HEIGHT]) / h, s[cv::CC_STAT_AREA] / (w * h)});
    }
    componentCount = out.size();
    const size_t kept = std::min(out.size(), static_cast<size_t>(kMaxBlobsParameter));
    // Components of equal area can come out in any order, which is why only the area sequences are
    // compared.
    std::partial_sort(out.begin(), out.begin() + kept, out.end(),
                      [](const BlobDetection& a, const BlobDetection& b) { return a.area > b.area; });
    out.resize(kept);
  }

  size_t componentCount = 0;  // of 3+ cells, before the cut

 private:
  cv::Mat plane, cells, above, mask, labels, stats, centroids;
};

// Each call runs 200 warm-up passes first; nth_element then picks element 1500 of the 3000
// samples.
double MedianMicroseconds(const std::function<void()>& work) {
  for (int i = 0; i < kWarmup; ++i) work();
  std::vector<double> times(kIterations);
  for (double& t : times) {
    const auto start = std::chrono::steady_clock::now();
    work();
    t = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  std::nth_element(times.begin(), times.begin() + kIterations / 2, times.end());
  return times[kIterations / 2];
}

// Equal-area components may be cut differently, so only the area sequences must agree.
bool SameAreas(const std::vector<BlobDetection>& a, const std::vector<BlobDetection>& b) {
  // When the sizes differ, this form of std::equal returns false.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const BlobDetection& x, const BlobDetection& y) { return x.area == y.area; });
}

}  // namespace

int main() {
  const std::vector<float> pixels = MakeReadback();

  BlobExtractor extractor;
  // Each side has its own tracker, so each tracker follows only its own detections.
  BlobTracker oursTracker;
  std::vector<BlobDetection> ours;
  const double oursUs = MedianMicroseconds([&] {
    extractor.Extract(pixels.data(), kWidth, kHeight, kChannel, kThreshold, kMaxBlobsParameter, ours);
    oursTracker.Update(ours, kBlobSmooth);
  });

  OpenCvBlobs openCv;
  BlobTracker openCvTracker;
  std::vector<BlobDetection> theirs;
  const auto openCvWork = [&] {
    openCv.Extract(pixels, theirs);
    openCvTracker.Update(theirs, kBlobSmooth);
  };
  const double openCvUs = MedianMicroseconds(openCvWork);
  const int defaultThreads = cv::getNumThreads();
  // The one-thread run is timed after the default run, and then the thread count is put back.
  cv::setNumThreads(1);
  const double openCvSingleUs = MedianMicroseconds(openCvWork);
  cv::setNumThreads(defaultThreads);

  std::printf(
      "readback %d x %d RGBA float, channel %d, threshold %.2f: %zu components of 3+ cells, "
      "%zu kept, same areas as opencv: %s\n",
      kWidth, kHeight, kChannel, kThreshold, openCv.componentCount, ours.size(),
      SameAreas(ours, theirs) ? "yes" : "NO");
  std::printf("median of %d iterations, extraction + tracking:\n", kIterations);
  std::printf("  ours                     %8.1f us\n", oursUs);
  std::printf("  opencv (%d threads)       %8.1f us\n", defaultThreads, openCvUs);
  std::printf("  opencv (1 thread)        %8.1f us\n", openCvSingleUs);
  // A ratio below 1 means ours takes less time per iteration.
  std::printf("ours / opencv = %.3f\n", oursUs / openCvUs);
  std::printf("ours / opencv (1 thread) = %.3f\n", oursUs / openCvSingleUs);
  return 0;
}
