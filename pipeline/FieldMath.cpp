/*
 * Turns parameters and the frame interval into per-frame scalars, rescaling per-1/60 s shares to
 * the actual interval.
 */
#include "pipeline/FieldMath.h"

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {
// Keeps the share per 1/60 s constant whatever the frame rate.
float PerFramePower(float perSixtieth, float frameDt) {
  // At 30 fps, frameDt 1/30 gives exponent 2, so a per-sixtieth share of 0.5 becomes 0.25 per
  // frame.
  const float exponent = 60.f * frameDt;
  return float(std::pow(double(perSixtieth), double(exponent)));
}
}  // namespace

float StabilisationAmin(float edgeSmooth, float frameDt) {
  return 1.f - PerFramePower(0.9f * edgeSmooth, frameDt);
}

float SmoothingAmin(float edgeSmooth, float frameDt) {
  return edgeSmooth > 0.001f ? StabilisationAmin(edgeSmooth, frameDt) : 1.f;
}

float MotionDecayFactor(float motionDecay, float frameDt) {
  return PerFramePower(std::clamp(motionDecay, 0.f, 0.999f), frameDt);
}

float MaskMode(float maskSourceIndex, float scope) {
  // A scope below 0.5 forces mode 2, whatever the mask source.
  return scope < 0.5f ? 2.f : std::round(maskSourceIndex);
}

float WarmFlag(int counter) { return counter < 1 ? 1.f : 0.f; }

}  // namespace kiv
