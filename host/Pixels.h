#pragma once

// CPU pixel work on tightly packed RGBA8 rows. Pure functions, no GL.

#include <cstdint>
#include <vector>

namespace kivhost {

using Rgba8Image = std::vector<uint8_t>;  // width * height * 4 bytes

// Straight to premultiplied: c = round(c * a / 255).
void premultiply(Rgba8Image& pixels);
// Premultiplied to straight: c = min(255, round(c * 255 / a)); a = 0 gives transparent black.
void unpremultiply(Rgba8Image& pixels);
// Top row first <-> bottom row first (GL's row order).
void flipRows(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height);

// A straight-alpha test picture that changes with the frame: colour ramps, a checker, an alpha
// ramp from opaque (left) to transparent (right) over the lower half, and a moving square.
Rgba8Image testPattern(uint32_t width, uint32_t height, uint32_t frame);

uint32_t nextPowerOfTwo(uint32_t value);

}  // namespace kivhost
