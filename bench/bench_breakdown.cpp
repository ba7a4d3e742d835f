// Where a frame's time goes, at three output sizes on the current GL driver. Every figure is a
// multiple of a plain copy pass of the same size (the copy at that output size; field passes
// too), the median of interleaved rounds: each round times every variant once, in turn.
//   stages       the whole frame and each of its stages
//   field steps  each step of the default frame's field stage, as the frame runs it ("-": the
//                frame skips that step at this size)
//   main pass    the output stage with one setting changed from the defaults (ablation)
//   looks        the whole frame with each look on, and as a multiple of the default frame
// Usage: bench_breakdown [rounds, at least 7] [WIDTHxHEIGHT ...; default 1280x720 1920x1080 3840x2160]
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "effects/QORV_Tolmanet.h"
#include "pipeline/FramePipeline.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/HostFrame.h"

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
  // A whole frame on the next picture with each of Render's stages timed alone (and with
  // `fieldSteps` each field step): the figures by step name.
  std::map<std::string, double> TimedFrame(bool fieldSteps) {
    kivbench::StepClock clock(fieldSteps);
    fx_->ObserveSteps(&clock);
    Frame();
    fx_->ObserveSteps(nullptr);
    return clock.ms;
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

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_breakdown: %s\n", what.c_str());
  std::exit(1);
}

// The whole frame with each look on and off: what switching a look on costs a performer.
const std::vector<MainVariant> kLookVariants = {
    {"defaults (looks off)", false, {}},
    {"Studio_3D 1", false, {{"Studio_3D", 1.f}}},
    {"Volume_3D 1", false, {{"Volume_3D", 1.f}}},
    {"both 1", false, {{"Studio_3D", 1.f}, {"Volume_3D", 1.f}}},
};

void LookFrames(int w, int h, int rounds, const std::vector<uint8_t> (&pictures)[2], kivbench::CopyPass& copy) {
  std::vector<std::unique_ptr<Instance>> looks;
  std::vector<std::function<double()>> samples;
  for (const MainVariant& v : kLookVariants) {
    looks.push_back(std::make_unique<Instance>(w, h, pictures, v));
    if (!looks.back()->Ok()) Fail(std::string("instance failed: ") + v.label);
    for (int i = 0; i < 4; ++i) looks.back()->Frame();
    Instance& look = *looks.back();
    samples.push_back([&look] { return kivbench::TimeMs([&] { look.Frame(); }); });
  }
  samples.push_back([&] { return kivbench::TimeMs([&] { copy.Run(); }); });
  const std::vector<double> ms = kivbench::InterleavedMedians(rounds, samples);
  std::printf("  looks (whole frame, copies; x the default frame):\n");
  for (size_t i = 0; i < kLookVariants.size(); ++i)
    std::printf("    %-20s %6.1f  x%.2f\n", kLookVariants[i].label, ms[i] / ms.back(), ms[i] / ms[0]);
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
    std::map<std::string, double> stages = defaults.TimedFrame(false);
    stabMs.push_back(stages[kiv::kStabiliseStage]);
    fieldMs.push_back(stages[kiv::kFieldStage]);
    outMs.push_back(stages[kiv::kOutputStage]);
  }
  const double unit = kivbench::Median(copyMs);
  std::printf("%dx%d  copy %.2f ms = 1   (medians of %d interleaved rounds, figures in copies)\n", w, h, unit,
              rounds);
  std::printf("  stages:      frame %6.1f   stabilise %5.2f   fields %5.2f   output (main pass) %6.1f\n",
              kivbench::Median(frameMs) / unit, kivbench::Median(stabMs) / unit, kivbench::Median(fieldMs) / unit,
              kivbench::Median(outMs) / unit);

  // Each field step of the default frame, interleaved with the copy.
  const std::vector<const char*> steps = kiv::FramePipeline::FieldStepNames();
  std::vector<std::vector<double>> stepMs(steps.size());
  std::vector<double> stepCopyMs;
  for (int r = 0; r < rounds; ++r) {
    stepCopyMs.push_back(kivbench::TimeMs([&] { copy.Run(); }));
    const std::map<std::string, double> figures = defaults.TimedFrame(true);
    for (size_t i = 0; i < steps.size(); ++i)
      if (const auto it = figures.find(steps[i]); it != figures.end()) stepMs[i].push_back(it->second);
  }
  const double stepUnit = kivbench::Median(stepCopyMs);
  std::printf("  field steps:");
  for (size_t i = 0; i < steps.size(); ++i) {
    if (stepMs[i].empty())
      std::printf("  %s -", steps[i]);
    else
      std::printf("  %s %.2f", steps[i], kivbench::Median(stepMs[i]) / stepUnit);
  }
  std::printf("\n");

  // The main pass by ablation: each variant's output stage after a whole frame of its own.
  std::vector<std::function<double()>> mainSamples;
  for (auto& v : variants) mainSamples.push_back([&v] { return v->TimedFrame(false)[kiv::kOutputStage]; });
  mainSamples.push_back([&] { return kivbench::TimeMs([&] { copy.Run(); }); });
  const std::vector<double> mainMedians = kivbench::InterleavedMedians(rounds, mainSamples);
  std::printf("  main pass (blobs tracked):\n");
  for (size_t i = 0; i < kMainVariants.size(); ++i)
    std::printf("    %-18s %6.1f  (%d)\n", kMainVariants[i].label, mainMedians[i] / mainMedians.back(),
                variants[i]->BlobCount());
  variants.clear();

  LookFrames(w, h, rounds, pictures, copy);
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
