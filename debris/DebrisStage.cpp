/*
 * Runs the debris effect each frame: picks the material, prepares three programs and the targets,
 * then simulates, captures the atlas and draws. Prepare decides how far the pipeline may go
 * (last_) by walking the steps in order and spending the preparation budget on each step not yet
 * drawn; Run then stops at that step. A simulation step and its clock are counted only when the
 * atlas also runs, and only then are the read and write sets swapped. A compile failure is
 * remembered until Release.
 */
#include "debris/DebrisStage.h"

#include <cmath>

namespace kiv {

DebrisControls ControlsOf(const FrameParameters& params) {
  DebrisControls c;
  c.debris = params.debris;
  c.collide = params.collide;
  c.ground = params.ground;
  c.inertia = params.inertia;
  c.material = params.material;
  return c;
}

bool DebrisStage::PreparePrograms(ffglex::PreparationBudget& budget) {
  if (compileFailed_) return false;
  // Every program's Prepare is called each time, left to right, so all three advance even when one
  // is still pending.
  const ffglex::CompileState states[] = {simulation_.Prepare(budget), atlas_.Prepare(budget),
                                         draw_.Prepare(budget, shape_)};
  bool ready = true;
  for (ffglex::CompileState state : states) {
    compileFailed_ = compileFailed_ || state == ffglex::CompileState::Failed;
    ready = ready && state == ffglex::CompileState::Ready;
  }
  // A failure in any one releases all three; compileFailed_ keeps later calls from retrying until
  // Release clears it.
  if (compileFailed_) {
    simulation_.Release();
    draw_.Release();
    atlas_.Release();
  }
  return ready && !compileFailed_;
}

bool DebrisStage::Prepare(const FrameParameters& params, Size scaled, Size output,
                          ffglex::PreparationBudget& budget) {
  const DebrisControls controls = ControlsOf(params);
  if (!DebrisWanted(controls)) return false;
  const int chosen = MaterialRow(controls.material, autoMaterial_);
  // A negative row (no material) falls back to row 0 for the shape.
  shape_ = DrawnShape(kMaterials[chosen < 0 ? 0 : chosen].mShape);
  if (!PreparePrograms(budget) || !PrepareTargets(scaled)) return false;
  // Nothing is drawn yet when EffectOutput itself cannot be afforded, which gives EffectOutput - 1
  // and fails the check below.
  const int last = LastStep(scaled, output, budget);
  if (last < int(Step::EffectOutput)) return false;  // the effect output could not be shown
  last_ = Step(last);
  return true;
}

bool DebrisStage::Drawn(Step step, Size scaled, Size output) const {
  switch (step) {
    case Step::EffectOutput: return draw_.Drawn(DebrisDrawPass::Step::EffectOutput, shape_, scaled, output);
    case Step::Simulation: return simulation_.Drawn();
    case Step::Atlas: return atlas_.Drawn();
    case Step::Pieces: return draw_.Drawn(DebrisDrawPass::Step::Pieces, shape_, scaled, output);
    case Step::Bins: return draw_.Drawn(DebrisDrawPass::Step::Bins, shape_, scaled, output);
    case Step::Shape: return draw_.Drawn(DebrisDrawPass::Step::Shape, shape_, scaled, output);
  }
  return false;
}

int DebrisStage::LastStep(Size scaled, Size output, ffglex::PreparationBudget& budget) const {
  // Steps already drawn cost nothing; each new one takes a first draw from the budget. Example:
  // EffectOutput and Simulation drawn, Atlas not, budget refuses, so Simulation is returned.
  for (int step = int(Step::EffectOutput); step <= int(Step::Shape); ++step)
    if (!Drawn(Step(step), scaled, output) && !budget.TakeFirstDraw()) return step - 1;
  return int(Step::Shape);
}

bool DebrisStage::PrepareTargets(Size scaled) {
  if (!AcquireCached(fxTarget_, scaled.width, scaled.height)) return false;
  // A new size moves only the fx target; the pool is kept.
  return targets_.Exist() || poolFailed_.Try(scaled, [&] { return targets_.Create(); });
}

void DebrisStage::Run(const FrameParameters& params, const CompositeFrame& frame,
                      const ffglex::FFGLScreenQuad& quad) {
  const DebrisControls controls = ControlsOf(params);
  const ffglex::FFGLFBO& fx = *fxTarget_.Target();
  const float aspect = float(fx.Width()) / float(fx.Height());
  // A step is taken (and counted) only when the atlas captures its newborn pieces.
  const bool step = last_ >= Step::Atlas;
  if (step) {
    // The clock wraps at 4096: 4095.99 + 0.02 becomes 0.01.
    clock_ = std::fmod(clock_ + frame.dt, 4096.f);
    ++frames_;
  }
  // Prepare runs only when a material is chosen, so the row is never "None" here.
  const int chosen = MaterialRow(controls.material, autoMaterial_);
  const MaterialPreset& row = kMaterials[chosen < 0 ? 0 : chosen];

  DebrisSimulationInputs sim;
  sim.fx = fx.GetTextureID();
  sim.state = DebrisTargets::Textures(targets_.Read());
  sim.physics = frame.physics;
  sim.mask = frame.mask;
  sim.motion = frame.motion;
  sim.useMotion = frame.motionField ? 1.f : 0.f;
  sim.dt = frame.dt;
  // Without a step frames_ is not incremented, so frames_ + 1 is the seed the next stepped frame
  // will use; with a step frames_ has already been incremented.
  sim.seed = DebrisSeed(frames_ + (step ? 0 : 1));
  sim.aspect = aspect;
  sim.values = SimulationUniforms(row, controls);
  DebrisTargets::Set& write = targets_.Write();
  // The write set is filled only when the simulation may run; without a swap the draw below still
  // reads the read set.
  if (last_ >= Step::Simulation) simulation_.Run(sim, write.stateOutput, quad);

  if (step) {
    DebrisAtlasInputs capture;
    capture.fx = sim.fx;
    capture.s0 = write.state[0].GetTextureID();
    capture.s2 = write.state[2].GetTextureID();
    capture.aspect = aspect;
    atlas_.Run(capture, targets_.Atlas(), quad);
    // Swapping after the atlas capture makes the freshly written set the one the draw reads.
    targets_.Swap();
  }

  DebrisDrawInputs draw;
  draw.fx = sim.fx;
  draw.fxTarget = &fx;
  draw.atlas = targets_.Atlas().GetTextureID();
  draw.state = DebrisTargets::Textures(targets_.Read());
  draw.lastDt = frame.dt;
  draw.aspect = aspect;
  draw.ptime = clock_;
  draw.values = DrawingUniforms(row);
  using DrawStep = DebrisDrawPass::Step;
  // Simulation and Atlas map to EffectOutput, since the draw pass has no steps of its own for
  // them.
  const DrawStep drawLast = last_ == Step::Shape  ? DrawStep::Shape
                            : last_ == Step::Bins ? DrawStep::Bins
                            : last_ == Step::Pieces ? DrawStep::Pieces
                                                    : DrawStep::EffectOutput;
  draw_.Run(draw, frame.framebuffer, frame.viewport, quad, drawLast);
}

void DebrisStage::Release() {
  simulation_.Release();
  atlas_.Release();
  draw_.Release();
  // Cleared so the next Prepare tries compiling again; the pool's failure record is dropped as
  // well.
  compileFailed_ = false;
  ReleaseCached(fxTarget_);
  targets_.Release();
  poolFailed_.Forget();
}

}  // namespace kiv
