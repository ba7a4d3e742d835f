// Frame cost of the effect at three output sizes (or those given) on the current GL driver, for each scene (the
// demo clip, its keyed copy, the synthetic moving square: Scenes.h), as ratios measured in one
// run: the whole frame, the field stage alone, the output stage (main pass) alone, and a plain
// full-screen copy at the same size as the floor. Also what program sharing saves when a second
// instance is created. Every timing is a wall clock bracketed by glFinish.
// Usage: bench_frame [runs; default 5] [WIDTHxHEIGHT ...; default 1280x720 1920x1080 3840x2160]
//                    [--scenes vtest,keyed,synthetic; default all]
//                    [--keyed CLIP_WITH_ALPHA; default the demo clip keyed by scripts/key_clip.sh]
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Scenes.h"
#include "effects/QORV_Tolmanet.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/HostFrame.h"

namespace {

std::unique_ptr<QORV_Tolmanet> CreateInstance(int w, int h) {
  auto fx = std::make_unique<QORV_Tolmanet>();
  kivtest::PushDefaults(*fx);
  if (kivtest::InitGLAt(*fx, uint32_t(w), uint32_t(h)) != FF_SUCCESS) return nullptr;
  return fx;
}

struct Figures {
  double frame, stab, fields, output, copy;
};

// The scene's pictures are made up front, so only their upload lands inside the timings.
Figures Measure(int w, int h, int runs, const std::vector<std::vector<uint8_t>>& pictures) {
  Figures f{0, 0, 0, 0, 0};
  auto fx = CreateInstance(w, h);
  // Every main variant ready before timing: steady frames, no background compile inside them.
  if (!fx || !fx->PrepareEverythingAtOnce()) kivbench::Fail("bench_frame", "instance creation failed");
  kivtest::HostFrame host(w, h, pictures[0], w, h);
  long long frame = 0;
  double hostTime = 0.0;
  const auto nextPicture = [&] {
    host.SetInput(pictures[kivbench::CycledPicture(++frame, pictures.size())]);
    hostTime += 1.0 / 30.0;
    fx->SetTime(hostTime);
  };
  host.Begin();
  for (int i = 0; i < 3; ++i) {  // warm: targets made, readback cadence running
    nextPicture();
    fx->ProcessOpenGL(host.Record());
  }
  glFinish();

  f.frame = kivbench::MedianMs(runs, [&] {
    nextPicture();
    fx->ProcessOpenGL(host.Record());
  });
  // Each stage alone, from frames whose stages are timed one by one.
  kivbench::StepClock clock(false);
  std::vector<double> stab, fields, output;
  fx->ObserveSteps(&clock);
  for (int i = 0; i < runs; ++i) {
    nextPicture();
    fx->ProcessOpenGL(host.Record());
    stab.push_back(clock.ms[kiv::kStabiliseStage]);
    fields.push_back(clock.ms[kiv::kFieldStage]);
    output.push_back(clock.ms[kiv::kOutputStage]);
  }
  fx->ObserveSteps(nullptr);
  f.stab = kivbench::Median(stab);
  f.fields = kivbench::Median(fields);
  f.output = kivbench::Median(output);

  // The floor: one textured full-screen copy at this size.
  kivbench::CopyPass copy(w, h, pictures[0]);
  f.copy = kivbench::MedianMs(runs, [&] { copy.Run(); });
  host.End();
  fx->DeInitGL();
  return f;
}

double CreationMs(std::unique_ptr<QORV_Tolmanet>& out) {
  return kivbench::TimeMs([&] { out = CreateInstance(1280, 720); });
}

}  // namespace

int main(int rawArgc, char** rawArgv) {
  kivbench::SceneOptions sceneOptions;
  std::vector<char*> args = kivbench::TakeSceneOptions(rawArgc, rawArgv, sceneOptions);
  const int runs = args.size() > 1 ? std::max(1, std::atoi(args[1])) : 5;
  kivbench::SceneLoader scenes("bench_frame", sceneOptions);
  // Mesa keeps compiled shaders on disk between runs; without it the first creation shows the
  // real cost of compiling every program, which the second instance avoids by sharing them.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  kivtest::SharedContext();
  std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

  std::unique_ptr<QORV_Tolmanet> first, second;
  const double firstMs = CreationMs(first);
  const double secondMs = CreationMs(second);
  std::printf(
      "instance creation: second / first = %.3f  (%.1f ms / %.1f ms; the second shares every program)\n",
      secondMs / firstMs, secondMs, firstMs);
  second->DeInitGL();
  first->DeInitGL();

  std::map<kivbench::SceneKind, std::vector<double>> fields;  // in the order of the sizes
  const std::vector<std::pair<int, int>> sizes = kivbench::SizesFromArguments(int(args.size()), args.data(), 2);
  for (auto [w, h] : sizes) {
    for (kivbench::SceneKind kind : scenes.Kinds()) {
      const kivbench::Scene scene = scenes.Load(kind, w, h);
      const Figures f = Measure(w, h, runs, scene.pictures);
      fields[kind].push_back(f.fields);
      std::printf(
          "%4dx%-4d  %-23s  frame %8.1f ms  stabilise %7.1f ms  fields %7.1f ms  main+blit %8.1f ms"
          "  copy %6.1f ms  | frame/copy %6.1f  frame/main %5.2f\n",
          w, h, scene.name.c_str(), f.frame, f.stab, f.fields, f.output, f.copy, f.frame / f.copy, f.frame / f.output);
      std::fflush(stdout);
    }
  }
  for (kivbench::SceneKind kind : scenes.Kinds())
    if (sizes.size() > 1)
      std::printf("%-23s  fields at %dx%d / fields at %dx%d = %.2f\n", kivbench::SceneName(kind),
                  sizes.back().first, sizes.back().second, sizes.front().first, sizes.front().second,
                  fields[kind].back() / fields[kind].front());
  std::printf("(median of %d frames each, defaults, debris off, wall clock between glFinish calls)\n", runs);
  return 0;
}
