/*
 * Keeps the picture handed to the plugin in an RGBA8 texture, allocated at the content size or at
 * the next power of two. The constructor clears the whole allocation, padding included, band by
 * band. upload() then copies each band of rows into band_, turning it over as it goes, and writes
 * it to the rows at the other end of the texture. record() describes the texture to the plugin
 * with both its content size and its allocated size.
 */
#include "host/InputTexture.h"

#include "host/ScopedGL.h"

#include <algorithm>

namespace kivhost {

namespace {

// Pixels go to the GL in bands of rows, so a big picture needs no second whole copy on the way.
constexpr size_t kBandBytes = size_t(4) << 20;

// Returns how many rows fit in a 4 MiB band, and never fewer than one. For example, a width of
// 1920 gives 7680 bytes per row, so 4194304 / 7680 gives 546 rows.
uint32_t rowsPerBand(uint32_t width) {
  return uint32_t(std::max<size_t>(1, kBandBytes / (size_t(width) * 4)));
}

}  // namespace

InputTexture::InputTexture(uint32_t width, uint32_t height, bool padToPowerOfTwo)
    : width_(width),
      height_(height),
      hardwareWidth_(padToPowerOfTwo ? nextPowerOfTwo(width) : width),
      hardwareHeight_(padToPowerOfTwo ? nextPowerOfTwo(height) : height),
      band_(size_t(width) * std::min(height, rowsPerBand(width)) * 4) {
  glGenTextures(1, &texture_);
  ScopedTexture2D bind(texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(hardwareWidth_), GLsizei(hardwareHeight_), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  // Transparent black, the padding's colour for good.
  const uint32_t rows = std::min(hardwareHeight_, rowsPerBand(hardwareWidth_));
  // A single band of zeros is reused for every band, and the last band may be shorter.
  const Rgba8Image zeros(size_t(hardwareWidth_) * rows * 4, 0);
  for (uint32_t y = 0; y < hardwareHeight_; y += rows)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(y), GLsizei(hardwareWidth_),
                    GLsizei(std::min(rows, hardwareHeight_ - y)), GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

InputTexture::~InputTexture() { glDeleteTextures(1, &texture_); }

void InputTexture::upload(const Rgba8Image& premultipliedTopFirst) {
  ScopedTexture2D bind(texture_);
  const uint32_t rows = rowsPerBand(width_);
  for (uint32_t top = 0; top < height_; top += rows) {
    // The last band holds only the rows that remain. For example, with a height of 1000 and 546
    // rows per band, the second band holds 454 rows.
    const uint32_t count = std::min(rows, height_ - top);
    flipRows(premultipliedTopFirst.data() + size_t(top) * width_ * 4, band_.data(), width_, count);
    // The picture's top rows are the texture's last.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(height_ - top - count), GLsizei(width_), GLsizei(count),
                    GL_RGBA, GL_UNSIGNED_BYTE, band_.data());
  }
}

ffgl::Texture InputTexture::record() const {
  return {width_, height_, hardwareWidth_, hardwareHeight_, texture_};
}

}  // namespace kivhost
