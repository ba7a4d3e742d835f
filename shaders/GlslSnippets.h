#pragma once
// GLSL pieces that more than one program spells out: each is written here once and joined into
// the texts that use it (see GlslText.h), so the programs cannot drift apart.
#include "shaders/GlslText.h"

namespace kiv {

// Golden-angle sunflower taps over a disc of radius 0.04 (height units), the centre counting
// twice. The inertia low-pass filters with them once a frame; the wrapper main per pixel on
// frames without it. The loop counter is `k`.
inline constexpr char kGoldenTapLoop[] = "for (int k = 0; k < 9; ++k) {";
inline constexpr char kGoldenTapAngle[] = "2.39996 * float(k)";
inline constexpr char kGoldenTapRadius[] = "k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0)";
inline constexpr char kGoldenTapWeight[] = "k == 0 ? 2.0 : 1.0";

// Rec. 601 weights; luma everywhere is a dot product with them.
inline constexpr char kLumaWeights[] = "vec3(0.299, 0.587, 0.114)";

// The mask rule. Below this alpha a texel is empty: no straight colour and outside a luma key.
inline constexpr char kEmptyAlpha[] = "1e-4";
// Straight colour of the premultiplied colour `c`.
inline constexpr auto kStraightColourOfC = JoinGlsl("c.a > ", kEmptyAlpha, " ? c.rgb / c.a : vec3(0.0)");
// The luma key ramps from 0 to 1 over the key -+ this.
inline constexpr char kLumaKeySoftness[] = "0.04";

// Gain from the velocity the body field stores to the one shading and debris react to.
inline constexpr char kBodyVelocityGain[] = "1.6";

// The four input taps of a field texel sit at -+o: the mask and motion fields see one footprint.
inline constexpr char kInputTapOffset[] = "vec2 o = fieldTexel * 0.25;";

}  // namespace kiv
