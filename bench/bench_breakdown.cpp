// Where a frame's time goes, at three output sizes on the current GL driver. Every figure is a
// multiple of a plain copy pass of the same size (the copy at that output size; field passes
// too), the median of interleaved rounds: each round times every variant once, in turn.
//   stages       the whole frame and each of its stages
//   field passes every field pass on its own, on this frame's input
//   main pass    the output stage with one setting changed from the defaults (ablation)
// Usage: bench_breakdown [rounds, at least 7] [WIDTHxHEIGHT ...; default 1280x720 1920x1080 3840x2160]
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "effects/QORV_Tolmanet.h"
#include "pipeline/FieldMath.h"
#include "pipeline/FrameParameters.h"
#include "pipeline/FramePipeline.h"
#include "pipeline/RenderGeometry.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/HostFrame.h"
#include "tests/support/TestPeer.h"

namespace {

// The framework around an effect body that returns its input: what the body costs is the rest.
class PassThroughBody : public FXBase {
 public:
  PassThroughBody() {
    setup("void main()\n{\n    fragColor = srcPM(i_uv / maxUV);\n}\n", /*make3D=*/1, /*autoMaterial=*/2,
          /*maskPreset=*/0);
  }
};

struct Setting {
  const char* name;
  float value;
};

struct MainVariant {
  const char* label;
  bool passThrough;
  std::vector<Setting> settings;  // changed from the defaults
};

// "No blobs": a threshold above anything the bright-blob source finds in the test picture.
const std::vector<MainVariant> kMainVariants = {
    {"defaults", false, {}},
    {"Studio_3D 1", false, {{"Studio_3D", 1.f}}},
    {"Volume_3D 1", false, {{"Volume_3D", 1.f}}},
    {"Inertia 0", false, {{"Inertia", 0.f}}},
    {"Extra 0", false, {{"Extra", 0.f}}},
    {"no blobs", false, {{"Threshold", 0.98f}}},
    {"Mix 0", false, {{"Mix", 0.f}}},
    {"pass-through body", true, {}},
    {"pass-through, Inertia 0", true, {{"Inertia", 0.f}}},
};

// One instance fed the two alternating pictures, its frames drawn into a host framebuffer.
class Instance {
 public:
  Instance(int w, int h, const std::vector<uint8_t> (&pictures)[2], const MainVariant& variant)
      : pictures_(pictures), host_(w, h, pictures[0], w, h) {
    fx_ = variant.passThrough ? std::unique_ptr<FXBase>(new PassThroughBody) : std::make_unique<QORV_Tolmanet>();
    kivtest::PushDefaults(*fx_);
    for (const Setting& s : variant.settings)
      for (uint32_t i = 0; i < fx_->GetNumParams(); ++i)
        if (fx_->GetParam(i)->GetName() == s.name) fx_->SetFloatParameter(i, s.value);
    ok_ = kivtest::InitGLAt(*fx_, uint32_t(w), uint32_t(h)) == FF_SUCCESS;
  }
  ~Instance() {
    if (ok_) fx_->DeInitGL();
  }

  bool Ok() const { return ok_; }
  FXBase& Fx() { return *fx_; }

  // A whole frame on the next picture, as a host calls it.
  void Frame() {
    host_.SetInput(pictures_[++frame_ % 2]);
    fx_->SetTime(frame_ / 30.0);
    host_.Begin();
    fx_->ProcessOpenGL(host_.Record());
    host_.End();
  }
  // After Frame(): the output stage again on the same fields and uniforms, timed alone.
  double OutputStageMs() {
    kiv::FramePipeline& pipeline = kiv::TestPeer::Pipeline(*fx_);
    const kiv::FrameParameters params = kiv::ReadFrameParameters(*fx_);
    kiv::FramePipeline::FrameSetup setup;
    host_.Begin();
    pipeline.BeginFrame(kiv::TestPeer::Context(*fx_, params), host_.Record(), setup);
    pipeline.RunStabilisationStage(kiv::TestPeer::Context(*fx_, params), setup);
    const double ms =
        kivbench::TimeMs([&] { pipeline.RunOutputStage(kiv::TestPeer::Context(*fx_, params), setup); });
    host_.End();
    return ms;
  }
  // The stages of one frame, each timed alone: stabilise, fields, output.
  void StageMs(double& stabilise, double& fields, double& output) {
    host_.SetInput(pictures_[++frame_ % 2]);
    fx_->SetTime(frame_ / 30.0);
    kiv::FramePipeline& pipeline = kiv::TestPeer::Pipeline(*fx_);
    const kiv::FrameParameters params = kiv::ReadFrameParameters(*fx_);
    // Made per stage, as Render makes it once: it carries the host time of the moment.
    const auto context = [&] { return kiv::TestPeer::Context(*fx_, params); };
    kiv::FramePipeline::FrameSetup setup;
    host_.Begin();
    stabilise = kivbench::TimeMs([&] {
      pipeline.BeginFrame(context(), host_.Record(), setup);
      pipeline.RunStabilisationStage(context(), setup);
    });
    fields = kivbench::TimeMs([&] { pipeline.RunFieldStage(context(), setup); });
    output = kivbench::TimeMs([&] { pipeline.RunOutputStage(context(), setup); });
    host_.End();
  }
  int BlobCount() const {
    const auto* blobs = dynamic_cast<const kiv::BlobFX*>(fx_.get());
    return blobs ? int(blobs->Tracker().Tracks().size()) : 0;
  }

