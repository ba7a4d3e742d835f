#pragma once
// One instance's frame pipeline: the field passes and their targets, the input stabilisation,
// the main pass with its target choice, the scaled blit and the debris stage.
#include "debris/DebrisStage.h"
#include "diagnostics/PassTiming.h"
#include "ffgl/FFGLTypes.h"
#include "pipeline/BlurPass.h"
#include "pipeline/FieldSmoothPass.h"
#include "pipeline/FieldTargets.h"
#include "pipeline/InertiaLowPass.h"
#include "pipeline/MaskPass.h"
#include "pipeline/MotionPass.h"
#include "pipeline/PhysicsPass.h"
#include "pipeline/RenderTargetCache.h"
#include "pipeline/StabilisePass.h"

class FXBase;

namespace kiv {

class FramePipeline {
 public:
  // Compiles the framework programs in their fixed order; false at the first failure.
  bool Compile(bool motionField, bool genericInertia);
  // Releases every GL object and cache reference; the next Render starts from nothing.
  void Release();
  FFResult Render(FXBase& fx, ProcessOpenGLStruct* frame);

  // Render's three stages, public so a benchmark can time them apart.
  struct FrameSetup {
    GLuint input = 0;  // host input, or this frame's stabilised input once the fields ran
    const FFGLTextureStruct* hostInput = nullptr;
    FieldVec2 maxUV;
    FieldVec2 fieldTexel;
    GLint hostViewport[4] = {0, 0, 0, 0};
    float scale = 1.f;
    Size scaled;
    bool prefilter = false;
  };
  // Checks the input, allocates the fields and reads the viewport and scale; false = failure.
  bool BeginFrame(FXBase& fx, ProcessOpenGLStruct* frame, FrameSetup& setup);
  // Input stabilisation at input resolution; its output becomes the frame's input.
  void RunStabilisationStage(FXBase& fx, FrameSetup& setup);
  // The field passes at 480 x Hf, then AfterFields.
  void RunFieldStage(FXBase& fx, const FrameSetup& setup);
  // The main pass into its target, then the scaled blit or the debris stage.
  void RunOutputStage(FXBase& fx, const FrameSetup& setup);

  // What the blob layer reads after the fields.
  Size FieldSize() const { return fields_.Allocated(); }
  const ffglex::FFGLFBO& CurrentMaskField() { return fields_.maskField.Current(); }
  const ffglex::FFGLFBO& CurrentMotionField() { return fields_.motionField.Current(); }

  // For tests and diagnostics.
  const FieldTargets& Fields() const { return fields_; }
  const CacheRef& ScaledTarget() const { return scaledTarget_; }
  bool StabilisationActive() const { return stabActive_; }
  const PingPong& Stabilised() const { return stabilised_; }
  float FrameDt() const { return interval_.Dt(); }
  bool CopyProgramFailed() const { return copyFailed_; }
  const DebrisStage& Debris() const { return debris_; }
  // Tests use this to stand in for a driver that rejects the copy program.
  void SetCopyFragmentText(const char* text) { copyFragmentText_ = text; }

 private:
  GLuint StabiliseInput(FXBase& fx, const FFGLTextureStruct& input, Size scaled, float scale);
  void RunFields(FXBase& fx, const FrameSetup& in);
  bool ChooseScaledTarget(Size scaled);
  void RunMainPass(FXBase& fx, const FrameSetup& in, const ffglex::FFGLFBO* target);
  void RunDebris(FXBase& fx, const FrameSetup& in, const DebrisControls& controls);
  void Blit(FXBase& fx, const FrameSetup& in);

  MaskPass maskPass_;
  BlurPass blurPass_;
  FieldSmoothPass smoothPass_;
  MotionPass motionPass_;
  PhysicsPass physicsPass_;
  InertiaLowPass inertiaPass_;
  StabilisePass stabilisePass_;
  ffglex::FFGLShader copyProgram_;
  const char* copyFragmentText_;
  bool copyFailed_ = false;

  FieldTargets fields_;
  PingPong stabilised_;
  Size stabSize_;
  bool stabActive_ = false;
  FrameInterval interval_;
  CacheRef scaledTarget_;
  DebrisStage debris_;
  PerfLog perf_;
  bool motionField_ = false;
  bool genericInertia_ = false;

 public:
  FramePipeline();
};

}  // namespace kiv
