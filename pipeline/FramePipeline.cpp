#include "pipeline/FramePipeline.h"

#include <algorithm>
#include <optional>

#include "ffgl/ScopedBindings.h"
#include "ffgl/TextureChecks.h"
#include "pipeline/FieldMath.h"
#include "pipeline/FieldVertexShader.h"

namespace kiv {

namespace {
// Texture units of the main pass beyond the two scoped ones (0 input, 1 mask field).
constexpr GLuint kMotionUnit = 3;
constexpr GLuint kPhysicsUnit = 5;
constexpr GLuint kInertiaBoundUnit = 14;
constexpr GLuint kInertiaUnit = 15;
}  // namespace

FramePipeline::FramePipeline(CompositingStage& compositing)
    : copyFragmentText_(kCopyFragment), compositing_(compositing) {}

bool FramePipeline::Compile(bool motionField, bool genericInertia) {
  motionField_ = motionField;
  genericInertia_ = genericInertia;
  return maskPass_.Compile() && blurPass_.Compile() && (!motionField || motionPass_.Compile()) &&
         flowGradientPass_.Compile() && physicsPass_.Compile() && stabilisePass_.Compile() &&
         smoothPass_.Compile() && (!genericInertia || (inertiaPass_.Compile() && boundPass_.Compile()));
}

void FramePipeline::Release() {
  maskPass_.Release();
  blurPass_.Release();
  smoothPass_.Release();
  motionPass_.Release();
  flowGradientPass_.Release();
  physicsPass_.Release();
  inertiaPass_.Release();
  boundPass_.Release();
  stabilisePass_.Release();
  copyProgram_.FreeGLResources();
  copyFailed_ = false;
  fields_.Release();
  stabilised_.Release();
  stabSize_ = {};
  stabActive_ = false;
  ReleaseCached(scaledTarget_);
  compositing_.Release();
  perf_.Release();
  ReleasePassTimes(this);
}

FFResult FramePipeline::Render(const FrameContext& fx, ProcessOpenGLStruct* frame) {
  const ffglex::ScopedFrameBindings known;  // one query of the host's bindings per frame
  const ffglex::ScopedScissorTest offscreen(false);  // the host's box is for its own drawing
  FrameSetup setup;
  if (!BeginFrame(fx, frame, setup)) return FF_FAIL;
  RunStabilisationStage(fx, setup);
  RunFieldStage(fx, setup);
  RunOutputStage(fx, setup);
  CollectPassTimes(this);
  perf_.EndPerfFrame(setup.hostViewport[2], setup.hostViewport[3], setup.scale);
  return FF_SUCCESS;
}

bool FramePipeline::BeginFrame(const FrameContext& fx, ProcessOpenGLStruct* frame, FrameSetup& in) {
  const FFGLTextureStruct* input =
      frame->numInputTextures > 0 && frame->inputTextures ? frame->inputTextures[0] : nullptr;
  // Only a live 2D texture of a size the GL can hold can be sampled; anything else would leave
  // GL errors for the host, and an oversized target can abort the driver.
  if (!input || !ffglex::TextureSizeFits(input->HardwareWidth, input->HardwareHeight) ||
      !ffglex::IsLive2DTexture(input->Handle))
    return false;

  const FFGLViewportStruct& sdk = fx.viewport;
  const int64_t fieldHeight = FieldHeight(sdk.width, sdk.height);
  if (!FieldTargets::Fits(fieldHeight) ||
      !fields_.Allocate(int(fieldHeight), motionField_, genericInertia_, interval_))
    return false;

  in.hostInput = input;
  in.input = input->Handle;
  in.maxUV = {float(input->Width) / float(input->HardwareWidth),
              float(input->Height) / float(input->HardwareHeight)};
  in.fieldTexel = {kFieldTexelX, 1.f / float(fieldHeight)};
  if (const ffglex::FrameBindings* known = ffglex::KnownFrameBindings())
    std::copy(known->viewport, known->viewport + 4, in.hostViewport);
  else
    glGetIntegerv(GL_VIEWPORT, in.hostViewport);
  perf_.BeginPerfFrame();
  in.scale = RenderScale(fx.params.renderScale, in.hostViewport[2], in.hostViewport[3]);
  in.scaled = ScaledSize(in.hostViewport[2], in.hostViewport[3], in.scale);
  in.prefilter = InertiaPrefilterActive(genericInertia_, in.scaled);
  // The main is given the scaled size when it draws into a target, the host's otherwise.
  in.mainAspectYX = std::max(float(in.scaled.height) / float(std::max(1, in.scaled.width)),
                             float(sdk.height) / float(std::max(1u, sdk.width)));
  return true;
}

void FramePipeline::RunStabilisationStage(const FrameContext& fx, FrameSetup& in) {
  BeginPassBucket(kStab);
  in.input = StabiliseInput(fx, *in.hostInput, in.scaled, in.scale);
}

void FramePipeline::RunFieldStage(const FrameContext& fx, const FrameSetup& in) {
  BeginPassBucket(kFields);
  RunFields(fx, in);
  glViewport(in.hostViewport[0], in.hostViewport[1], in.hostViewport[2], in.hostViewport[3]);
  fx.hooks.FieldsWritten(CurrentFields());
}

FieldView FramePipeline::CurrentFields() const {
  FieldView view;
  view.size = fields_.Allocated();
  view.mask = &fields_.maskField.Current();
  view.motion = &fields_.motionField.Current();
  return view;
}

void FramePipeline::RunOutputStage(const FrameContext& fx, const FrameSetup& in) {
  BeginPassBucket(kHist);
  BeginPassBucket(kPre);
  BeginPassBucket(kState);

  BeginPassBucket(kMain);
  const bool toFxTarget = compositing_.Prepare(fx.params, in.scaled);
  const bool toScaledTarget = !toFxTarget && in.scale < 0.999f && ChooseScaledTarget(in.scaled);
  RunMainPass(fx, in,
              toFxTarget       ? compositing_.Target()
              : toScaledTarget ? scaledTarget_.Target()
                               : nullptr);

  BeginPassBucket(kBlit);
  if (toScaledTarget) Blit(fx, in);

  BeginPassBucket(kDebris);
  if (toFxTarget) RunCompositing(fx, in);
}

GLuint FramePipeline::StabiliseInput(const FrameContext& fx, const FFGLTextureStruct& input, Size scaled,
                                     float scale) {
  const float edgeSmooth = fx.params.edgeSmooth;
  const bool wanted = fx.params.scope >= 0.5f && edgeSmooth > 0.001f;
  if (!wanted) {
    stabActive_ = false;
    return input.Handle;
  }
  if (!stabActive_) stabilised_.warm.Restart();
  stabActive_ = true;

  Size size{std::max(1, int(input.HardwareWidth)), std::max(1, int(input.HardwareHeight))};
  if (scale < 0.999f) size = {std::min(size.width, scaled.width), std::min(size.height, scaled.height)};
  if (size != stabSize_ || !stabilised_.Half(0).Exists()) {
    stabilised_.Release();
    stabSize_ = {};
    if (!stabilised_.Half(0).Create(size.width, size.height, GL_RGBA8) ||
        !stabilised_.Half(1).Create(size.width, size.height, GL_RGBA8)) {
      stabilised_.Release();  // try again next frame
      return input.Handle;
    }
    stabSize_ = size;
    stabilised_.warm.Restart();
  }

  StabiliseInputs s;
  s.inputTexture = input.Handle;
  s.previous = stabilised_.Current().GetTextureID();
  s.amin = StabilisationAmin(edgeSmooth, interval_.Dt());
  s.warm = stabilised_.warm.Warm();
  stabilisePass_.Run(s, stabilised_.Other(), fx.quad);
  stabilised_.Flip();
  stabilised_.warm.Step();
  return stabilised_.Current().GetTextureID();
}

void FramePipeline::RunFields(const FrameContext& fx, const FrameSetup& in) {
  const ffglex::FFGLScreenQuad& quad = fx.quad;
  const float previousDt = interval_.Dt();  // the new interval is measured just before the physics

  MaskInputs mask;
  mask.inputTexture = in.input;
  mask.maxUV = in.maxUV;
  mask.fieldTexel = in.fieldTexel;
  mask.maskMode = MaskMode(float(fx.params.maskSource), fx.params.scope);
  mask.lumaKey = fx.params.lumaKey;
  maskPass_.Run(mask, fields_.rawMask, quad);

  BlurInputs blur;
  blur.fieldTexel = in.fieldTexel;
  blur.source = fields_.rawMask.GetTextureID();
  blur.passIndex = 0;
  blurPass_.Run(blur, fields_.blurScratch, quad);
  blur.source = fields_.blurScratch.GetTextureID();
  blur.passIndex = 1;
  blurPass_.Run(blur, fields_.rawMask, quad);

  PingPong& maskField = fields_.maskField;
  FieldSmoothInputs smooth;
  smooth.current = fields_.rawMask.GetTextureID();
  smooth.previous = maskField.Current().GetTextureID();
  smooth.amin = SmoothingAmin(fx.params.edgeSmooth, previousDt);
  smooth.warm = maskField.warm.Warm();
  smoothPass_.Run(smooth, maskField.Other(), quad);
  maskField.Flip();
  maskField.warm.Step();

  if (motionField_) {
    PingPong& motionField = fields_.motionField;
    MotionInputs motion;
    motion.inputTexture = in.input;
    motion.previous = motionField.Current().GetTextureID();
    motion.maxUV = in.maxUV;
    motion.fieldTexel = in.fieldTexel;
    motion.sens = fx.params.motionSens;
    motion.decay = MotionDecayFactor(fx.params.motionDecay, previousDt);
    motion.warm = motionField.warm.Warm();
    motionPass_.Run(motion, motionField.Other(), quad);
    motionField.Flip();
    motionField.warm.Step();
  }

  const float dt = interval_.Next(fx.hostTime);

  PingPongSet<2>& physics = fields_.physics;
  FlowGradientInputs gradient;
  gradient.maskField = maskField.Current().GetTextureID();
  gradient.springField = physics.Current(FieldTargets::kSpring).GetTextureID();
  flowGradientPass_.Run(gradient, fields_.flowGradient, quad);

  PhysicsInputs phys;
  phys.maskField = gradient.maskField;
  phys.bodyField = physics.Current(FieldTargets::kBody).GetTextureID();
  phys.springField = gradient.springField;
  phys.flowGradient = fields_.flowGradient.GetTextureID();
  phys.fieldTexel = in.fieldTexel;
  phys.dt = dt;
  phys.warm = physics.warm.Warm();
  phys.inertia = fx.params.inertia;
  physicsPass_.Run(phys, fields_.PhysicsOther(), quad);
  physics.Flip();
  physics.warm.Step();

  if (in.prefilter && phys.inertia > 0.f && fields_.inertia.Exists()) {
    InertiaLowPassInputs low;
    low.bodyField = physics.Current(FieldTargets::kBody).GetTextureID();
    low.aspYX = float(in.hostViewport[3]) / float(std::max(1, in.hostViewport[2]));
    inertiaPass_.Run(low, fields_.inertia, quad);
  }
  if (InertiaBoundRuns(fx, in)) {
    InertiaBoundInputs bound;
    bound.bodyField = physics.Current(FieldTargets::kBody).GetTextureID();
    bound.reach = TapBlockReach(fields_.Allocated(), in.mainAspectYX);
    boundPass_.Run(bound, fields_.inertiaBound, fields_.inertiaBoundScratch, quad);
  }
}

bool FramePipeline::InertiaBoundRuns(const FrameContext& fx, const FrameSetup& in) const {
  return inertiaSkip_ && !in.prefilter && fx.params.inertia > 0.f && boundPass_.IsReady() &&
         fields_.inertiaBound.Exists();
}

bool FramePipeline::ChooseScaledTarget(Size scaled) {
  if (!copyProgram_.IsReady() && !copyFailed_)
    copyFailed_ = !copyProgram_.Compile(kFieldVertexShader, copyFragmentText_);
  return copyProgram_.IsReady() && AcquireCached(scaledTarget_, scaled.width, scaled.height);
}

void FramePipeline::RunMainPass(const FrameContext& fx, const FrameSetup& in, const ffglex::FFGLFBO* target) {
  std::optional<ffglex::ScopedFBOBinding> bindTarget;
  std::optional<ffglex::ScopedViewport> targetViewport;
  std::optional<ffglex::ScopedScissorTest> hostScissor;
  if (target) {
    bindTarget.emplace(target->GetGLID());
    targetViewport.emplace(0, 0, target->Width(), target->Height());
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT);
  } else {
    hostScissor.emplace(ffglex::HostScissorTest());  // straight into the host's framebuffer, with the host's state
  }

