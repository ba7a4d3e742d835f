// Where a frame's time goes, for the default frame and each look (Studio_3D 1, Volume_3D 1,
// both), on real footage (Scenes.h), on the current GL driver. Every figure is a multiple of a
// plain full-frame copy of the same size timed in the same rounds, the median of interleaved
// rounds: each round times every variant once, in turn.
//   stages       the whole frame (also as a multiple of the default frame: what the look costs)
//                and each of its stages
//   field steps  each step of the field stage, as the frame runs it ("-": the frame skips that
//                step at this size)
//   main pass    the default output stage, then with one more setting changed (ablation): what
//                remains without inertia, extra, most blobs, or the mix; the same for each look
//                with --look-ablation; and an effect body that passes its input through (what the
//                framework around the body costs)
// Usage: bench_breakdown [rounds, at least 7] [WIDTHxHEIGHT ...; default 1920x1080] [--look-ablation]
//                        [--scenes vtest,keyed,synthetic; default vtest] [--keyed CLIP_WITH_ALPHA]
// On a 2-core llvmpipe machine the default (vtest at 1920x1080) takes about a minute, with
// --look-ablation 2.5 (4 with other work running); each more scene adds as much again, four
// times as much at 3840x2160: all of these are asked for.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Scenes.h"
#include "effects/QORV_Tolmanet.h"
#include "pipeline/FramePipeline.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/HostFrame.h"

