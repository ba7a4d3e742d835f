#pragma once
// Asynchronous copy of the analysed channel of a field target to the CPU: glReadPixels into a
// pixel-pack buffer, a fence, and a zero-timeout poll in later frames. The render thread never
// waits for the GPU. Red, green and blue are read alone; alpha only as part of RGBA, the one
// core format that holds it.
//
// Latency: a copy started in frame N is taken in the first later frame whose poll finds the
// fence signalled, so the pixels describe the picture one frame back or more. At most one copy
// is in flight; while it is, Start does nothing.
// Row order: row 0 of the pixels is the bottom row of the field (GL texture coordinates).
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "ffgl/GL.h"
#include "pipeline/Size.h"

namespace kiv {

class FieldReadback {
 public:
  // What one finished copy holds: width x height pixels of `stride` floats, and the channel
  // to analyse within a pixel.
  struct Pixels {
    const float* values = nullptr;
    int width = 0;
    int height = 0;
    int stride = 4;
    int channel = 0;
  };

  // Polls the copy in flight without waiting. True with the copied pixels (valid until the next
  // Collect) when it finished and mapped; false while it is still in flight, when none is, or
  // when it was lost (wait failed, map failed), in which case Start may begin a new one. The
  // caller keeps its pack-buffer binding through a ScopedBufferBinding around Collect and Start.
  bool Collect(Pixels& out);
  // Copies channel `channel` (0..3) of `field` (size x float, or size x RGBA float for alpha)
  // into the pack buffer and sets the fence, unless a copy is still in flight or the target
  // does not exist.
  void Start(const ffglex::FFGLFBO& field, Size size, int channel);
  bool InFlight() const { return fence_ != nullptr; }
  // Deletes the fence and the buffer; the next Start makes the buffer again.
  void Release();

 private:
  friend struct TestPeer;

  std::vector<float> pixels_;  // last mapped copy
  GLuint buffer_ = 0;
  int64_t bufferBytes_ = 0;
  GLsync fence_ = nullptr;
  int pendingWidth_ = 0;
  int pendingHeight_ = 0;
  int pendingChannel_ = 0;
  int pendingStride_ = 4;
};

}  // namespace kiv