  ffglex::FFGLShader& main = fx.hooks.MainProgram(fx.params, in.prefilter);
  ffglex::ScopedShaderBinding program(main.GetGLID());
  ffglex::ScopedUnitTexture inputUnit(0, in.input);
  main.Set("inputTexture", 0);
  main.Set("maxUV", in.maxUV.x, in.maxUV.y);
  main.Set("fieldTexel", in.fieldTexel.x, in.fieldTexel.y);
  if (target) main.Set("resolution", float(target->Width()), float(target->Height()));
  ffglex::ScopedUnitTexture maskUnit(1, fields_.maskField.Current().GetTextureID());
  main.Set("maskField", 1);
  main.Set("beatClock", fx.hooks.AdvanceBeatClock());

  // The units past the first pair, each unbound after the draw like the pair.
  std::optional<ffglex::ScopedUnitTexture> moreUnits[4];
  int moreCount = 0;
  const auto bindUnit = [&](GLuint unit, GLuint texture, const char* sampler) {
    moreUnits[moreCount++].emplace(unit, texture);
    main.Set(sampler, int(unit));
  };
  if (motionField_) bindUnit(kMotionUnit, fields_.motionField.Current().GetTextureID(), "motionField");
  bindUnit(kPhysicsUnit, fields_.physics.Current(FieldTargets::kBody).GetTextureID(), "physField");
  if (genericInertia_) {
    if (in.prefilter) bindUnit(kInertiaUnit, fields_.inertia.GetTextureID(), "inertiaField");
    main.Set("fxInertiaPre", in.prefilter ? 1.f : 0.f);
    // The per-pixel filter's program: without a bound this frame no block is quiet.
    if (!in.prefilter) {
      const bool bound = InertiaBoundRuns(fx, in);
      if (bound) bindUnit(kInertiaBoundUnit, fields_.inertiaBound.GetTextureID(), "inertiaBound");
      main.Set("fxInertiaQuiet", bound ? kQuietBelow : -1.f);
    }
  }
  glActiveTexture(GL_TEXTURE1);  // the main draw runs with unit 1 active, after the first pair

