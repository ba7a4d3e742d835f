#include "pipeline/RenderGeometry.h"

#include <algorithm>
#include <cmath>

#include "ffgl/Params.h"

namespace kiv {

int64_t FieldHeight(uint32_t sdkViewportWidth, uint32_t sdkViewportHeight) {
  const int64_t h = std::max<int64_t>(1, sdkViewportHeight);
  const int64_t w = std::max<int64_t>(1, sdkViewportWidth);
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

float FrameInterval::Next(double hostTime) {
  if (!std::isfinite(hostTime)) {
    // A non-finite host time must not reach the simulations: count it as no time at all.
    dt_ = 1.f / 60.f;
    return dt_;
  }
  if (last_ < 0.0 || last_ >= hostTime) {
    dt_ = 1.f / 60.f;
  } else {
    const double dt = hostTime - last_;
    dt_ = dt < 1.0 / 240.0 ? 0.004166667f : dt > 1.0 / 15.0 ? 0.06666667f : float(dt);
  }
  last_ = hostTime;
  return dt_;
}

}  // namespace kiv
