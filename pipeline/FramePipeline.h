#pragma once
// One instance's frame pipeline: the field passes and their targets, the input stabilisation,
// the main pass with its target choice, and the scaled blit or the compositing stage.
#include "diagnostics/PassTiming.h"
#include "ffgl/FFGLTypes.h"
#include "pipeline/BlurPass.h"
#include "pipeline/CompositingStage.h"
#include "pipeline/FieldSmoothPass.h"
#include "pipeline/FieldTargets.h"
#include "pipeline/FlowGradientPass.h"
#include "pipeline/FrameHooks.h"
#include "pipeline/FrameInterval.h"
#include "pipeline/InertiaBoundPass.h"
#include "pipeline/InertiaLowPass.h"
#include "pipeline/MaskPass.h"
#include "pipeline/MotionPass.h"
#include "pipeline/PhysicsPass.h"
#include "pipeline/RenderTargetCache.h"
#include "pipeline/StabilisePass.h"

namespace kiv {

class FramePipeline {
 public:
  // `compositing` takes the frame when it wants it; it outlives the pipeline.
  explicit FramePipeline(CompositingStage& compositing);

  // Compiles the framework programs in their fixed order; false at the first failure.
  bool Compile(bool motionField, bool genericInertia);
  // Releases every GL object and cache reference; the next Render starts from nothing.
  void Release();
  FFResult Render(const FrameContext& fx, ProcessOpenGLStruct* frame);

  // Render's three stages, public so a benchmark can time them apart.
  struct FrameSetup {
    GLuint input = 0;  // host input, or this frame's stabilised input once the fields ran
    const FFGLTextureStruct* hostInput = nullptr;
    UniformVec2 maxUV;
    UniformVec2 fieldTexel;
    GLint hostViewport[4] = {0, 0, 0, 0};
    float scale = 1.f;
    Size scaled;
    bool prefilter = false;
    float mainAspectYX = 1.f;  // the largest height / width the main program can be given
  };
  // Checks the input, allocates the fields and reads the viewport and scale; false = failure.
  bool BeginFrame(const FrameContext& fx, ProcessOpenGLStruct* frame, FrameSetup& setup);
  // Input stabilisation at input resolution; its output becomes the frame's input.
  void RunStabilisationStage(const FrameContext& fx, FrameSetup& setup);
  // The field passes at 480 x Hf, then the fields go to the framework's hook.
  void RunFieldStage(const FrameContext& fx, const FrameSetup& setup);
  // The main pass into its target, then the scaled blit or the compositing stage.
  void RunOutputStage(const FrameContext& fx, const FrameSetup& setup);

 private:
  friend struct TestPeer;

  // This frame's current field targets.
  FieldView CurrentFields() const;

  GLuint StabiliseInput(const FrameContext& fx, const FFGLTextureStruct& input, Size scaled, float scale);
  void RunFields(const FrameContext& fx, const FrameSetup& in);
  bool ChooseScaledTarget(Size scaled);
  // Whether this frame writes the inertia bound the main program skips its taps by.
  bool InertiaBoundRuns(const FrameContext& fx, const FrameSetup& in) const;
  void RunMainPass(const FrameContext& fx, const FrameSetup& in, const ffglex::FFGLFBO* target);
  void RunCompositing(const FrameContext& fx, const FrameSetup& in);
  void Blit(const FrameContext& fx, const FrameSetup& in);

  MaskPass maskPass_;
  BlurPass blurPass_;
  FieldSmoothPass smoothPass_;
  MotionPass motionPass_;
  FlowGradientPass flowGradientPass_;
  PhysicsPass physicsPass_;
  InertiaLowPass inertiaPass_;
  InertiaBoundPass boundPass_;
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
  CompositingStage& compositing_;
  PerfLog perf_;
  bool motionField_ = false;
  bool genericInertia_ = false;
  bool inertiaSkip_ = true;  // off only in tests, for the picture without the skip
};

}  // namespace kiv