namespace {

const char* const kProgram = "bench_breakdown";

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
using Settings = std::vector<Setting>;

struct Variant {
  const char* label;
  Settings settings;  // changed from the defaults
};

const std::vector<Variant> kLooks = {
    {"defaults", {}},
    {"Studio_3D 1", {{"Studio_3D", 1.f}}},
    {"Volume_3D 1", {{"Volume_3D", 1.f}}},
    {"both looks", {{"Studio_3D", 1.f}, {"Volume_3D", 1.f}}},
};

// On top of a look. The highest threshold leaves the fewest blobs (footage keeps a few bright
// spots; the count printed says how many).
const std::vector<Variant> kAblations = {
    {"Inertia 0", {{"Inertia", 0.f}}},
    {"Extra 0", {{"Extra", 0.f}}},
    {"Threshold 0.98", {{"Threshold", 0.98f}}},
    {"Mix 0", {{"Mix", 0.f}}},
};

// One instance playing a scene's pictures, its frames drawn into a host framebuffer, with every
// main variant ready before the first frame: steady frames, no background compile inside them.
class Instance {
 public:
  Instance(int w, int h, const kivbench::Scene& scene, bool passThrough, const Settings& settings)
      : pictures_(scene.pictures), host_(w, h, scene.pictures[0], w, h) {
    fx_ = passThrough ? std::unique_ptr<FXBase>(new PassThroughBody) : std::make_unique<QORV_Tolmanet>();
    kivtest::PushDefaults(*fx_);
    for (const Setting& s : settings) kivtest::SetByName(*fx_, s.name, s.value);
    ok_ = kivtest::InitGLAt(*fx_, uint32_t(w), uint32_t(h)) == FF_SUCCESS;
    if (!ok_ || !fx_->PrepareEverythingAtOnce()) kivbench::Fail(kProgram, "instance creation failed");
    for (int i = 0; i < 4; ++i) Frame();  // targets made, blobs tracked, every program drawn once
  }
  ~Instance() {
    if (ok_) fx_->DeInitGL();
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // A whole frame on the next picture, as a host calls it.
  void Frame() {
    host_.SetInput(pictures_[kivbench::CycledPicture(++frame_, pictures_.size())]);
    fx_->SetTime(double(frame_) / 30.0);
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
  double OutputStageMs() { return TimedFrame(false)[kiv::kOutputStage]; }
  int BlobCount() const {
    const auto* blobs = dynamic_cast<const kiv::BlobFX*>(fx_.get());
    return blobs ? int(blobs->Tracker().Tracks().size()) : 0;
  }

 private:
  const std::vector<std::vector<uint8_t>>& pictures_;
  kivtest::HostFrame host_;
  std::unique_ptr<FXBase> fx_;
  bool ok_ = false;
  long long frame_ = 0;
};

Settings Joined(const Settings& a, const Settings& b) {
  Settings joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

std::function<double()> CopySample(kivbench::CopyPass& copy) {
  return [&copy] { return kivbench::TimeMs([&] { copy.Run(); }); };
}

// Whole frames and stages of every look, then their field steps, each in rounds with the copy.
void Passes(int rounds, std::vector<std::unique_ptr<Instance>>& looks, kivbench::CopyPass& copy) {
  const std::vector<const char*> steps = kiv::FramePipeline::FieldStepNames();
  const size_t n = looks.size();
  std::vector<double> copyMs, stepCopyMs;
  std::vector<std::vector<double>> frameMs(n), stabMs(n), fieldMs(n), outMs(n);
  std::vector<std::vector<std::vector<double>>> stepMs(n, std::vector<std::vector<double>>(steps.size()));
  for (int r = 0; r < rounds; ++r) {
    copyMs.push_back(kivbench::TimeMs([&] { copy.Run(); }));
    for (size_t l = 0; l < n; ++l) {
      frameMs[l].push_back(kivbench::TimeMs([&] { looks[l]->Frame(); }));
      std::map<std::string, double> stages = looks[l]->TimedFrame(false);
      stabMs[l].push_back(stages[kiv::kStabiliseStage]);
      fieldMs[l].push_back(stages[kiv::kFieldStage]);
      outMs[l].push_back(stages[kiv::kOutputStage]);
    }
  }
  // Field steps apart: the glFinish around each step would weigh on the stage figures.
  for (int r = 0; r < rounds; ++r) {
    stepCopyMs.push_back(kivbench::TimeMs([&] { copy.Run(); }));
    for (size_t l = 0; l < n; ++l) {
      const std::map<std::string, double> figures = looks[l]->TimedFrame(true);
      for (size_t i = 0; i < steps.size(); ++i)
        if (const auto it = figures.find(steps[i]); it != figures.end()) stepMs[l][i].push_back(it->second);
    }
  }
  const double unit = kivbench::Median(copyMs), stepUnit = kivbench::Median(stepCopyMs);
  const double defaultFrame = kivbench::Median(frameMs[0]);
  std::printf("  passes (copy %.2f ms = 1; field steps: copy %.2f ms = 1):\n", unit, stepUnit);
  for (size_t l = 0; l < n; ++l) {
    std::printf("    %-12s frame %6.1f (x%.2f the default frame)  stabilise %5.2f  fields %6.2f  output (main pass) %6.1f\n",
                kLooks[l].label, kivbench::Median(frameMs[l]) / unit, kivbench::Median(frameMs[l]) / defaultFrame,
                kivbench::Median(stabMs[l]) / unit, kivbench::Median(fieldMs[l]) / unit,
                kivbench::Median(outMs[l]) / unit);
    std::printf("    %-12s field steps:", "");
    for (size_t i = 0; i < steps.size(); ++i) {
      if (stepMs[l][i].empty())
        std::printf("  %s -", steps[i]);
      else
        std::printf("  %s %.2f", steps[i], kivbench::Median(stepMs[l][i]) / stepUnit);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

// The main pass of `base` and of each variant of it, in rounds with the copy: one line. Every
// instance is new, so all of them show the same pictures in every round.
void MainPass(int w, int h, int rounds, const kivbench::Scene& scene, const char* label, bool passThrough,
              const Settings& baseSettings, const std::vector<Variant>& variants, kivbench::CopyPass& copy) {
  Instance base(w, h, scene, passThrough, baseSettings);
  std::vector<std::unique_ptr<Instance>> ablated;
  std::vector<std::function<double()>> samples = {[&base] { return base.OutputStageMs(); }};
  for (const Variant& v : variants) {
    ablated.push_back(std::make_unique<Instance>(w, h, scene, passThrough, Joined(baseSettings, v.settings)));
    Instance& instance = *ablated.back();
    samples.push_back([&instance] { return instance.OutputStageMs(); });
  }
  samples.push_back(CopySample(copy));
  const std::vector<double> ms = kivbench::InterleavedMedians(rounds, samples);
  std::printf("    %-12s %6.1f (%d blobs)", label, ms[0] / ms.back(), base.BlobCount());
  for (size_t i = 0; i < variants.size(); ++i)
    std::printf("   %s %6.1f (%d)", variants[i].label, ms[i + 1] / ms.back(), ablated[i]->BlobCount());
  std::printf("   (copy %.2f ms = 1)\n", ms.back());
  std::fflush(stdout);
}

void Breakdown(int w, int h, int rounds, bool lookAblation, const kivbench::Scene& scene) {
  kivbench::CopyPass copy(w, h, scene.pictures[0]);
  if (!copy.Ok()) kivbench::Fail(kProgram, "copy pass set-up failed");
  std::vector<std::unique_ptr<Instance>> looks;
  for (const Variant& look : kLooks) looks.push_back(std::make_unique<Instance>(w, h, scene, false, look.settings));
  std::printf("%dx%d  %s  (medians of %d interleaved rounds, figures in copies of the frame)\n", w, h,
              scene.name.c_str(), rounds);
  Passes(rounds, looks, copy);
  looks.clear();

  std::printf("  main pass by ablation (output stage; blobs tracked):\n");
  for (size_t l = 0; l < (lookAblation ? kLooks.size() : 1); ++l)
    MainPass(w, h, rounds, scene, kLooks[l].label, false, kLooks[l].settings, kAblations, copy);
  MainPass(w, h, rounds, scene, "pass-through", true, {}, {kAblations.front()}, copy);
}

}  // namespace

int main(int rawArgc, char** rawArgv) {
  kivbench::SceneOptions sceneOptions;
  sceneOptions.kinds = {kivbench::SceneKind::Vtest};
  std::vector<char*> args = kivbench::TakeSceneOptions(rawArgc, rawArgv, sceneOptions);
  const auto flag = std::find(args.begin(), args.end(), std::string("--look-ablation"));
  const bool lookAblation = flag != args.end();
  if (lookAblation) args.erase(flag);
  const int rounds = std::max(7, args.size() > 1 ? std::atoi(args[1]) : 7);
  setenv("FX_DEMO_CLOCK", "1", 1);  // frames follow the host time the benchmark sets
  if (!kivtest::SharedContext().Ok()) kivbench::Fail(kProgram, "no OpenGL 4.1 context");
  std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  kivbench::SceneLoader scenes(kProgram, sceneOptions);
  for (auto [w, h] : kivbench::SizesFromArguments(int(args.size()), args.data(), 2, {{1920, 1080}}))
    for (kivbench::SceneKind kind : scenes.Kinds()) Breakdown(w, h, rounds, lookAblation, scenes.Load(kind, w, h));
  return 0;
}
