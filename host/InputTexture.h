#pragma once

// The RGBA8 texture handed to the plugin as its input. The content sits at the texture's origin;
// with padding the allocation is the next power of two, so the plugin sees maxUV < 1.
// GL row order: the first row in memory is the bottom of the picture.

#include "host/FfglTypes.h"
#include "host/Pixels.h"

#include "PlatformGL.h"  // host/linux/ or host/windows/

namespace kivhost {

class InputTexture {
 public:
  // Needs a current context. The area outside the content is transparent black.
  InputTexture(uint32_t width, uint32_t height, bool padToPowerOfTwo);
  ~InputTexture();
  InputTexture(const InputTexture&) = delete;
  InputTexture& operator=(const InputTexture&) = delete;

  // Premultiplied pixels, top row first, of the content size.
  void upload(const Rgba8Image& premultipliedTopFirst);
  ffgl::Texture record() const;

 private:
  GLuint texture_ = 0;
  uint32_t width_, height_, hardwareWidth_, hardwareHeight_;
  Rgba8Image band_;  // a few rows turned over on their way to the GL
};

}  // namespace kivhost
