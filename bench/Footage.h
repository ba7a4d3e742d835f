#pragma once
// Real footage for benchmarks: frames of a clip decoded once, before anything is timed, and
// scaled to the output size as a host hands a layer's picture over. The default clip is the
// demo's (OpenCV's vtest.avi, people walking, from Debian's opencv-doc).
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace kivbench {

inline const char* const kDemoClip = "/usr/share/doc/opencv-doc/examples/data/vtest.avi";

// Up to `count` frames of `path` from its start, as premultiplied RGBA8 rows bottom-up at
// w x h; empty when the clip cannot be read. Opaque footage: premultiplied is as decoded.
inline std::vector<std::vector<uint8_t>> DecodeFootage(const std::string& path, int w, int h, int count) {
  std::vector<std::vector<uint8_t>> frames;
  cv::VideoCapture clip(path, cv::CAP_FFMPEG);
  cv::Mat bgr, scaled, rgba;
  while (int(frames.size()) < count && clip.isOpened() && clip.read(bgr) && !bgr.empty()) {
    cv::resize(bgr, scaled, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(scaled, rgba, cv::COLOR_BGR2RGBA);
    cv::flip(rgba, rgba, 0);
    frames.emplace_back(rgba.data, rgba.data + size_t(w) * size_t(h) * 4);
  }
  return frames;
}

}  // namespace kivbench
