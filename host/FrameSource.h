#pragma once

// Where input frames come from: a still image (PNG/JPEG, decoded by stb_image), a numbered image
// sequence ("frames/%04d.png") or a video (any container ffmpeg reads, an animated GIF included)
// decoded by the ffmpeg tool through a pipe.
// Frames are straight-alpha RGBA8, top row first. Videos come upright: a rotation in the file
// (phone clips) is applied by the decoder and the size reported is the rotated one.

#include "host/Pixels.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivhost {

class FrameSource {
 public:
  virtual ~FrameSource() = default;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // Frames available, known before the first is read; a still image has 1, read once and
  // shown for as long as the caller likes.
  uint32_t frameCount() const { return frameCount_; }
  bool isStill() const { return still_; }
  // The source's own frame rate, 0 when it has none.
  double fps() const { return fps_; }

  // The next frame; false at the end. Throws a user error when a frame cannot be decoded or
  // the decoder failed (a signal, an error exit).
  virtual bool read(Rgba8Image& pixels) = 0;
  // After the last frame wanted: throws a user error when the decoder failed after all.
  virtual void finish() {}
  // Errors the decoder reported and got past (damaged frames it concealed or skipped).
  virtual unsigned decodingErrors() { return 0; }
  // Promises to read no more than `frames`, so a decoder can stop by itself (call before read).
  virtual void limit(uint32_t /*frames*/) {}
  // Starts again from the first frame (a looping player).
  virtual void rewind() {}
  // Why the last read returned false early, "" when the source simply ended.
  virtual std::string endReason() { return {}; }
  // The files the frames come from, so an output can be told apart from them.
  const std::vector<std::string>& files() const { return files_; }

 protected:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t frameCount_ = 0;
  bool still_ = false;
  double fps_ = 0;
  std::vector<std::string> files_;
};

// Chooses the kind: a frame pattern, a V4L2 camera (/dev/videoN), a picture stb_image reads, or
// else any file ffprobe finds a video stream in (an animated GIF too), whatever its extension.
// Throws a user error when the input is missing, cannot be read, or a sequence has a gap.
std::unique_ptr<FrameSource> openFrameSource(const std::string& path);

}  // namespace kivhost
