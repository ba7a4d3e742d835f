#pragma once
// What the benchmarks share: wall clocks bracketed by glFinish, medians (of repeated runs, or
// of rounds that take every variant in turn), a moving picture from the shared spot scene, and
// the plain copy pass that frame figures are quoted as multiples of. Header-only; needs a
// current GL context.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "ffgl/ScopedBindings.h"
#include "shaders/PassVertexShader.h"
#include "pipeline/StepObserver.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/SpotScene.h"

namespace kivbench {

[[noreturn]] inline void Fail(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  std::exit(1);
}

// Output sizes from argv[first] on, each WIDTHxHEIGHT; with none, `defaults`. A word that is not
// a size ends the program with a message.
inline std::vector<std::pair<int, int>> SizesFromArguments(
    int argc, char** argv, int first,
    std::vector<std::pair<int, int>> defaults = {{1280, 720}, {1920, 1080}, {3840, 2160}}) {
  std::vector<std::pair<int, int>> sizes;
  for (int i = first; i < argc; ++i) {
    int w = 0, h = 0;
    if (std::sscanf(argv[i], "%dx%d", &w, &h) != 2 || w < 1 || h < 1) {
      std::fprintf(stderr, "%s: not a size: %s\n", argv[0], argv[i]);
      std::exit(2);
    }
    sizes.emplace_back(w, h);
  }
  if (sizes.empty()) sizes = std::move(defaults);
  return sizes;
}

// One run of `work`, everything queued before it finished first.
inline double TimeMs(const std::function<void()>& work) {
  using Clock = std::chrono::steady_clock;
  glFinish();
  const auto start = Clock::now();
  work();
  glFinish();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

inline double MedianMs(int runs, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) ms.push_back(TimeMs(work));
  return Median(ms);
}

// Each round takes one sample (in ms) of every variant, in turn, so a change of machine load
// during the run shifts all variants alike; returns each variant's median over the rounds.
inline std::vector<double> InterleavedMedians(int rounds, const std::vector<std::function<double()>>& variants) {
  std::vector<std::vector<double>> ms(variants.size());
  for (int r = 0; r < rounds; ++r)
    for (size_t v = 0; v < variants.size(); ++v) ms[v].push_back(variants[v]());
  std::vector<double> medians;
  for (const auto& samples : ms) medians.push_back(Median(samples));
  return medians;
}

// Times the steps an instance reports while it watches them, each between glFinish calls:
// Render's stages and, with `fieldSteps`, each field step inside the field stage (whose figure
// then holds their glFinish calls too).
class StepClock : public kiv::StepObserver {
 public:
  explicit StepClock(bool fieldSteps) : fieldSteps_(fieldSteps) {}
  void StepBegins(const char* step) override {
    if (!Timed(step)) return;
    glFinish();
    starts_.push_back(Clock::now());
  }
  void StepEnded(const char* step, const kiv::StepTargets&) override {
    if (!Timed(step)) return;
    glFinish();
    ms[step] = std::chrono::duration<double, std::milli>(Clock::now() - starts_.back()).count();
    starts_.pop_back();
  }

  std::map<std::string, double> ms;  // by step name; a step that did not run has none

 private:
  using Clock = std::chrono::steady_clock;
  bool Timed(const std::string& step) const {
    return fieldSteps_ || step == kiv::kStabiliseStage || step == kiv::kFieldStage ||
           step == kiv::kOutputStage;
  }
  bool fieldSteps_;
  std::vector<Clock::time_point> starts_;
};

// A bright square that travels a little every frame over a grey background.
inline std::vector<uint8_t> MovingPicture(int w, int h, int frame) {
  const int side = h / 4;
  kivtest::SpotScene scene{w, h, {{w * 3 / 10 - side / 2, (h - side) / 2, side, side, w / 100}}};
  scene.background = 80;
  return scene.Frame(frame);
}

// The unit of every frame figure: one textured full-screen copy into an RGBA8 target.
class CopyPass {
 public:
  CopyPass(int w, int h, const std::vector<uint8_t>& picture) : w_(w), h_(h) {
    ok_ = quad_.Initialise() && target_.Create(w, h, GL_RGBA8) &&
          shader_.Compile(kiv::kPassVertexShader,
                          "#version 410 core\nuniform sampler2D src;\nin vec2 uv;\nout vec4 fragColor;\n"
                          "void main() { fragColor = texture(src, uv); }\n");
    source_ = kivtest::MakeByteTexture(w, h, picture.data());
  }
  ~CopyPass() {
    kivtest::DeleteTexture(source_);
    shader_.FreeGLResources();
    target_.Release();
    quad_.Release();
  }
  CopyPass(const CopyPass&) = delete;
  CopyPass& operator=(const CopyPass&) = delete;

  bool Ok() const { return ok_; }
  void Run() {
    ffglex::ScopedFBOBinding framebuffer(target_.GetGLID());
    ffglex::ScopedViewport viewport(0, 0, w_, h_);
    ffglex::ScopedShaderBinding program(shader_.GetGLID());
    ffglex::ScopedUnitTexture unit(0, source_);
    shader_.Set("src", 0);
    quad_.Draw();
  }

 private:
  int w_, h_;
  bool ok_ = false;
  GLuint source_ = 0;
  ffglex::FFGLScreenQuad quad_;
  ffglex::FFGLFBO target_;
  ffglex::FFGLShader shader_;
};

}  // namespace kivbench
