#pragma once
// One instance's debris: its programs (compiled on first need), the pool's targets, the fx
// target the main pass draws into, and the per-frame step: simulate, capture, swap, draw.
// The frame pipeline runs it as its compositing stage.
#include "debris/DebrisAtlasPass.h"
#include "debris/DebrisDrawPass.h"
#include "debris/DebrisSimulationPass.h"
#include "debris/DebrisTargets.h"
#include "debris/MaterialTable.h"
#include "pipeline/CompositingStage.h"
#include "pipeline/RenderTargetCache.h"
#include "pipeline/Size.h"

namespace kiv {

// The debris controls of this frame's parameters.
DebrisControls ControlsOf(const FrameParameters& params);

class DebrisStage final : public CompositingStage {
 public:
  // The effect's "Auto" material row, fixed when the effect is set up.
  void SetAutoMaterial(int row) { autoMaterial_ = row; }

  // Every frame, before the main pass: true when debris is wanted and the fx target of the
  // scaled size and the pool exist. A compile failure is remembered until Release.
  bool Prepare(const FrameParameters& params, Size scaled) override;
  // The fx target the main pass draws into when Prepare said ready.
  const ffglex::FFGLFBO* Target() const override { return fxTarget_.Target(); }
  // Advances the pool one step from this frame's effect output and draws the final image.
  void Run(const FrameParameters& params, const CompositeFrame& frame,
           const ffglex::FFGLScreenQuad& quad) override;
  void Release() override;

  // The pool's state as the next step reads it.
  const DebrisTargets& Pool() const { return targets_; }

 private:
  friend struct TestPeer;

  bool CompilePrograms();
  bool PrepareTargets(Size scaled);

  DebrisSimulationPass simulation_;
  DebrisAtlasPass atlas_;
  DebrisDrawPass draw_;
  bool compileFailed_ = false;
  DebrisTargets targets_;
  CacheRef fxTarget_;
  int autoMaterial_ = 0;
  long long frames_ = 0;
  float clock_ = 0.f;
};

}  // namespace kiv
