#pragma once
// Real footage for benchmarks: frames of a clip decoded once, before anything is timed, and
// scaled to the output size as a host hands a layer's picture over. The default clip is the
// demo's (OpenCV's vtest.avi, people walking, from Debian's opencv-doc).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace kivbench {

inline const char* const kDemoClip = "/usr/share/doc/opencv-doc/examples/data/vtest.avi";

// Premultiplied RGBA8 `rgba` at w x h, rows bottom-up, as a host's texture holds a picture.
inline std::vector<uint8_t> HostPicture(const cv::Mat& rgba, int w, int h) {
  cv::Mat scaled;
  cv::resize(rgba, scaled, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  cv::flip(scaled, scaled, 0);
  return std::vector<uint8_t>(scaled.data, scaled.data + size_t(w) * size_t(h) * 4);
}

// Up to `count` frames of `path` from its start, as premultiplied RGBA8 rows bottom-up at
// w x h; empty when the clip cannot be read. Opaque footage: premultiplied is as decoded.
inline std::vector<std::vector<uint8_t>> DecodeFootage(const std::string& path, int w, int h, int count) {
  std::vector<std::vector<uint8_t>> frames;
  cv::VideoCapture clip(path, cv::CAP_FFMPEG);
  cv::Mat bgr, rgba;
  while (int(frames.size()) < count && clip.isOpened() && clip.read(bgr) && !bgr.empty()) {
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    frames.push_back(HostPicture(rgba, w, h));
  }
  return frames;
}

// The same for footage with alpha (OpenCV drops it, so the ffmpeg tool decodes): straight alpha
// is premultiplied before scaling, as a host premultiplies on upload.
inline std::vector<std::vector<uint8_t>> DecodeFootageWithAlpha(const std::string& path, int w, int h, int count) {
  std::vector<std::vector<uint8_t>> frames;
  cv::VideoCapture probe(path, cv::CAP_FFMPEG);  // for the clip's own size
  const int clipW = int(probe.get(cv::CAP_PROP_FRAME_WIDTH)), clipH = int(probe.get(cv::CAP_PROP_FRAME_HEIGHT));
  if (!probe.isOpened() || clipW < 1 || clipH < 1) return frames;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string command = "ffmpeg -v error -nostdin -i " + quoted + " -map 0:v:0 -frames:v " +
                              std::to_string(count) + " -f rawvideo -pix_fmt rgba -";
  FILE* decoder = popen(command.c_str(), "r");
  if (!decoder) return frames;
  cv::Mat straight(clipH, clipW, CV_8UC4), premultiplied;
  while (int(frames.size()) < count && std::fread(straight.data, 1, straight.total() * 4, decoder) == straight.total() * 4) {
    cv::cvtColor(straight, premultiplied, cv::COLOR_RGBA2mRGBA);
    frames.push_back(HostPicture(premultiplied, w, h));
  }
  if (pclose(decoder) != 0) frames.clear();
  return frames;
}

// Which of `count` pictures a host shows at `frame`: forth and back through them, so that
// motion stays continuous however long a run plays them.
inline size_t CycledPicture(long long frame, size_t count) {
  const size_t period = count > 1 ? 2 * (count - 1) : 1, step = size_t(frame % (long long)period);
  return step < count ? step : period - step;
}

}  // namespace kivbench
