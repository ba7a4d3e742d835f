#pragma once
// The framework parameters one frame reads, taken once before its passes run.
#include "ffgl/CFFGLPluginManager.h"
#include "shaders/MainSwitches.h"

namespace kiv {

struct FrameParameters {
  float edgeSmooth = 0.f;
  float scope = 0.f;
  int maskSource = 0;
  float lumaKey = 0.f;
  float motionSens = 0.f;
  float motionDecay = 0.f;
  float inertia = 0.f;
  float studio3D = 0.f;
  float volume3D = 0.f;
  float renderScale = 0.f;  // the option index as the host set it; RenderScale rounds it
  float debris = 0.f;
  float collide = 0.f;
  float ground = 0.f;
  int material = 0;
  // Every switch on but the looks whose parameter is missing or at or below its threshold.
  MainSwitches looks;
};

// Each value from the parameter of exactly its name, or its fallback when the instance has none.
FrameParameters ReadFrameParameters(const CFFGLPluginManager& parameters);

}  // namespace kiv
