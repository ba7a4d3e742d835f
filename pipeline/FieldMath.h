#pragma once
// Per-frame scalars the field passes take from parameters and the frame interval. The powers
// take single-precision base and exponent, evaluate in double and return float, so the values
// match bit for bit whatever the caller's compiler does with float pow.

namespace kiv {

// Share of the new value the field smoothing takes at least: 1 - E, with
// E = (0.9 * edgeSmooth) ^ (60 * frameDt); 1 (no smoothing) at edgeSmooth 0.001 or below.
float SmoothingAmin(float edgeSmooth, float frameDt);

// The same 1 - E for the input stabilisation, which only runs above 0.001 and so has no cut-off.
float StabilisationAmin(float edgeSmooth, float frameDt);

// Per-frame factor of the motion trail: clamp(motionDecay, 0, 0.999) ^ (60 * frameDt).
float MotionDecayFactor(float motionDecay, float frameDt);

// 0 alpha, 1 luma key (the rounded "Mask_Source" index), 2 full frame when scope < 0.5.
float MaskMode(float maskSourceIndex, float scope);

// 1 once a temporal pass has history to blend with (warm-up counter below 1), else 0.
float WarmFlag(int counter);

}  // namespace kiv
