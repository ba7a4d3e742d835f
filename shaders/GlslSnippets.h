#pragma once
// GLSL pieces that more than one program spells out: each is written here once and joined into
// the texts that use it (see GlslText.h), so the programs cannot drift apart.
#include "shaders/GlslText.h"

namespace kiv {

// Golden-angle sunflower taps over a disc of radius 0.04 (height units), the centre counting
// twice. The inertia low-pass filters with them once a frame; the wrapper main per pixel on
// frames without it; the inertia bound reaches as far as they do. The loop counter is `k`.
KIV_SHARED_INT(kGoldenTapCount, 9);
KIV_SHARED_FLOAT(kGoldenTapAngleStep, 2.39996);
KIV_SHARED_FLOAT(kGoldenTapDiscRadius, 0.04);
// The last tap sits on the rim.
KIV_SHARED_FLOAT(kGoldenTapLast, 8.0);
static_assert(kGoldenTapLast == kGoldenTapCount - 1);
inline constexpr auto kGoldenTapLoop = JoinGlsl("for (int k = 0; k < ", kGoldenTapCountGlsl, "; ++k) {");
inline constexpr auto kGoldenTapAngle = JoinGlsl(kGoldenTapAngleStepGlsl, " * float(k)");
inline constexpr auto kGoldenTapRadius =
    JoinGlsl("k == 0 ? 0.0 : ", kGoldenTapDiscRadiusGlsl, " * sqrt(float(k) / ", kGoldenTapLastGlsl, ")");
inline constexpr char kGoldenTapWeight[] = "k == 0 ? 2.0 : 1.0";

// The main fades the filtered inertia displacement out from this length down to exactly zero
// at or below it; the inertia bound lets it skip its taps where every one is below.
KIV_SHARED_FLOAT(kFadeOutBelow, 0.0015);

// Field texels per side of an inertia bound block: the bound pass reduces blocks of this side,
// the main's lookup divides by it.
KIV_SHARED_INT(kBoundBlockSide, 4);

// The hash behind hash11 (and the blob sizes the CPU derives from it).
KIV_SHARED_FLOAT(kHashScale, 0.1031);
KIV_SHARED_FLOAT(kHashOffset, 33.33);

// Rec. 601 weights; luma everywhere is a dot product with them.
inline constexpr char kLumaWeights[] = "vec3(0.299, 0.587, 0.114)";

// The mask rule. Below this alpha a texel is empty: no straight colour and outside a luma key.
KIV_SHARED_FLOAT(kEmptyAlpha, 1e-4);
// Straight colour of the premultiplied colour in the GLSL variable `name` (black when empty).
template <size_t N>
constexpr auto StraightColourOf(const char (&name)[N]) {
  return JoinGlsl(name, ".a > ", kEmptyAlphaGlsl, " ? ", name, ".rgb / ", name, ".a : vec3(0.0)");
}
// The luma key ramps from 0 to 1 over the key -+ this.
inline constexpr char kLumaKeySoftness[] = "0.04";

// Gain from the velocity the body field stores to the one shading and debris react to.
inline constexpr char kBodyVelocityGain[] = "1.6";

// The four input taps of a field texel sit at -+o: the mask and motion fields see one footprint.
inline constexpr char kInputTapOffset[] = "vec2 o = fieldTexel * 0.25;";

}  // namespace kiv
