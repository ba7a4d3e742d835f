// What debris costs on the current GL driver, as ratios measured in one run: the whole frame at
// 1920x1080 with debris ("Sparks" at full amount) against the same frame without it, and the
// draw pass with 96 live pieces spread over the frame against all pieces dead. Every timing is
// a wall clock bracketed by glFinish.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "debris/DebrisDrawPass.h"
#include "ffgl/GLEntryPoints.h"
#include "tests/support/DebrisTestSupport.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/SpotScene.h"
#include "tests/support/TestPeer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1920, kH = 1080;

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

// Dark picture with a bright square that moves every frame: the luma-keyed body sheds pieces.
std::vector<uint8_t> Picture(int frame) {
  const int side = kH * 3 / 10, step = kW / 50;
  kivtest::SpotScene scene{kW, kH, {{kW * 3 / 10 - side / 2, (kH - side) / 2, side, side, step, 8 * step}}};
  scene.spot = 245;
  scene.background = 25;
  return scene.Frame(frame);
}

// Median frame time with "Material" at `material` once eight frames have filled the pool.
double FrameMs(float material, int runs, int* alive) {
  kivtest::EffectInstance effect(kW, kH);
  if (!effect.ok) {
    std::fprintf(stderr, "bench: instance creation failed\n");
    std::exit(1);
  }
  effect.Set("Mask_Source", 1.f);
  effect.Set("Debris", 1.f);
  effect.Set("Material", material);
  const std::vector<uint8_t> pictures[2] = {Picture(0), Picture(1)};
  kivtest::HostFrame host(kW, kH, pictures[0], kW, kH);
  int frame = 0;
  const auto next = [&] {
    host.SetInput(pictures[++frame % 2]);
    effect.fx.SetTime(frame / 30.0);
    effect.Frame(host);
  };
  for (int i = 0; i < 8; ++i) next();
  const double ms = MedianMs(runs, next);
  if (alive) {
    *alive = 0;
    for (const kivtest::Piece& p :
         kivtest::ReadPieces(kiv::DebrisTargets::Textures(kiv::TestPeer::DebrisPool(effect.fx).Read())))
      *alive += p.s[1][0] > 0.f;
  }
  return ms;
}

// The draw pass alone over an RGBA8 target of the output size.
double DrawMs(const std::vector<kivtest::Piece>& pieces, int runs) {
  kiv::DebrisDrawPass pass;
  ffglex::FFGLScreenQuad quad;
  ffglex::FFGLFBO fx, atlas, out;
  if (!pass.Compile() || !quad.Initialise() || !fx.Create(kW, kH, GL_RGBA8) ||
      !atlas.Create(kiv::kAtlasWidth, kiv::kAtlasHeight, GL_RGBA8) || !out.Create(kW, kH, GL_RGBA8)) {
    std::fprintf(stderr, "bench: draw pass set-up failed\n");
    std::exit(1);
  }
  kivtest::PieceTextures state(pieces);
  kiv::DebrisDrawInputs in;
  in.fx = fx.GetTextureID();
  in.atlas = atlas.GetTextureID();
  in.state = state.state;
  in.aspect = float(kW) / kH;
  in.values = kiv::DrawingUniforms(kiv::kMaterials[1]);  // shards: lit, shiny, the most work
  const GLint viewport[4] = {0, 0, kW, kH};
  const double ms = MedianMs(runs, [&] { pass.Run(in, out.GetGLID(), viewport, quad); });
  out.Release();
  atlas.Release();
  fx.Release();
  quad.Release();
  pass.Release();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  setenv("FX_DEMO_CLOCK", "1", 1);
  kivtest::SharedContext();
  if (!ffglex::LoadGLEntryPoints()) return 1;
  std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

  int alive = 0;
  const double without = FrameMs(0.f, runs, nullptr);
  const double with = FrameMs(9.f, runs, &alive);
  std::printf("frame %dx%d with debris / without = %.3f  (%.1f ms / %.1f ms, %d pieces alive)\n", kW, kH,
              with / without, with, without, alive);

  // 96 live shards of a middling size on a 12 x 8 grid over the frame, against all dead.
  std::vector<kivtest::Piece> spread(kiv::kPieceCount), dead(kiv::kPieceCount);
  for (int i = 0; i < kiv::kPieceCount; ++i) {
    kivtest::Piece& p = spread[i];
    p.s[0][0] = (float(i % 12) + 0.5f) / 12.f;
    p.s[0][1] = (float(i / 12) + 0.5f) / 8.f;
    p.s[0][2] = 0.1f;
    p.s[1][0] = 0.8f;
    p.s[2][0] = 0.02f;
    p.s[2][1] = float(i);
    p.s[2][3] = 1.f;
  }
  const double live = DrawMs(spread, runs);
  const double none = DrawMs(dead, runs);
  std::printf("draw pass %dx%d, 96 live pieces spread / all dead = %.3f  (%.1f ms / %.1f ms)\n", kW, kH,
              live / none, live, none);
  std::printf("(median of %d runs each, wall clock between glFinish calls)\n", runs);
  return 0;
}
