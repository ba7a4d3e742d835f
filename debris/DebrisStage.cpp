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

bool DebrisStage::CompilePrograms() {
  if (simulation_.IsReady() && draw_.IsReady() && atlas_.IsReady()) return true;
  if (compileFailed_) return false;
  if (simulation_.Compile() && draw_.Compile() && atlas_.Compile()) return true;
  simulation_.Release();
  draw_.Release();
  atlas_.Release();
  compileFailed_ = true;
  return false;
}

bool DebrisStage::Prepare(const FrameParameters& params, Size scaled) {
  return DebrisWanted(ControlsOf(params)) && PrepareTargets(scaled);
}

bool DebrisStage::PrepareTargets(Size scaled) {
  if (!CompilePrograms()) return false;
  if (!AcquireCached(fxTarget_, scaled.width, scaled.height)) return false;
  // A new size moves only the fx target; the pool is kept.
  return targets_.Exist() || targets_.Create();
}

void DebrisStage::Run(const FrameParameters& params, const CompositeFrame& frame,
                      const ffglex::FFGLScreenQuad& quad) {
  const DebrisControls controls = ControlsOf(params);
  const ffglex::FFGLFBO& fx = *fxTarget_.Target();
  const float aspect = float(fx.Width()) / float(fx.Height());
  clock_ = std::fmod(clock_ + frame.dt, 4096.f);
  ++frames_;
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
  sim.seed = DebrisSeed(frames_);
  sim.aspect = aspect;
  sim.values = SimulationUniforms(row, controls);
  DebrisTargets::Set& write = targets_.Write();
  simulation_.Run(sim, write.stateOutput, quad);

  DebrisAtlasInputs capture;
  capture.fx = sim.fx;
  capture.s0 = write.state[0].GetTextureID();
  capture.s2 = write.state[2].GetTextureID();
  capture.aspect = aspect;
  atlas_.Run(capture, targets_.Atlas(), quad);
  targets_.Swap();

  DebrisDrawInputs draw;
  draw.fx = sim.fx;
  draw.fxTarget = &fx;
  draw.atlas = targets_.Atlas().GetTextureID();
  draw.state = DebrisTargets::Textures(targets_.Read());
  draw.lastDt = frame.dt;
  draw.aspect = aspect;
  draw.ptime = clock_;
  draw.values = DrawingUniforms(row);
  draw_.Run(draw, frame.framebuffer, frame.viewport, quad);
}

void DebrisStage::Release() {
  simulation_.Release();
  atlas_.Release();
  draw_.Release();
  compileFailed_ = false;
  ReleaseCached(fxTarget_);
  targets_.Release();
}

}  // namespace kiv
