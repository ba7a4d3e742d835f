#pragma once

// Where output frames go: one PNG, a numbered PNG sequence, or a video encoded by the ffmpeg tool
// through a pipe. Frames arrive premultiplied RGBA8, top row first; PNG sinks un-premultiply
// (PNG stores straight alpha), the video sink keeps premultiplied colour, which is the picture
// composited over black since the video has no alpha.

#include "host/Pixels.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kivhost {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Throws a user error when the frame cannot be written.
  virtual void write(Rgba8Image& premultipliedPixels) = 0;
  // Completes the file; throws a user error when the encoder failed.
  virtual void finish() = 0;
};

// A video extension selects the encoder; a frame pattern writes a sequence from frame 0; any other
// name is a single PNG and needs frameCount == 1. Throws a user error for an unusable output.
std::unique_ptr<FrameSink> openFrameSink(const std::string& path, uint32_t width, uint32_t height, double fps,
                                         uint32_t frameCount);

}  // namespace kivhost