  fx.hooks.BeforeMainDraw();
  fx.quad.Draw();
  fx.hooks.AfterMainDraw();
}

void FramePipeline::RunCompositing(const FrameContext& fx, const FrameSetup& in) {
  CompositeFrame frame;
  frame.physics = fields_.physics.Current(FieldTargets::kBody).GetTextureID();
  frame.mask = fields_.maskField.Current().GetTextureID();
  frame.motionField = motionField_;
  frame.motion = motionField_ ? fields_.motionField.Current().GetTextureID() : 0;
  frame.dt = interval_.Dt();
  // Every scoped binding has unwound: the bound framebuffer is the one Render was entered with.
  const ffglex::FrameBindings* known = ffglex::KnownFrameBindings();
  GLint entry = 0;
  if (known)
    entry = known->drawFramebuffer;
  else
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &entry);
  frame.framebuffer = GLuint(entry);
  std::copy(in.hostViewport, in.hostViewport + 4, frame.viewport);
  compositing_.Run(fx.params, frame, fx.quad);
}

void FramePipeline::Blit(const FrameContext& fx, const FrameSetup& in) {
  glViewport(in.hostViewport[0], in.hostViewport[1], in.hostViewport[2], in.hostViewport[3]);
  const ffglex::ScopedScissorTest hostScissor(ffglex::HostScissorTest());
  ffglex::ScopedShaderBinding program(copyProgram_.GetGLID());
  ffglex::ScopedUnitTexture source(0, scaledTarget_.Target()->GetTextureID());
  copyProgram_.Set("src", 0);
  fx.quad.Draw();
}

}  // namespace kiv
