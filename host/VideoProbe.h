#pragma once

// What ffprobe says about a file's first video stream, and how a file name is spelt for the
// ffmpeg tools so that it is always read as a file, never as a URL or protocol ("take1:final.mp4",
// a folder named "pipe:").

#include <cstdint>
#include <string>

namespace kivhost {

// "file:" and the absolute path.
std::string ffmpegFileName(const std::string& path);

struct VideoFacts {
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 0;             // 0 when the stream gives no rate
  uint32_t frames = 0;        // counted packets; 0 for a device, which is never counted
  bool sidesSwapped = false;  // a display rotation by 90 or 270 degrees
  std::string error;          // why there is no video stream; "" when there is one
};

// `device` is an input format such as "v4l2", with its path passed as it is; "" for a file.
VideoFacts probeVideo(const std::string& path, const std::string& device = "");

}  // namespace kivhost
