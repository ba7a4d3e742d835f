#include "host/InputTexture.h"

#include "host/ScopedGL.h"

namespace kivhost {

InputTexture::InputTexture(uint32_t width, uint32_t height, bool padToPowerOfTwo)
    : width_(width),
      height_(height),
      hardwareWidth_(padToPowerOfTwo ? nextPowerOfTwo(width) : width),
      hardwareHeight_(padToPowerOfTwo ? nextPowerOfTwo(height) : height),
      flipped_(size_t(width) * height * 4) {
  glGenTextures(1, &texture_);
  ScopedTexture2D bind(texture_);
  const Rgba8Image clear(size_t(hardwareWidth_) * hardwareHeight_ * 4, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(hardwareWidth_), GLsizei(hardwareHeight_), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, clear.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

InputTexture::~InputTexture() { glDeleteTextures(1, &texture_); }

void InputTexture::upload(const Rgba8Image& premultipliedTopFirst) {
  flipRows(premultipliedTopFirst.data(), flipped_.data(), width_, height_);
  ScopedTexture2D bind(texture_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width_), GLsizei(height_), GL_RGBA, GL_UNSIGNED_BYTE,
                  flipped_.data());
}

ffgl::Texture InputTexture::record() const {
  return {width_, height_, hardwareWidth_, hardwareHeight_, texture_};
}

}  // namespace kivhost
