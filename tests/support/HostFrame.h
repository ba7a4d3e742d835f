#pragma once
// What a host sets up around a frame call: an RGBA8 input texture of premultiplied pixels and
// an output framebuffer that is bound, with the viewport set, while the plugin draws.
#include <cstdint>
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLTypes.h"

namespace kivtest {

class HostFrame {
 public:
  // `rgba` holds width x height premultiplied RGBA8 pixels, rows bottom-up. A float output
  // shows differences far below an RGBA8 step.
  HostFrame(int width, int height, const std::vector<uint8_t>& rgba, int outWidth, int outHeight,
            GLenum outputFormat = GL_RGBA8);
  ~HostFrame();
  HostFrame(const HostFrame&) = delete;
  HostFrame& operator=(const HostFrame&) = delete;

  // Binds the output, sets the viewport and clears it; call before the frame call.
  void Begin();
  // Unbinds the output again and flushes, as a host's buffer swap does; call after the frame call.
  void End();
  // Waits until the GPU has done the frame's work. A host's next frame comes when the display
  // asks for it, long after that: a test that counts on the plugin's fence polls seeing it done
  // calls this (zink reports a fence polled without waiting as done only many frames later).
  void WaitForGpu() const;
  ProcessOpenGLStruct* Record() { return &record_; }
  // Output as floats 0..1, rows bottom-up.
  std::vector<float> Output() const;
  void SetInput(const std::vector<uint8_t>& rgba);

 private:
  int width_, height_;
  GLuint inputTexture_ = 0;
  ffglex::FFGLFBO output_;
  FFGLTextureStruct texture_;
  FFGLTextureStruct* inputs_[1];
  ProcessOpenGLStruct record_;
};

}  // namespace kivtest
