#include "pipeline/FramePipeline.h"

#include <algorithm>
#include <optional>

#include "ffgl/ScopedBindings.h"
#include "ffgl/TextureChecks.h"
#include "pipeline/FieldMath.h"
#include "shaders/MainSwitches.h"
#include "shaders/PassVertexShader.h"

namespace kiv {

namespace {
// The main pass's texture units, one per framework sampler. The numbers are fixed so that an
// effect's own samplers (bound in SetMainUniforms) know which units are theirs: 2, 4 and 6-13.
constexpr GLuint kInputUnit = 0;          // the frame's input: unit 0, where every pass keeps its source
constexpr GLuint kMaskUnit = 1;           // the mask field, which every main program reads
constexpr GLuint kMotionUnit = 3;         // the motion field, bound only for an effect that keeps one
constexpr GLuint kBodyUnit = 5;           // the body field (velocity and inertial displacement)
constexpr GLuint kInertiaBoundUnit = 14;  // the inertia inputs at the top, beside each other
constexpr GLuint kInertiaUnit = 15;       // the last of the 16 units GL 4.1 guarantees a fragment shader
constexpr GLuint kTileKindUnit = 16;      // read by the vertex stage only, past the fragment units
// The unit the hooks and the draw run with active: the mask's, as effects have always seen it.
constexpr GLuint kDrawActiveUnit = kMaskUnit;
}  // namespace

FramePipeline::FramePipeline(CompositingStage& compositing)
    : compositing_(compositing) {}

bool FramePipeline::Compile(bool motionField, bool genericInertia) {
  motionField_ = motionField;
  genericInertia_ = genericInertia;
  const bool ok = maskPass_.Compile() && blurPass_.Compile() && (!motionField || motionPass_.Compile()) &&
                  flowGradientPass_.Compile() && physicsPass_.Compile() && stabilisePass_.Compile() &&
                  smoothPass_.Compile() && mainTilePass_.Compile() &&
                  (!genericInertia || (inertiaPass_.Compile() && boundPass_.Compile()));
  // Without the copy, frames stay at full scale.
  copyFailed_ = ok && !copyProgram_.Compile(kPassVertexShader, kCopyFragment);
  return ok;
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
  mainTilePass_.Release();
  stabilisePass_.Release();
  copyProgram_.FreeGLResources();
  copyFailed_ = false;
  copyDrawn_ = false;
  fields_.Release();
  stabilised_.Release();
  stabSize_ = {};
  stabFailed_.Forget();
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
  Observed(kStabiliseStage, [&] { return RunStabilisationStage(fx, setup); });
  Observed(kFieldStage, [&] { return RunFieldStage(fx, setup); });
  Observed(kOutputStage, [&] { return RunOutputStage(fx, setup); });
  CollectPassTimes(this);
  perf_.EndPerfFrame(setup.hostViewport[2], setup.hostViewport[3], setup.scale);
  return FF_SUCCESS;
}

template <typename Run>
void FramePipeline::Observed(const char* name, Run&& run) {
  if (observer_) observer_->StepBegins(name);
  const StepTargets written = run();
  if (observer_) observer_->StepEnded(name, written);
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
  const GLint* hostViewport = ffglex::KnownFrameBindings()->viewport;  // Render opened the record
  std::copy(hostViewport, hostViewport + 4, in.hostViewport);
  perf_.BeginPerfFrame();
  in.scale = RenderScale(fx.params.renderScale, in.hostViewport[2], in.hostViewport[3]);
  in.scaled = ScaledSize(in.hostViewport[2], in.hostViewport[3], in.scale);
  in.prefilter = InertiaPrefilterActive(genericInertia_, in.scaled);
  // The main is given the scaled size when it draws into a target, the host's otherwise.
  in.mainAspectYX = std::max(float(in.scaled.height) / float(std::max(1, in.scaled.width)),
                             float(sdk.height) / float(std::max(1u, sdk.width)));
  return true;
}

StepTargets FramePipeline::RunStabilisationStage(const FrameContext& fx, FrameSetup& in) {
  BeginPassBucket(kStab);
  in.input = StabiliseInput(fx, *in.hostInput, in.scaled, in.scale);
  if (in.input == in.hostInput->Handle) return {};
  return {{&stabilised_.Current()}, 1};
}

StepTargets FramePipeline::RunFieldStage(const FrameContext& fx, const FrameSetup& in) {
  BeginPassBucket(kFields);
  RunFields(fx, in);  // every field pass restores the host viewport it found
  fx.hooks.FieldsWritten(CurrentFields());
  return {};
}

FieldView FramePipeline::CurrentFields() const {
  FieldView view;
  view.size = fields_.Allocated();
  view.mask = &fields_.MaskField().Current();
  view.motion = &fields_.MotionField().Current();
  return view;
}

StepTargets FramePipeline::RunOutputStage(const FrameContext& fx, const FrameSetup& in) {
  BeginPassBucket(kHist);
  BeginPassBucket(kPre);
  BeginPassBucket(kState);

  BeginPassBucket(kMain);
  const bool toFxTarget =
      compositing_.Prepare(fx.params, in.scaled, {in.hostViewport[2], in.hostViewport[3]}, fx.budget);
  const bool toScaledTarget = !toFxTarget && in.scale < 0.999f && ChooseScaledTarget(in.scaled, fx.budget);
  RunMainPass(fx, in,
              toFxTarget       ? compositing_.Target()
              : toScaledTarget ? scaledTarget_.Target()
                               : nullptr);

  BeginPassBucket(kBlit);
  if (toScaledTarget) Blit(fx, in);

  BeginPassBucket(kDebris);
  if (toFxTarget) RunCompositing(fx, in);
  return {};
}

GLuint FramePipeline::StabiliseInput(const FrameContext& fx, const FFGLTextureStruct& input, Size scaled,
                                     float scale) {
  const float edgeSmooth = fx.params.edgeSmooth;
  const bool wanted = fx.params.scope >= 0.5f && edgeSmooth > 0.001f;
  if (!wanted) {
    stabActive_ = false;
    return input.Handle;
  }
  if (!stabActive_) stabilised_.RestartWarmUp();
  stabActive_ = true;

  Size size{std::max(1, int(input.HardwareWidth)), std::max(1, int(input.HardwareHeight))};
  if (scale < 0.999f) size = {std::min(size.width, scaled.width), std::min(size.height, scaled.height)};
  if (size != stabSize_ || !stabilised_.Half(0).Exists()) {
    stabilised_.Release();
    stabSize_ = {};
    const bool made = stabFailed_.Try(size, [&] {
      if (stabilised_.Half(0).Create(size.width, size.height, GL_RGBA8) &&
          stabilised_.Half(1).Create(size.width, size.height, GL_RGBA8))
        return true;
      stabilised_.Release();
      return false;
    });
    if (!made) return input.Handle;
    stabSize_ = size;
    stabilised_.RestartWarmUp();
  }

  StabiliseInputs s;
  s.inputTexture = input.Handle;
  s.previous = stabilised_.Current().GetTextureID();
  s.amin = StabilisationAmin(edgeSmooth, interval_.Dt());
  s.warm = stabilised_.Warm();
  stabilisePass_.Run(s, stabilised_.Other(), fx.quad);
  stabilised_.Flip();
  return stabilised_.Current().GetTextureID();
}

const FramePipeline::FieldStep FramePipeline::kFieldSteps[] = {
    {"mask", nullptr, &FramePipeline::RunMask},
    {"blur h", nullptr, &FramePipeline::RunHorizontalBlur},
    {"blur v", nullptr, &FramePipeline::RunVerticalBlur},
    {"smooth", nullptr, &FramePipeline::RunSmooth},
    {"motion", &FramePipeline::MotionRuns, &FramePipeline::RunMotion},
    {"flow gradient", nullptr, &FramePipeline::RunFlowGradient},
    {"physics", nullptr, &FramePipeline::RunPhysics},
    {"inertia low-pass", &FramePipeline::InertiaLowPassRuns, &FramePipeline::RunInertiaLowPass},
    {"inertia bound", &FramePipeline::InertiaBoundRuns, &FramePipeline::RunInertiaBound},
};

std::vector<const char*> FramePipeline::FieldStepNames() {
  std::vector<const char*> names;
  for (const FieldStep& step : kFieldSteps) names.push_back(step.name);
  return names;
}

void FramePipeline::RunFields(const FrameContext& fx, const FrameSetup& in) {
  boundWritten_ = false;
  // The passes ahead of the physics blend with the previous interval; the new one is measured
  // here, once, for the physics and after.
  const float previousDt = interval_.Dt();
  const FieldFrame frame{fx, in, previousDt, interval_.Next(fx.hostTime)};
  for (const FieldStep& step : kFieldSteps)
    if (!step.runs || (this->*step.runs)(fx, in))
      Observed(step.name, [&] { return (this->*step.run)(frame); });
}

StepTargets FramePipeline::RunMask(const FieldFrame& f) {
  MaskInputs mask;
  mask.inputTexture = f.in.input;
  mask.maxUV = f.in.maxUV;
  mask.fieldTexel = f.in.fieldTexel;
  mask.maskMode = MaskMode(float(f.fx.params.maskSource), f.fx.params.scope);
  mask.lumaKey = f.fx.params.lumaKey;
  maskPass_.Run(mask, fields_.RawMask(), f.fx.quad);
  return {{&fields_.RawMask()}, 1};
}

StepTargets FramePipeline::RunBlur(const FieldFrame& f, int passIndex, const ffglex::FFGLFBO& source,
                                   const ffglex::FFGLFBO& target) {
  BlurInputs blur;
  blur.fieldTexel = f.in.fieldTexel;
  blur.source = source.GetTextureID();
  blur.passIndex = passIndex;
  blurPass_.Run(blur, target, f.fx.quad);
  return {{&target}, 1};
}

StepTargets FramePipeline::RunHorizontalBlur(const FieldFrame& f) {
  return RunBlur(f, 0, fields_.RawMask(), fields_.BlurScratch());
}

StepTargets FramePipeline::RunVerticalBlur(const FieldFrame& f) {
  return RunBlur(f, 1, fields_.BlurScratch(), fields_.RawMask());
}

StepTargets FramePipeline::RunSmooth(const FieldFrame& f) {
  PingPong& maskField = fields_.MaskField();
  FieldSmoothInputs smooth;
  smooth.current = fields_.RawMask().GetTextureID();
  smooth.previous = maskField.Current().GetTextureID();
  smooth.amin = SmoothingAmin(f.fx.params.edgeSmooth, f.previousDt);
  smooth.warm = maskField.Warm();
  smoothPass_.Run(smooth, maskField.Other(), f.fx.quad);
  maskField.Flip();
  return {{&maskField.Current()}, 1};
}

bool FramePipeline::MotionRuns(const FrameContext&, const FrameSetup&) const { return motionField_; }

StepTargets FramePipeline::RunMotion(const FieldFrame& f) {
  PingPong& motionField = fields_.MotionField();
  MotionInputs motion;
  motion.inputTexture = f.in.input;
  motion.previous = motionField.Current().GetTextureID();
  motion.maxUV = f.in.maxUV;
  motion.fieldTexel = f.in.fieldTexel;
  motion.sens = f.fx.params.motionSens;
  motion.decay = MotionDecayFactor(f.fx.params.motionDecay, f.previousDt);
  motion.warm = motionField.Warm();
  motionPass_.Run(motion, motionField.Other(), f.fx.quad);
  motionField.Flip();
  return {{&motionField.Current()}, 1};
}

StepTargets FramePipeline::RunFlowGradient(const FieldFrame& f) {
  FlowGradientInputs gradient;
  gradient.maskField = fields_.MaskField().Current().GetTextureID();
  gradient.springField = fields_.Physics().Current(FieldTargets::kSpring).GetTextureID();
  flowGradientPass_.Run(gradient, fields_.FlowGradient(), f.fx.quad);
  return {{&fields_.FlowGradient()}, 1};
}

StepTargets FramePipeline::RunPhysics(const FieldFrame& f) {
  PingPongSet<2>& physics = fields_.Physics();
  PhysicsInputs phys;
  phys.maskField = fields_.MaskField().Current().GetTextureID();
  phys.bodyField = physics.Current(FieldTargets::kBody).GetTextureID();
  phys.springField = physics.Current(FieldTargets::kSpring).GetTextureID();
  phys.flowGradient = fields_.FlowGradient().GetTextureID();
  phys.fieldTexel = f.in.fieldTexel;
  phys.dt = f.dt;
  phys.warm = physics.Warm();
  phys.inertia = f.fx.params.inertia;
  physicsPass_.Run(phys, fields_.PhysicsOther(), f.fx.quad);
  physics.Flip();
  return {{&physics.Current(FieldTargets::kSpring), &physics.Current(FieldTargets::kBody)}, 2};
}

bool FramePipeline::InertiaLowPassRuns(const FrameContext& fx, const FrameSetup& in) const {
  return in.prefilter && fx.params.inertia > 0.f && fields_.Inertia().Exists();
}

StepTargets FramePipeline::RunInertiaLowPass(const FieldFrame& f) {
  InertiaLowPassInputs low;
  low.bodyField = fields_.Physics().Current(FieldTargets::kBody).GetTextureID();
  low.aspYX = float(f.in.hostViewport[3]) / float(std::max(1, f.in.hostViewport[2]));
  inertiaPass_.Run(low, fields_.Inertia(), f.fx.quad);
  return {{&fields_.Inertia()}, 1};
}

bool FramePipeline::InertiaBoundRuns(const FrameContext& fx, const FrameSetup& in) const {
  return !fx.firstFrame && !in.prefilter && fx.params.inertia > 0.f && boundPass_.IsReady() &&
         fields_.InertiaBound().Exists();
}

StepTargets FramePipeline::RunInertiaBound(const FieldFrame& f) {
  InertiaBoundInputs bound;
  bound.bodyField = fields_.Physics().Current(FieldTargets::kBody).GetTextureID();
  bound.reach = TapBlockReach(fields_.Allocated(), f.in.mainAspectYX);
  boundWritten_ = boundPass_.Run(bound, fields_.InertiaBound(), f.fx.quad, &f.fx.budget);
  return {{&fields_.InertiaBound()}, 1};
}

bool FramePipeline::ChooseScaledTarget(Size scaled, ffglex::PreparationBudget& budget) {
  // Until the copy has drawn once (its code may be generated then), the frame stays at full scale.
  if (!copyProgram_.IsReady() || (!copyDrawn_ && !budget.TakeFirstDraw()) ||
      !AcquireCached(scaledTarget_, scaled.width, scaled.height))
    return false;
  copyDrawn_ = true;
  return true;
}

std::bitset<kMainVariantCount> FramePipeline::RunMainTiles(const FrameContext& fx, Size view,
                                                           MainSwitches idle, bool bound) {
  const bool slopesRead = !idle.Has(MainSwitch::kSlopes);
  if (fx.firstFrame || (!slopesRead && !bound) || !mainTilePass_.IsReady() || view.width <= 0 || view.height <= 0)
    return {};
  MainTileInputs tiles;
  tiles.view = view;
  tiles.maskField = fields_.MaskField().Current().GetTextureID();
  tiles.studio3D = fx.params.studio3D;
  tiles.flatWanted = slopesRead;
  tiles.field = fields_.Allocated();
  if (bound) {
    tiles.inertiaBound = fields_.InertiaBound().GetTextureID();
    tiles.quietBelow = kQuietBelow;
  }
  if (!mainTilePass_.Run(tiles, fx.quad, &fx.budget)) return {};
  std::bitset<kMainVariantCount> kinds;
  for (size_t kind = 0; kind < kinds.size(); ++kind)
    kinds[kind] = TileKindMayBeWritten(MainSwitches::FromBits(unsigned(kind)), idle, bound);
  return kinds;
}

void FramePipeline::RunMainPass(const FrameContext& fx, const FrameSetup& in, const ffglex::FFGLFBO* target) {
  const Size view = target ? Size{target->Width(), target->Height()} : Size{in.hostViewport[2], in.hostViewport[3]};
  const bool bound = boundWritten_;  // only with the generic inertia, below 4 MP
  const std::bitset<kMainVariantCount> kinds = RunMainTiles(fx, view, Idle(fx.params.looks), bound);
  const bool tiled = kinds.any();
  // Made here, before the units below are bound: making a texture binds it.
  const bool tilesBound = view.width > 0 && view.height > 0 && mainTilePass_.FitKinds(view);

  std::optional<ffglex::ScopedFBOBinding> bindTarget;
  std::optional<ffglex::ScopedViewport> targetViewport;
  std::optional<ffglex::ScopedScissorTest> hostScissor;
  if (target) {
    bindTarget.emplace(target->GetGLID());
    targetViewport.emplace(0, 0, target->Width(), target->Height());
    target->Clear();
  } else {
    hostScissor.emplace(ffglex::HostScissorTest());  // straight into the host's framebuffer, with the host's state
  }

  std::optional<ffglex::ScopedUnitTexture> inputUnit, maskUnit, motionUnit, bodyUnit, inertiaUnit, boundUnit, tileUnit;
  inputUnit.emplace(kInputUnit, in.input);
  maskUnit.emplace(kMaskUnit, fields_.MaskField().Current().GetTextureID());
  if (motionField_) motionUnit.emplace(kMotionUnit, fields_.MotionField().Current().GetTextureID());
  bodyUnit.emplace(kBodyUnit, fields_.Physics().Current(FieldTargets::kBody).GetTextureID());
  if (genericInertia_ && in.prefilter) inertiaUnit.emplace(kInertiaUnit, fields_.Inertia().GetTextureID());
  // The bound and the tile kinds are bound (and their samplers set) whether this frame reads them
  // or not: a driver that generates a program's code for the textures bound at a draw (llvmpipe)
  // then generates the main programs' once, not again when the first frame's lean draw is
  // followed by tiles.
  const bool boundBound = genericInertia_ && !in.prefilter && fields_.InertiaBound().Exists();
  if (boundBound) boundUnit.emplace(kInertiaBoundUnit, fields_.InertiaBound().GetTextureID());
  if (tilesBound) tileUnit.emplace(kTileKindUnit, mainTilePass_.Kinds().GetTextureID());
  const float beatClock = fx.hooks.AdvanceBeatClock();

  // With tiles, each kind of tile is drawn by the program built for it, every tile by one.
  const auto draw = [&](MainSwitches kind, bool last) {
    ffglex::FFGLShader& main =
        fx.hooks.MainProgram(fx.params.looks.Without(kind).With(MainSwitch::kInertiaFilter, !in.prefilter));
    ffglex::ScopedShaderBinding program(main.GetGLID());
    main.Set("inputTexture", int(kInputUnit));
    main.Set("maskField", int(kMaskUnit));
    if (motionField_) main.Set("motionField", int(kMotionUnit));
    main.Set("physField", int(kBodyUnit));
    main.Set("maxUV", in.maxUV.x, in.maxUV.y);
    main.Set("fieldTexel", in.fieldTexel.x, in.fieldTexel.y);
    if (target) main.Set("resolution", float(target->Width()), float(target->Height()));
    main.Set("beatClock", beatClock);
    if (genericInertia_) {
      if (in.prefilter) main.Set("inertiaField", int(kInertiaUnit));
      main.Set("fxInertiaPre", in.prefilter ? 1.f : 0.f);
      // The per-pixel filter's program: without a bound this frame no block is quiet.
      if (!in.prefilter) {
        if (boundBound) main.Set("inertiaBound", int(kInertiaBoundUnit));
        main.Set("fxInertiaQuiet", bound ? kQuietBelow : -1.f);
      }
    }
    main.Set("fxTileSide", tiled ? float(kMainTileSide) : 0.f);
    if (tilesBound) main.Set("fxTileKind", int(kTileKindUnit));
    if (tiled) {
      main.Set("fxTileView", float(view.width), float(view.height));
      main.Set("fxTileColumns", mainTilePass_.Kinds().Width());
      main.Set("fxTileDrawn", float(kind.Bits()));
    }
    const ffglex::ScopedActiveUnit drawUnit(kDrawActiveUnit);
    fx.hooks.BeforeMainDraw();
    if (tiled)
      fx.quad.DrawInstances(mainTilePass_.Kinds().Width() * mainTilePass_.Kinds().Height());
    else
      fx.quad.Draw();
    if (last) fx.hooks.AfterMainDraw();
  };
  if (!tiled) return draw({}, true);
  // A kind before every kind that does without less: the last draw has the frame's fullest program.
  size_t fullest = 0;
  while (!kinds[fullest]) ++fullest;
  for (size_t kind = kinds.size(); kind-- > fullest;)
    if (kinds[kind]) draw(MainSwitches::FromBits(unsigned(kind)), kind == fullest);
}

void FramePipeline::RunCompositing(const FrameContext& fx, const FrameSetup& in) {
  CompositeFrame frame;
  frame.physics = fields_.Physics().Current(FieldTargets::kBody).GetTextureID();
  frame.mask = fields_.MaskField().Current().GetTextureID();
  frame.motionField = motionField_;
  frame.motion = motionField_ ? fields_.MotionField().Current().GetTextureID() : 0;
  frame.dt = interval_.Dt();
  // Every scoped binding has unwound: the bound framebuffer is the one Render was entered with.
  frame.framebuffer = GLuint(ffglex::KnownFrameBindings()->drawFramebuffer);
  std::copy(in.hostViewport, in.hostViewport + 4, frame.viewport);
  compositing_.Run(fx.params, frame, fx.quad);
}

void FramePipeline::Blit(const FrameContext& fx, const FrameSetup& in) {
  const ffglex::ScopedViewport hostViewport(in.hostViewport[0], in.hostViewport[1], in.hostViewport[2],
                                            in.hostViewport[3]);
  const ffglex::ScopedScissorTest hostScissor(ffglex::HostScissorTest());
  ffglex::ScopedShaderBinding program(copyProgram_.GetGLID());
  ffglex::ScopedUnitTexture source(0, scaledTarget_.Target()->GetTextureID());
  copyProgram_.Set("src", 0);
  fx.quad.Draw();
}

}  // namespace kiv
