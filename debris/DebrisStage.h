#pragma once
// One instance's debris: its programs, the pool's targets, the fx target the main pass draws
// into, and the per-frame step: simulate, capture, swap, draw. The frame pipeline runs it as
// its compositing stage.
//
// No frame waits for a program: they are compiled in the background of the frames (first when
// debris is wanted), and debris starts once they are. A driver may generate a program's code
// when it is first drawn, so the first frames of debris draw one program more each, in the
// order of a frame, and show the effect output alone until the pieces' own program has drawn.
#include "debris/DebrisAtlasPass.h"
#include "debris/DebrisDrawPass.h"
#include "debris/DebrisSimulationPass.h"
#include "debris/DebrisTargets.h"
#include "debris/MaterialTable.h"
#include "pipeline/CompositingStage.h"
#include "pipeline/FailedSize.h"
#include "pipeline/RenderTargetCache.h"
#include "pipeline/Size.h"

namespace kiv {

// The debris controls of this frame's parameters.
DebrisControls ControlsOf(const FrameParameters& params);

class DebrisStage final : public CompositingStage {
 public:
  // The effect's "Auto" material row, fixed when the effect is set up.
  void SetAutoMaterial(int row) { autoMaterial_ = row; }
  int AutoMaterial() const { return autoMaterial_; }

  // Every frame, before the main pass: true when debris is wanted, its programs are compiled
  // and the fx target of the scaled size and the pool exist. A compile failure is remembered
  // until Release. Takes this frame's first draw when a program of debris has not drawn yet.
  bool Prepare(const FrameParameters& params, Size scaled, Size output, ffglex::PreparationBudget& budget) override;
  // Compiles the programs in frames without debris too, so that it starts without delay.
  void PrepareInBackground(ffglex::PreparationBudget& budget) { PreparePrograms(budget); }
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

  // The steps of a frame, in order.
  enum class Step { EffectOutput, Simulation, Atlas, Pieces, Bins, Shape };
  // Compiles without waiting, the shape of the chosen material first; true once all are ready.
  bool PreparePrograms(ffglex::PreparationBudget& budget);
  bool PrepareTargets(Size scaled);
  // The last step this frame runs: the first that has never drawn when the budget allows its
  // first draw, the one before it otherwise; all of them once every one has drawn.
  int LastStep(Size scaled, Size output, ffglex::PreparationBudget& budget) const;
  bool Drawn(Step step, Size scaled, Size output) const;

  DebrisSimulationPass simulation_;
  DebrisAtlasPass atlas_;
  DebrisDrawPass draw_;
  bool compileFailed_ = false;
  DebrisShape shape_ = DebrisShape(0);  // the chosen material's, as Prepare found it
  Step last_ = Step::Shape;             // this frame's last step
  DebrisTargets targets_;
  FailedSize poolFailed_;  // keyed on the effect output's size: a resize tries the pool again
  CacheRef fxTarget_;
  int autoMaterial_ = 0;
  long long frames_ = 0;
  float clock_ = 0.f;
};

}  // namespace kiv
