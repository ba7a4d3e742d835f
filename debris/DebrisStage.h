#pragma once
// One instance's debris: its programs (compiled on first need), the pool's targets, the fx
// target the main pass draws into, and the per-frame step: simulate, capture, swap, draw.
#include "debris/DebrisAtlasPass.h"
#include "debris/DebrisDrawPass.h"
#include "debris/DebrisSimulationPass.h"
#include "debris/DebrisTargets.h"
#include "debris/MaterialTable.h"
#include "pipeline/RenderGeometry.h"
#include "pipeline/RenderTargetCache.h"

namespace kiv {

// What the frame hands the debris stage after its main pass went into the fx target.
struct DebrisFrame {
  DebrisControls controls;
  int autoMaterial = 0;
  GLuint physics = 0, mask = 0, motion = 0;  // current field textures
  bool motionField = true;                   // false: no motion field is made
  float dt = 1.f / 60.f;                     // this frame's interval
  GLuint framebuffer = 0;                    // where the final image goes, with this viewport
  GLint viewport[4] = {0, 0, 0, 0};
};

class DebrisStage {
 public:
  // Every frame debris is wanted, before the main pass: true when the fx target of the scaled
  // size and the pool exist. A compile failure is remembered until Release.
  bool Prepare(Size scaled);
  // The target the main pass draws into when Prepare said ready.
  const ffglex::FFGLFBO* FxTarget() const { return fxTarget_.Target(); }
  // Advances the pool one step from this frame's effect output and draws the final image.
  void Run(const DebrisFrame& frame, const ffglex::FFGLScreenQuad& quad);
  void Release();

  // For tests and diagnostics.
  const DebrisTargets& Targets() const { return targets_; }
  float Clock() const { return clock_; }
  long long FrameCounter() const { return frames_; }
  bool CompileFailed() const { return compileFailed_; }

 private:
  bool CompilePrograms();

  DebrisSimulationPass simulation_;
  DebrisAtlasPass atlas_;
  DebrisDrawPass draw_;
  bool compileFailed_ = false;
  DebrisTargets targets_;
  CacheRef fxTarget_;
  long long frames_ = 0;
  float clock_ = 0.f;
};

}  // namespace kiv
