// What debris costs on the current GL driver, as ratios measured in one run: the whole frame at
// 1920x1080 with debris ("Sparks" at full amount) against the same frame without it, for a moving
// body (pieces alive) and a still one (none alive), and the draw pass with 96 live pieces spread
// over the frame against all pieces dead, with its piece and bin passes' share. Every timing is a wall clock bracketed by glFinish.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/BenchSupport.h"
#include "debris/DebrisDrawPass.h"
#include "ffgl/GLEntryPoints.h"
#include "tests/support/DebrisTestSupport.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/SpotScene.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// Dark picture with a bright square that moves every frame: the luma-keyed body sheds pieces.
std::vector<uint8_t> Picture(int frame) {
  const int side = kH * 3 / 10, step = kW / 50;
  kivtest::SpotScene scene{kW, kH, {{kW * 3 / 10 - side / 2, (kH - side) / 2, side, side, step, 8 * step}}};
  scene.spot = 245;
  scene.background = 25;
  return scene.Frame(frame);
}

// One instance drawing the scene every call, its body moving or standing still.
class SceneRun {
 public:
  SceneRun(float material, bool moving)
      : moving_(moving), pictures_{Picture(0), Picture(1)}, host_(kW, kH, pictures_[0], kW, kH) {
    if (!effect_.ok) {
      std::fprintf(stderr, "bench: instance creation failed\n");
      std::exit(1);
    }
    effect_.Set("Mask_Source", 1.f);
    effect_.Set("Debris", 1.f);
    effect_.Set("Material", material);
    // Long enough for a still body's first pieces (the body appearing) to have died, and for a
    // moving one's pool to be full and its first pieces on the floor, casting shadows.
    for (int i = 0; i < (moving ? 60 : 120); ++i) Frame();
  }
  void Frame() {
    ++frame_;
    if (moving_) host_.SetInput(pictures_[frame_ % 2]);
    effect_.fx.SetTime(frame_ / 30.0);
    effect_.Frame(host_);
  }
  double TimedFrameMs() {
    return kivbench::TimeMs([this] { Frame(); });
  }
  int Alive() {
    int alive = 0;
    for (const kivtest::Piece& p :
         kivtest::ReadPieces(kiv::DebrisTargets::Textures(effect_.fx.Debris().Pool().Read())))
      alive += p.s[1][0] > 0.f;
    return alive;
  }

 private:
  bool moving_;
  std::vector<uint8_t> pictures_[2];
  kivtest::HostFrame host_;
  kivtest::EffectInstance effect_{kW, kH};
  int frame_ = 0;
};

struct DrawTimes {
  double bins, draw;  // the piece and bin passes alone; the draw pass with them
};

// The draw pass alone over an RGBA8 target of the output size, and its piece and bin passes alone.
DrawTimes DrawMs(const std::vector<kivtest::Piece>& pieces, int runs) {
  kiv::DebrisDrawPass pass;
  kiv::DebrisPiecePass perPiecePass;
  kiv::DebrisBinPass bins;
  ffglex::FFGLScreenQuad quad;
  ffglex::FFGLFBO fx, atlas, out;
  if (!pass.Compile() || !perPiecePass.Compile() || !bins.Compile() || !quad.Initialise() || !fx.Create(kW, kH, GL_RGBA8) ||
      !atlas.Create(kiv::kAtlasWidth, kiv::kAtlasHeight, GL_RGBA8) || !out.Create(kW, kH, GL_RGBA8)) {
    std::fprintf(stderr, "bench: draw pass set-up failed\n");
    std::exit(1);
  }
  kivtest::PieceTextures state(pieces);
  kiv::DebrisDrawInputs in;
  in.fx = fx.GetTextureID();
  in.fxTarget = &fx;  // as the stage hands it: copied by a blit where no piece reaches
  in.atlas = atlas.GetTextureID();
  in.state = state.state;
  in.aspect = float(kW) / kH;
  in.values = kiv::DrawingUniforms(kiv::kMaterials[1]);  // shards: lit, shiny, the most work
  const GLint viewport[4] = {0, 0, kW, kH};
  const DrawTimes ms = {
      kivbench::MedianMs(runs, [&] { bins.Run(perPiecePass.Run(in, quad), in.aspect, kW, kH, quad); }),
      kivbench::MedianMs(runs, [&] { pass.Run(in, out.GetGLID(), viewport, quad); })};
  bins.Release();
  perPiecePass.Release();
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

  // Rounds interleaved (each takes one frame of every run in turn), so load changes during the
  // bench shift all four alike.
  SceneRun movingWithout(0.f, true), movingWith(9.f, true), stillWithout(0.f, false), stillWith(9.f, false);
  const std::vector<double> ms = kivbench::InterleavedMedians(
      runs, {[&] { return movingWithout.TimedFrameMs(); }, [&] { return movingWith.TimedFrameMs(); },
             [&] { return stillWithout.TimedFrameMs(); }, [&] { return stillWith.TimedFrameMs(); }});
  std::printf("frame %dx%d with debris / without = %.3f  (%.1f ms / %.1f ms, %d pieces alive)\n", kW, kH,
              ms[1] / ms[0], ms[1], ms[0], movingWith.Alive());
  std::printf("still frame %dx%d with debris / without = %.3f  (%.1f ms / %.1f ms, %d pieces alive)\n", kW, kH,
              ms[3] / ms[2], ms[3], ms[2], stillWith.Alive());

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
  const DrawTimes live = DrawMs(spread, runs);
  const DrawTimes none = DrawMs(dead, runs);
  std::printf("draw pass %dx%d, 96 live pieces spread / all dead = %.3f  (%.1f ms / %.1f ms)\n", kW, kH,
              live.draw / none.draw, live.draw, none.draw);
  std::printf("  of it the piece and bin passes: %.1f ms live (%.0f %%), %.1f ms all dead (%.0f %%)\n", live.bins,
              100.0 * live.bins / live.draw, none.bins, 100.0 * none.bins / none.draw);
  std::printf("(median of %d runs or rounds each, wall clock between glFinish calls)\n", runs);
  return 0;
}
