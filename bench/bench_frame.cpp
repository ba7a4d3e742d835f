// Frame cost of the effect at three output sizes on the current GL driver, as ratios measured in
// one run: the whole frame, the field stage alone, the output stage (main pass) alone, and a
// plain full-screen copy at the same size as the floor. Also what program sharing saves when a
// second instance is created. Every timing is a wall clock bracketed by glFinish.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "effects/QORV_Tolmanet.h"
#include "ffgl/GLEntryPoints.h"
#include "ffgl/ScopedBindings.h"
#include "pipeline/FieldVertexShader.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/HostFrame.h"
#include "tests/support/SpotScene.h"
#include "tests/support/TestPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

double MedianMs(int runs, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    glFinish();
    const auto start = Clock::now();
    work();
    glFinish();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// A moving picture: a bright square that travels a little every frame.
std::vector<uint8_t> Picture(int w, int h, int frame) {
  const int side = h / 4;
  kivtest::SpotScene scene{w, h, {{w * 3 / 10 - side / 2, (h - side) / 2, side, side, w / 100}}};
  scene.background = 80;
  return scene.Frame(frame);
}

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
  const std::vector<uint8_t> pictures[2] = {Picture(w, h, 0), Picture(w, h, 3)};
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

  f.frame = MedianMs(runs, [&] {
    nextPicture();
    fx->ProcessOpenGL(host.Record());
  });
  kiv::FramePipeline& pipeline = kiv::TestPeer::Pipeline(*fx);
  const kiv::FrameParameters params = kiv::ReadFrameParameters(*fx);
  // Made per call, as Render makes it: it carries the host time of the moment.
  const auto context = [&] { return kiv::TestPeer::Context(*fx, params); };
  kiv::FramePipeline::FrameSetup setup;
  f.stab = MedianMs(runs, [&] {
    nextPicture();
    pipeline.BeginFrame(context(), host.Record(), setup);
    pipeline.RunStabilisationStage(context(), setup);
  });
  f.fields = MedianMs(runs, [&] { pipeline.RunFieldStage(context(), setup); });
  f.output = MedianMs(runs, [&] {
    ffglex::ScopedShaderBinding main(fx->MainShader().GetGLID());
    pipeline.RunOutputStage(context(), setup);
  });

  // The floor: one textured full-screen copy into the host framebuffer at this size.
  ffglex::FFGLShader copy;
  copy.Compile(kiv::kFieldVertexShader,
               "#version 410 core\nuniform sampler2D src;\nin vec2 uv;\nout vec4 fragColor;\n"
               "void main() { fragColor = texture(src, uv); }\n");
  const GLuint source = kivtest::MakeByteTexture(w, h, pictures[0].data());
  f.copy = MedianMs(runs, [&] {
    ffglex::ScopedShaderBinding program(copy.GetGLID());
    ffglex::ScopedUnitTexture unit(0, source);
    copy.Set("src", 0);
    fx->Quad().Draw();
  });
  kivtest::DeleteTexture(source);
  copy.FreeGLResources();
  host.End();
  fx->DeInitGL();
  return f;
}

double CreationMs(std::unique_ptr<QORV_Tolmanet>& out) {
  glFinish();
  const auto start = Clock::now();
  out = CreateInstance(1280, 720);
  glFinish();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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
