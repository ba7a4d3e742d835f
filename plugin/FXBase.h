#pragma once
// The effect framework every effect of the family derives from: the framework parameters, the
// main fragment text assembly, and the per-frame pipeline of field passes and the main pass.
#include <string>

#include "ffgl/QuickPlugin.h"
#include "pipeline/FramePipeline.h"

class FXBase : public ffglqs::Effect {
 public:
  FXBase();
  ~FXBase() override;

  FFResult Init() override;
  FFResult Render(ProcessOpenGLStruct* frame) override;
  void Clean() override;

  // Hooks around the main pass and after the fields; empty here.
  virtual void SetMainUniforms() {}
  virtual void AfterMainPass() {}
  virtual void AfterFields() {}

  // Current value of the first parameter of exactly this name, or `fallback`.
  float ParamValue(const char* name, float fallback) const;
  // Option label index (nearest, halves away from zero), or `fallback`.
  int OptionIndex(const char* name, int fallback) const;

  bool MotionFieldEnabled() const { return motionFieldEnabled_; }
  bool GenericInertia() const { return genericInertia_; }
  int AutoMaterial() const { return autoMaterial_; }
  ffglex::FFGLShader& MainShader() { return mainShader; }
  const ffglex::FFGLScreenQuad& Quad() const { return quad; }
  // Counts bars from the host's phase; once per frame, before the main pass.
  float AdvanceBeatClock() { return clock_.AdvanceBeat(BarPhase()); }
  kiv::FramePipeline& Pipeline() { return pipeline_; }

 protected:
  // Adds the framework parameters, names every parameter for display and assembles the main
  // fragment text around `effectSource`. Called last by the effect's constructor; no GL.
  void setup(const std::string& effectSource, int make3D, int autoMaterial, int maskPreset);
  void EnableMotionField() { motionFieldEnabled_ = true; }

 private:
  bool motionFieldEnabled_ = false;
  bool genericInertia_ = false;
  int autoMaterial_ = 0;
  kiv::FramePipeline pipeline_;
};
