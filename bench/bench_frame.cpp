// Frame cost of the effect at three output sizes on the current GL driver, as ratios measured in
// one run: the whole frame, the field stage alone, the output stage (main pass) alone, and a
// plain full-screen copy at the same size as the floor. Also what program sharing saves when a
// second instance is created. Every timing is a wall clock bracketed by glFinish.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/BenchSupport.h"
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
  int w, h;
  double frame, stab, fields, output, copy;
};

Figures Measure(int w, int h, int runs) {
  Figures f{w, h, 0, 0, 0, 0, 0};
  auto fx = CreateInstance(w, h);
  if (!fx) {
    std::fprintf(stderr, "bench: instance creation failed at %dx%d\n", w, h);
    std::exit(1);
  }
  // Two pictures made up front, alternated, so only their upload lands inside the timings.
  const std::vector<uint8_t> pictures[2] = {kivbench::MovingPicture(w, h, 0), kivbench::MovingPicture(w, h, 3)};
  kivtest::HostFrame host(w, h, pictures[0], w, h);
  int frame = 0;
  double hostTime = 0.0;
  const auto nextPicture = [&] {
    host.SetInput(pictures[++frame % 2]);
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

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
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

  std::vector<Figures> all;
  for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    all.push_back(Measure(w, h, runs));
    const Figures& f = all.back();
    std::printf(
        "%4dx%-4d  frame %8.1f ms  stabilise %7.1f ms  fields %7.1f ms  main+blit %8.1f ms"
        "  copy %6.1f ms  | frame/copy %6.1f  frame/main %5.2f\n",
        f.w, f.h, f.frame, f.stab, f.fields, f.output, f.copy, f.frame / f.copy, f.frame / f.output);
  }
  std::printf("fields at 3840x2160 / fields at 1280x720 = %.2f\n", all[2].fields / all[0].fields);
  std::printf("(median of %d frames each, defaults, debris off, wall clock between glFinish calls)\n", runs);
  return 0;
}
