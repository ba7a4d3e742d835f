#pragma once
// One instance's frame pipeline: the field passes and their targets, the input stabilisation,
// the main pass with its target choice, and the scaled blit or the compositing stage.
#include <bitset>
#include <vector>

#include "diagnostics/PassTiming.h"
#include "ffgl/FFGLTypes.h"
#include "pipeline/BlurPass.h"
#include "pipeline/CompositingStage.h"
#include "pipeline/FailedSize.h"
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
#include "pipeline/MainTilePass.h"
#include "pipeline/StepObserver.h"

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

  // Reports each stage and field step of the following frames to `observer` (null: none);
  // the observer outlives its use.
  void Observe(StepObserver* observer) { observer_ = observer; }
  // The field stage's steps in the order RunFields runs them; a frame may skip some.
  static std::vector<const char*> FieldStepNames();

 private:
  friend struct TestPeer;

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
  // What every field step of one frame reads besides the targets.
  struct FieldFrame {
    const FrameContext& fx;
    const FrameSetup& in;
    float previousDt;  // the interval before this frame's, for the passes ahead of the physics
    float dt;          // this frame's interval, for the physics and after
  };
  // One named step of the field stage: `runs` (null: every frame) says whether it has work this
  // frame, `run` does it and returns the targets it wrote.
  struct FieldStep {
    const char* name;
    bool (FramePipeline::*runs)(const FrameContext&, const FrameSetup&) const;
    StepTargets (FramePipeline::*run)(const FieldFrame&);
  };
  static const FieldStep kFieldSteps[];

  // Runs `run` (returning StepTargets) as the step `name`, reported to the observer if any.
  template <typename Run>
  void Observed(const char* name, Run&& run);

  // Checks the input, allocates the fields and reads the viewport and scale; false = failure.
  bool BeginFrame(const FrameContext& fx, ProcessOpenGLStruct* frame, FrameSetup& setup);
  // Input stabilisation at input resolution; its output becomes the frame's input.
  StepTargets RunStabilisationStage(const FrameContext& fx, FrameSetup& setup);
  // The field steps at 480 x Hf, then the fields go to the framework's hook.
  StepTargets RunFieldStage(const FrameContext& fx, const FrameSetup& setup);
  // The main pass into its target, then the scaled blit or the compositing stage.
  StepTargets RunOutputStage(const FrameContext& fx, const FrameSetup& setup);

  // This frame's current field targets.
  FieldView CurrentFields() const;

  GLuint StabiliseInput(const FrameContext& fx, const FFGLTextureStruct& input, Size scaled, float scale);
  void RunFields(const FrameContext& fx, const FrameSetup& in);
  // The field steps, in kFieldSteps.
  StepTargets RunMask(const FieldFrame& frame);
  // One direction of the mask blur, from `source` into `target`.
  StepTargets RunBlur(const FieldFrame& frame, int passIndex, const ffglex::FFGLFBO& source,
                      const ffglex::FFGLFBO& target);
  StepTargets RunHorizontalBlur(const FieldFrame& frame);
  StepTargets RunVerticalBlur(const FieldFrame& frame);
  StepTargets RunSmooth(const FieldFrame& frame);
  bool MotionRuns(const FrameContext& fx, const FrameSetup& in) const;
  StepTargets RunMotion(const FieldFrame& frame);
  StepTargets RunFlowGradient(const FieldFrame& frame);
  StepTargets RunPhysics(const FieldFrame& frame);
  bool InertiaLowPassRuns(const FrameContext& fx, const FrameSetup& in) const;
  StepTargets RunInertiaLowPass(const FieldFrame& frame);
  // Whether this frame writes the inertia bound the main program skips its taps by.
  bool InertiaBoundRuns(const FrameContext& fx, const FrameSetup& in) const;
  StepTargets RunInertiaBound(const FieldFrame& frame);

  bool ChooseScaledTarget(Size scaled, ffglex::PreparationBudget& budget);
  void RunMainPass(const FrameContext& fx, const FrameSetup& in, const ffglex::FFGLFBO* target);
  // Writes this frame's tile kinds for a main pass over `view` pixels, in a frame whose looks
  // leave `idle` switches idle, and returns the kinds a tile can have (bit k for the kind of
  // bits k); none when neither the slopes nor the inertia bound are read, or the tiles cannot be
  // made (the main pass then draws one quad with the frame's complete program).
  std::bitset<kMainVariantCount> RunMainTiles(const FrameContext& fx, Size view, MainSwitches idle,
                                              bool bound);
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
  MainTilePass mainTilePass_;
  StabilisePass stabilisePass_;
  ffglex::FFGLShader copyProgram_;  // compiled with the others; a failure only keeps frames at full scale
  bool copyFailed_ = false;
  bool copyDrawn_ = false;

  FieldTargets fields_;
  PingPong stabilised_;
  Size stabSize_;
  FailedSize stabFailed_;
  bool stabActive_ = false;
  FrameInterval interval_;
  CacheRef scaledTarget_;
  CompositingStage& compositing_;
  PerfLog perf_;
  bool motionField_ = false;
  bool genericInertia_ = false;
  bool boundWritten_ = false;  // this frame's inertia bound was written for the main pass
  StepObserver* observer_ = nullptr;
};

}  // namespace kiv
