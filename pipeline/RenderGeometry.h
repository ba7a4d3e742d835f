#pragma once
// Sizes the frame pipeline derives from the viewports.
#include <cstdint>

#include "pipeline/Size.h"

namespace kiv {

constexpr int kFieldWidth = 480;
constexpr float kFieldTexelX = 0.0020833334f;  // 1/480 as stored in float

// max(16, round(max(1, Hv) * 480 / max(1, Wv))), half away from zero. Exact in 64-bit integers
// for any host size, so a hostile viewport cannot overflow it; the caller checks the result.
int64_t FieldHeight(uint32_t sdkViewportWidth, uint32_t sdkViewportHeight);

// "Render_Scale": 1 Full, 2 75%, 3 50%; anything else is Auto (cap near 3840 x 2160).
float RenderScale(float renderScaleOption, int width, int height);

// max(16, round(w * s)) per axis, product in float, halves away from zero.
Size ScaledSize(int width, int height, float scale);

// The field-resolution inertia low-pass runs above 4,000,000 scaled pixels.
bool InertiaPrefilterActive(bool genericInertia, Size scaled);

}  // namespace kiv
