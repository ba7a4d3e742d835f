#pragma once

// Where output frames go: one PNG or JPEG, a numbered sequence of them, or a video encoded by the
// ffmpeg tool through a pipe. Frames arrive premultiplied RGBA8, top row first; PNG sinks
// un-premultiply (PNG stores straight alpha), JPEG and video keep premultiplied colour, which is
// the picture composited over black since they have no alpha.
// Nothing is written over the user's files until commit(): every file is written beside its
// target first (see OutputFile).

#include "host/FramePattern.h"
#include "host/Pixels.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivhost {

enum class OutputFormat { Png, Jpeg, Video };

// What an output path asks for, checked before anything is rendered.
struct OutputPlan {
  std::string path;
  OutputFormat format = OutputFormat::Png;
  std::optional<FramePattern> pattern;  // a numbered image sequence
  uint32_t frameCount = 1;

  // The file frame `index` goes to.
  std::string target(uint32_t index) const;
  // Those of the targets that exist now (found by listing the folder, not by trying every name).
  std::vector<std::string> existingTargets() const;
};

// Format from the extension (.png, .jpg/.jpeg, a video extension, or a pattern of images); the
// folder must exist and take new files, no target may be a folder or one of `inputFiles` (by
// identity, not by spelling), and one image file takes one frame. Throws a user error otherwise.
OutputPlan planOutput(const std::string& path, uint32_t frameCount,
                      const std::vector<std::string>& inputFiles);

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Throws a user error when the frame cannot be written.
  virtual void write(Rgba8Image& premultipliedPixels) = 0;
  // Completes the temporary files; throws a user error when the encoder failed.
  virtual void finish() = 0;
  // Puts the finished files in place of the targets.
  virtual void commit() = 0;
};

std::unique_ptr<FrameSink> openFrameSink(const OutputPlan& plan, uint32_t width, uint32_t height, double fps);

}  // namespace kivhost
