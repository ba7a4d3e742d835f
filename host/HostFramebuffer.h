#pragma once

// The host's framebuffer named in the frame record: an FBO with one RGBA8 colour texture of the
// output size. The host binds it (draw and read), sets the viewport and clears it before a frame,
// and leaves it bound: that binding is part of the host state the plugin must give back.

#include "host/Pixels.h"

#include "PlatformGL.h"  // host/linux/ or host/windows/

namespace kivhost {

class HostFramebuffer {
 public:
  // Needs a current context; throws a HostError (exit 1) when the FBO is incomplete.
  HostFramebuffer(uint32_t width, uint32_t height);
  ~HostFramebuffer();
  HostFramebuffer(const HostFramebuffer&) = delete;
  HostFramebuffer& operator=(const HostFramebuffer&) = delete;

  GLuint id() const { return framebuffer_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  // Binds the FBO for drawing and reading and sets the viewport (0, 0, w, h).
  void bind() const;
  // bind(), then clears to transparent black.
  void bindAndClear() const;
  // Premultiplied RGBA8, top row first. Expects the FBO bound for reading.
  void read(Rgba8Image& topFirst);

 private:
  GLuint framebuffer_ = 0;
  GLuint texture_ = 0;
  uint32_t width_, height_;
  Rgba8Image bottomFirst_;
};

}  // namespace kivhost
