#pragma once

// What ffprobe says about a file's first video stream, and how a file is handed to the ffmpeg
// tools so that it is always read as that one file: never as a URL or protocol
// ("take1:final.mp4", a folder named "pipe:"), never as a playlist or script that opens other
// files or loops (HLS, concat, DASH, IMF, SDP).

#include <cstdint>
#include <string>
#include <vector>

namespace kivhost {

// "file:" and the absolute path.
std::string ffmpegFileName(const std::string& path);
// The options that go before "-i <ffmpegFileName>": the file protocol only, and every demuxer
// the installed ffmpeg has except those that read other files.
std::vector<std::string> ffmpegFileOnly();

struct VideoFacts {
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 0;             // 0 when the stream gives no rate
  uint32_t frames = 0;        // the frames the file shows; 0 for a device, which is never counted
  bool sidesSwapped = false;  // a display rotation by 90 or 270 degrees
  std::string error;          // why there is no video stream; "" when there is one
};

// `device` is an input format such as "v4l2", with its path passed as it is; "" for a file.
// A file's frames are its video packets less those its edit list leaves out, which is what the
// decoder gives frame for frame with -fps_mode passthrough (a trimmed clip has packets before
// its first shown frame; a damaged one shows packets that do not decode).
VideoFacts probeVideo(const std::string& path, const std::string& device = "");

}  // namespace kivhost
