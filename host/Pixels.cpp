/*
 * Converts RGBA8 buffers between straight and premultiplied alpha in place, copies rows in reverse
 * order into a caller's buffer, and builds a test picture that moves with the frame number.
 */
#include "host/Pixels.h"

#include <algorithm>
#include <cstring>

namespace kivhost {

void premultiply(Rgba8Image& pixels) {
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const uint32_t a = pixels[i + 3];
    // Adding 127 rounds the result: c=200 with a=128 gives (25600+127)/255 = 100.
    for (size_t c = 0; c < 3; ++c) pixels[i + c] = uint8_t((pixels[i + c] * a + 127) / 255);
  }
}

void unpremultiply(Rgba8Image& pixels) {
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const uint32_t a = pixels[i + 3];
    for (size_t c = 0; c < 3; ++c)
      pixels[i + c] = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (pixels[i + c] * 255 + a / 2) / a));
  }
}

void flipRows(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height) {
  const size_t rowBytes = size_t(width) * 4;
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(destination + size_t(height - 1 - y) * rowBytes, source + size_t(y) * rowBytes, rowBytes);
}

Rgba8Image testPattern(uint32_t width, uint32_t height, uint32_t frame) {
  Rgba8Image pixels(size_t(width) * height * 4);
  const uint32_t square = std::max<uint32_t>(4, std::min(width, height) / 4);
  // width - min(width, square) cannot wrap around when the picture is narrower than the square. At
  // 640x480 the square is 120 pixels, and frame 100 puts it at x = 700 % 521 = 179.
  const uint32_t squareX = (frame * 7) % std::max<uint32_t>(1, width - std::min(width, square) + 1);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
      const bool checker = ((x / 8) + (y / 8)) % 2 == 0;
      p[0] = uint8_t(x * 255 / std::max<uint32_t>(1, width - 1));
      p[1] = uint8_t(y * 255 / std::max<uint32_t>(1, height - 1));
      p[2] = checker ? 230 : 40;
      p[3] = y < height / 2 ? 255 : uint8_t(255 - x * 255 / std::max<uint32_t>(1, width - 1));
      if (x >= squareX && x < squareX + square && y >= height / 4 && y < height / 4 + square)
        p[0] = p[1] = p[2] = p[3] = 255;
    }
  }
  return pixels;
}

uint32_t nextPowerOfTwo(uint32_t value) {
  uint32_t result = 1;
  while (result < value) result <<= 1;
  return result;
}

}  // namespace kivhost