 private:
  const std::vector<uint8_t> (&pictures_)[2];
  kivtest::HostFrame host_;
  std::unique_ptr<FXBase> fx_;
  bool ok_ = false;
  int frame_ = 0;
};

// Every field pass with its own targets at the field size of one output size, fed as the
// frame feeds them.
class FieldPasses {
 public:
  FieldPasses(int w, int h, const std::vector<uint8_t>& picture) {
    input_ = kivtest::MakeByteTexture(w, h, picture.data());
    texel_ = {kiv::kFieldTexelX, 1.f / float(kiv::FieldHeight(uint32_t(w), uint32_t(h)))};
    aspYX_ = float(h) / float(w);
    ok_ = quad_.Initialise() && mask_.Compile() && blur_.Compile() && smooth_.Compile() && motion_.Compile() &&
          gradient_.Compile() && physics_.Compile() && lowPass_.Compile() && bound_.Compile() &&
          fields_.Allocate(int(kiv::FieldHeight(uint32_t(w), uint32_t(h))), true, true, interval_);
  }
  ~FieldPasses() {
    fields_.Release();
    mask_.Release();
    blur_.Release();
    smooth_.Release();
    motion_.Release();
    gradient_.Release();
    physics_.Release();
    lowPass_.Release();
    bound_.Release();
    quad_.Release();
    kivtest::DeleteTexture(input_);
  }

  bool Ok() const { return ok_; }

  struct Pass {
    const char* name;
    std::function<void()> run;
  };
  std::vector<Pass> Passes() {
    return {
        {"mask",
         [this] { mask_.Run({input_, {1.f, 1.f}, texel_, 0.f, 0.12f}, fields_.perFrame.rawMask, quad_); }},
        {"blur h",
         [this] {
           blur_.Run({fields_.perFrame.rawMask.GetTextureID(), texel_, 0}, fields_.perFrame.blurScratch,
                     quad_);
         }},
        {"blur v",
         [this] {
           blur_.Run({fields_.perFrame.blurScratch.GetTextureID(), texel_, 1}, fields_.perFrame.rawMask,
                     quad_);
         }},
        {"smooth",
         [this] {
           smooth_.Run({fields_.perFrame.rawMask.GetTextureID(),
                        fields_.persistent.maskField.Current().GetTextureID(), 0.5f, 1.f},
                       fields_.persistent.maskField.Other(), quad_);
         }},
        {"motion",
         [this] {
           motion_.Run({input_, fields_.persistent.motionField.Current().GetTextureID(), {1.f, 1.f}, texel_,
                        0.6f, 0.9f, 1.f},
                       fields_.persistent.motionField.Other(), quad_);
         }},
        {"flow gradient",
         [this] {
           gradient_.Run({fields_.persistent.maskField.Current().GetTextureID(),
                          fields_.persistent.physics.Current(kiv::FieldTargets::kSpring).GetTextureID()},
                         fields_.perFrame.flowGradient, quad_);
         }},
        {"physics",
         [this] {
           kiv::PhysicsInputs in;
           in.maskField = fields_.persistent.maskField.Current().GetTextureID();
           in.bodyField = fields_.persistent.physics.Current(kiv::FieldTargets::kBody).GetTextureID();
           in.springField = fields_.persistent.physics.Current(kiv::FieldTargets::kSpring).GetTextureID();
           in.flowGradient = fields_.perFrame.flowGradient.GetTextureID();
           in.fieldTexel = texel_;
           in.warm = 1.f;
           physics_.Run(in, fields_.persistent.PhysicsOther(), quad_);
         }},
        {"inertia low-pass",
         [this] {
           lowPass_.Run({fields_.persistent.physics.Current(kiv::FieldTargets::kBody).GetTextureID(), aspYX_},
                        fields_.perFrame.inertia, quad_);
         }},
        {"inertia bound",
         [this] {
           bound_.Run({fields_.persistent.physics.Current(kiv::FieldTargets::kBody).GetTextureID(),
                       kiv::TapBlockReach(fields_.Allocated(), aspYX_)},
                      fields_.perFrame.inertiaBound, fields_.perFrame.inertiaBoundScratch, quad_);
         }},
    };
  }

