#pragma once
// Sizes and rates the frame pipeline derives from the viewports and the host clock.
#include <cstdint>

namespace kiv {

constexpr int kFieldWidth = 480;
constexpr float kFieldTexelX = 0.0020833334f;  // 1/480 as stored in float

// max(16, round(max(1, Hv) * 480 / max(1, Wv))), half away from zero. Exact in 64-bit integers
// for any host size, so a hostile viewport cannot overflow it; the caller checks the result.
int64_t FieldHeight(uint32_t sdkViewportWidth, uint32_t sdkViewportHeight);

// "Render_Scale": 1 Full, 2 75%, 3 50%; anything else is Auto (cap near 3840 x 2160).
float RenderScale(float renderScaleOption, int width, int height);

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
  bool operator!=(const Size& o) const { return !(*this == o); }
};
// max(16, round(w * s)) per axis, product in float, halves away from zero.
Size ScaledSize(int width, int height, float scale);

// The field-resolution inertia low-pass runs above 4,000,000 scaled pixels.
bool InertiaPrefilterActive(bool genericInertia, Size scaled);

// Host-time interval for the simulations: clamped to [1/240, 1/15] s, 1/60 without history.
class FrameInterval {
 public:
  float Next(double hostTime);
  void Reset() { last_ = -1.0; }
  float Dt() const { return dt_; }

 private:
  double last_ = -1.0;
  float dt_ = 1.f / 60.f;
};

}  // namespace kiv
