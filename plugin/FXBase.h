#pragma once
// The effect framework every effect of the family derives from: the framework parameters, the
// main fragment text assembly, and the per-frame pipeline of field passes and the main pass.
#include <string>

#include "debris/DebrisStage.h"
#include "ffgl/QuickPlugin.h"
#include "pipeline/FrameHooks.h"
#include "pipeline/FramePipeline.h"

namespace kiv {
struct TestPeer;
}

class FXBase : public ffglqs::Effect, private kiv::FrameHooks {
 public:
  FXBase();
  ~FXBase() override;

  FFResult Init() override;
  FFResult Render(ProcessOpenGLStruct* frame) override;
  void Clean() override;
  void PrepareInBackground() override { debris_.PrepareInBackground(Budget()); }

  // Hooks around the main pass and after the fields; empty here.
  virtual void SetMainUniforms() {}
  virtual void AfterMainPass() {}
  virtual void AfterFields() {}

  // Current value of the first parameter of exactly this name, or `fallback`.
  float ParamValue(const char* name, float fallback) const;
  // Option label index (nearest, halves away from zero), or `fallback`.
  int OptionIndex(const char* name, int fallback) const;

  // Reports Render's stages and field steps to `observer` (null: none) until changed again;
  // benchmarks time them and tests read what each step wrote.
  void ObserveSteps(kiv::StepObserver* observer) { pipeline_.Observe(observer); }
  // The debris stage, to read its pool.
  const kiv::DebrisStage& Debris() const { return debris_; }

 protected:
  // Adds the framework parameters, names every parameter for display and assembles the main
  // fragment text around `effectSource`. Called last by the effect's constructor; no GL.
  void setup(const std::string& effectSource, int make3D, int autoMaterial, int maskPreset);
  void EnableMotionField() { motionFieldEnabled_ = true; }
  // This frame's field targets, for AfterFields; empty before the first frame's fields.
  const kiv::FieldView& Fields() const { return fields_; }

 private:
  friend struct kiv::TestPeer;

  // The pipeline's calls, passed on to the hooks above.
  void FieldsWritten(const kiv::FieldView& fields) override;
  float AdvanceBeatClock() override { return clock_.AdvanceBeat(BarPhase()); }
  ffglex::FFGLShader& MainProgram(kiv::MainSwitches wanted) override;
  void BeforeMainDraw() override { SetMainUniforms(); }
  void AfterMainDraw() override { AfterMainPass(); }

  bool motionFieldEnabled_ = false;
  bool genericInertia_ = false;
  kiv::MainSwitches switches_ = kiv::kAllMainSwitches;  // the ones the effect has
  kiv::FieldView fields_;
  kiv::DebrisStage debris_;
  kiv::FramePipeline pipeline_{debris_};
};