 private:
  GLuint input_ = 0;
  kiv::UniformVec2 texel_;
  float aspYX_ = 1.f;
  bool ok_ = false;
  ffglex::FFGLScreenQuad quad_;
  kiv::MaskPass mask_;
  kiv::BlurPass blur_;
  kiv::FieldSmoothPass smooth_;
  kiv::MotionPass motion_;
  kiv::FlowGradientPass gradient_;
  kiv::PhysicsPass physics_;
  kiv::InertiaLowPass lowPass_;
  kiv::InertiaBoundPass bound_;
  kiv::FieldTargets fields_;
  kiv::FrameInterval interval_;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_breakdown: %s\n", what.c_str());
  std::exit(1);
}

void Breakdown(int w, int h, int rounds) {
  const std::vector<uint8_t> pictures[2] = {kivbench::MovingPicture(w, h, 0), kivbench::MovingPicture(w, h, 3)};
  kivbench::CopyPass copy(w, h, pictures[0]);
  if (!copy.Ok()) Fail("copy pass set-up failed");
  std::vector<std::unique_ptr<Instance>> variants;
  for (const MainVariant& v : kMainVariants) {
    variants.push_back(std::make_unique<Instance>(w, h, pictures, v));
    if (!variants.back()->Ok()) Fail(std::string("instance failed: ") + v.label);
    for (int i = 0; i < 4; ++i) variants.back()->Frame();  // targets made, blobs tracked
  }
  glFinish();

  // Stages of the default frame, interleaved with the copy.
  Instance& defaults = *variants.front();
  std::vector<double> copyMs, frameMs, stabMs, fieldMs, outMs;
  for (int r = 0; r < rounds; ++r) {
    copyMs.push_back(kivbench::TimeMs([&] { copy.Run(); }));
    frameMs.push_back(kivbench::TimeMs([&] { defaults.Frame(); }));
    double s, f, o;
    defaults.StageMs(s, f, o);
    stabMs.push_back(s);
    fieldMs.push_back(f);
    outMs.push_back(o);
  }
  const double unit = kivbench::Median(copyMs);
  std::printf("%dx%d  copy %.2f ms = 1   (medians of %d interleaved rounds, figures in copies)\n", w, h, unit,
              rounds);
  std::printf("  stages:      frame %6.1f   stabilise %5.2f   fields %5.2f   output (main pass) %6.1f\n",
              kivbench::Median(frameMs) / unit, kivbench::Median(stabMs) / unit, kivbench::Median(fieldMs) / unit,
              kivbench::Median(outMs) / unit);

  // Each field pass alone.
  FieldPasses fields(w, h, pictures[0]);
  if (!fields.Ok()) Fail("field pass set-up failed");
  std::vector<std::function<double()>> fieldSamples;
  const auto passes = fields.Passes();
  for (const auto& p : passes) fieldSamples.push_back([&p] { return kivbench::TimeMs(p.run); });
  fieldSamples.push_back([&] { return kivbench::TimeMs([&] { copy.Run(); }); });
  const std::vector<double> fieldMedians = kivbench::InterleavedMedians(rounds, fieldSamples);
  std::printf("  field passes:");
  for (size_t i = 0; i < passes.size(); ++i) std::printf("  %s %.2f", passes[i].name, fieldMedians[i] / fieldMedians.back());
  std::printf("\n");

  // The main pass by ablation: each variant's output stage after a whole frame of its own.
  std::vector<std::function<double()>> mainSamples;
  for (auto& v : variants)
    mainSamples.push_back([&v] {
      v->Frame();
      return v->OutputStageMs();
    });
  mainSamples.push_back([&] { return kivbench::TimeMs([&] { copy.Run(); }); });
  const std::vector<double> mainMedians = kivbench::InterleavedMedians(rounds, mainSamples);
  std::printf("  main pass (blobs tracked):\n");
  for (size_t i = 0; i < kMainVariants.size(); ++i)
    std::printf("    %-18s %6.1f  (%d)\n", kMainVariants[i].label, mainMedians[i] / mainMedians.back(),
                variants[i]->BlobCount());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = std::max(7, argc > 1 ? std::atoi(argv[1]) : 7);
  setenv("FX_DEMO_CLOCK", "1", 1);  // frames follow the host time the benchmark sets
  if (!kivtest::SharedContext().Ok()) Fail("no OpenGL 4.1 context");
  std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  for (auto [w, h] : kivbench::SizesFromArguments(argc, argv, 2)) Breakdown(w, h, rounds);
  return 0;
}
