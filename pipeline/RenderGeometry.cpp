/*
 * Derives the field height, the render scale and the scaled target sizes from the host's sizes,
 * and decides when the inertia prefilter runs.
 */
#include "pipeline/RenderGeometry.h"

#include <algorithm>
#include <cmath>

#include "ffgl/Params.h"

namespace kiv {

int64_t FieldHeight(uint32_t sdkViewportWidth, uint32_t sdkViewportHeight) {
  const int64_t h = std::max<int64_t>(1, sdkViewportHeight);
  const int64_t w = std::max<int64_t>(1, sdkViewportWidth);
  // Adding w before dividing by 2w rounds half up: 1920 x 1080 gives (1036800 + 1920) / 3840 =
  // 270.
  return std::max<int64_t>(16, (2 * kFieldWidth * h + w) / (2 * w));  // floor(480 h / w + 1/2)
}

float RenderScale(float renderScaleOption, int width, int height) {
  switch (ffglqs::RoundOptionIndex(renderScaleOption)) {
    case 1: return 1.0f;
    case 2: return 0.75f;
    case 3: return 0.5f;
    default: break;
  }
  const double pixels = double(width) * double(height);
  if (pixels <= 1.0) return 1.0f;
  // Auto scales the area towards 8294400 pixels: 7680 x 4320 gives 0.5, while 4096 x 2160 gives
  // 0.968, which is not under 0.92 and stays 1.
  const double c = std::sqrt(8294400.0 / pixels);
  return c < 0.92 ? float(c) : 1.0f;
}

Size ScaledSize(int width, int height, float scale) {
  const auto axis = [scale](int n) { return std::max(16, int(std::round(float(n) * scale))); };
  return {axis(width), axis(height)};
}

bool InertiaPrefilterActive(bool genericInertia, Size scaled) {
  return genericInertia && double(scaled.width) * double(scaled.height) > 4000000.0;
}

}  // namespace kiv
