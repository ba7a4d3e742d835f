// The debris stage inside the starburst effect on llvmpipe: a moving bright body sheds pieces
// into the pool, "None" freezes it, a piece keeps the picture of its birth while the sets
// alternate, the frame interval reaches the draw, hostile controls leave valid pixels and a
// clean pool, a pool that cannot be made whole leaves nothing behind and is not tried again
// until a resize, and a scratch target that cannot be made is tried once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "debris/DebrisBinPass.h"
#include "debris/DebrisDrawPass.h"
#include "debris/MaterialTable.h"
#include "ffgl/FFGLScreenQuad.h"
#include "tests/support/DebrisTestSupport.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/LiveEffectTest.h"
#include "tests/support/RefusedTargetSize.h"
#include "tests/support/SpotScene.h"
#include "tests/support/TestPeer.h"

namespace {

using kivtest::Piece;

constexpr int kW = 128, kH = 32;  // fields of 480 x 120: short frames on llvmpipe
constexpr float kSparks = 9.f, kNone = 0.f;

// Dark picture with a white square moving right by 3 pixels a frame.
std::vector<uint8_t> MovingSquare(int frame) {
  return kivtest::SpotScene{kW, kH, {{20, 9, 14, 14, 3}}}.Frame(frame);
}

class DebrisStage : public kivtest::LiveEffectTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(effect_.ok);
    effect_.Set("Mask_Source", 1.f);  // luma key: the square is the body
    effect_.Set("Debris", 1.f);
    effect_.Set("Material", kSparks);
  }
  // Draws frame `i` of the moving square; the frame must succeed.
  std::vector<float> Frame(int i) {
    host_.SetInput(MovingSquare(i));
    EXPECT_EQ(effect_.Frame(host_), FF_SUCCESS) << "frame " << i;
    return host_.Output();
  }
  std::vector<Piece> Pool() {
    return kivtest::ReadPieces(kiv::DebrisTargets::Textures(kiv::TestPeer::DebrisPool(effect_.fx).Read()));
  }
  static int Alive(const std::vector<Piece>& pool) {
    int n = 0;
    for (const Piece& p : pool) n += p.s[1][0] > 0.f;
    return n;
  }

  kivtest::EffectInstance effect_{kW, kH};
  kivtest::HostFrame host_{kW, kH, MovingSquare(0), kW, kH};
};

// Valid premultiplied colour: every channel in 0..1 and no colour above its alpha.
int InvalidPixels(const std::vector<float>& rgba) {
  int bad = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const float a = rgba[i + 3];
    bool ok = a >= 0.f && a <= 1.f;
    for (int c = 0; c < 3; ++c) ok = ok && rgba[i + c] >= 0.f && rgba[i + c] <= a + 0.5f / 255.f;
    bad += !ok;
  }
  return bad;
}

TEST_F(DebrisStage, MovingBodyShedsAndNoneFreezesThePool) {
  int frame = 0;
  for (; frame < 8 && Alive(Pool()) == 0; ++frame) Frame(frame);
  const std::vector<Piece> pool = Pool();
  ASSERT_GT(Alive(pool), 0) << "the moving square shed no piece in " << frame << " frames";
  const long long counter = kiv::TestPeer::DebrisSteps(effect_.fx);
  const float clock = kiv::TestPeer::DebrisClock(effect_.fx);
  EXPECT_EQ(counter, frame);

  effect_.Set("Material", kNone);
  for (int i = 0; i < 3; ++i) Frame(frame + i);
  const std::vector<Piece> frozen = Pool();
  for (int i = 0; i < kiv::kPieceCount; ++i)
    for (int k = 0; k < 16; ++k)
      ASSERT_EQ(frozen[i].at(k), pool[i].at(k)) << "piece " << i << " " << kivtest::kPieceFields[k];
  EXPECT_EQ(kiv::TestPeer::DebrisSteps(effect_.fx), counter);
  EXPECT_EQ(kiv::TestPeer::DebrisClock(effect_.fx), clock);

  effect_.Set("Material", kSparks);
  Frame(frame + 3);
  EXPECT_EQ(kiv::TestPeer::DebrisSteps(effect_.fx), counter + 1);
  EXPECT_FLOAT_EQ(kiv::TestPeer::DebrisClock(effect_.fx), clock + 1.f / 60.f);
  EXPECT_EQ(kivtest::HostStateViolations(), "");
}

// The picture of tile i of an atlas, 32 x 32 RGBA.
std::vector<float> Tile(const std::vector<float>& atlas, int i) {
  std::vector<float> tile;
  const int x0 = (i % 12) * 32, y0 = (i / 12) * 32;
  for (int y = y0; y < y0 + 32; ++y)
    tile.insert(tile.end(), atlas.begin() + (size_t(y) * kiv::kAtlasWidth + x0) * 4,
                atlas.begin() + (size_t(y) * kiv::kAtlasWidth + x0 + 32) * 4);
  return tile;
}

// Frame after frame the read and write sets trade places; the atlas shows every living piece
// with the picture captured in the frame it was born, while the picture under it moves on.
TEST_F(DebrisStage, PiecesKeepTheirBirthPictureWhileTheSetsAlternate) {
  std::vector<std::vector<float>> birth(kiv::kPieceCount);
  int kept = 0;
  int readIndex = kiv::TestPeer::DebrisPool(effect_.fx).ReadIndex();
  for (int frame = 0; frame < 14; ++frame) {
    Frame(frame);
    const kiv::DebrisTargets& pool = kiv::TestPeer::DebrisPool(effect_.fx);
    if (kiv::TestPeer::DebrisSteps(effect_.fx) > 0) {
      EXPECT_NE(pool.ReadIndex(), readIndex) << "frame " << frame << ": the sets did not swap";
      readIndex = pool.ReadIndex();
    }
    const std::vector<Piece> pieces = Pool();
    const std::vector<float> atlas = kivtest::ReadPixels(pool.Atlas());
    for (int i = 0; i < kiv::kPieceCount; ++i) {
      if (pieces[i].s[1][0] <= 0.f) {
        birth[i].clear();
      } else if (pieces[i].s[2][2] > 0.5f) {
        birth[i] = Tile(atlas, i);
      } else if (!birth[i].empty()) {
        ++kept;
        ASSERT_EQ(Tile(atlas, i), birth[i]) << "frame " << frame << ": piece " << i << " lost its picture";
      }
    }
  }
  EXPECT_GT(kept, 20) << "too few living pieces to tell";
}

// The draw is given the frame's interval: the frame equals the draw of the stage's final state
// with that interval, and differs from the draw with the other rate's (motion blur and reach
// grow with it).
TEST_F(DebrisStage, TheFrameIntervalReachesTheDraw) {
  ffglex::FFGLScreenQuad quad;
  ASSERT_TRUE(quad.Initialise());
  kiv::DebrisDrawPass draw;
  ASSERT_TRUE(draw.Compile());
  ffglex::FFGLFBO redrawn;
  ASSERT_TRUE(redrawn.Create(kW, kH, GL_RGBA8));
  for (double rate : {30.0, 60.0}) {
    SCOPED_TRACE(std::to_string(int(rate)) + " frames per second");
    kivtest::EffectInstance effect(kW, kH);
    ASSERT_TRUE(effect.ok);
    effect.Set("Mask_Source", 1.f);
    effect.Set("Debris", 1.f);
    effect.Set("Material", kSparks);
    std::vector<float> output;
    for (int frame = 0; frame < 8; ++frame) {
      host_.SetInput(MovingSquare(frame));
      effect.fx.SetTime(1.0 + frame / rate);
      ASSERT_EQ(effect.Frame(host_), FF_SUCCESS);
      output = host_.Output();
    }
    const kiv::DebrisTargets& pool = kiv::TestPeer::DebrisPool(effect.fx);
    const ffglex::FFGLFBO& fx = *kiv::TestPeer::DebrisFxTarget(effect.fx);
    ASSERT_GT(Alive(kivtest::ReadPieces(kiv::DebrisTargets::Textures(pool.Read()))), 0);
    const auto drawnWith = [&](float lastDt) {
      kiv::DebrisDrawInputs in;
      in.fx = fx.GetTextureID();
      in.atlas = pool.Atlas().GetTextureID();
      in.state = kiv::DebrisTargets::Textures(pool.Read());
      in.lastDt = lastDt;
      in.aspect = float(fx.Width()) / float(fx.Height());
      in.ptime = kiv::TestPeer::DebrisClock(effect.fx);
      in.values = kiv::DrawingUniforms(kiv::kMaterials[7]);
      const GLint viewport[4] = {0, 0, kW, kH};
      draw.Run(in, redrawn.GetGLID(), viewport, quad);
      return kivtest::ReadPixels(redrawn);
    };
    EXPECT_TRUE(drawnWith(float(1.0 / rate)) == output) << "not the draw with this frame's interval";
    EXPECT_FALSE(drawnWith(float(1.0 / (90.0 - rate))) == output) << "the interval makes no difference";
  }
  redrawn.Release();
  draw.Release();
  quad.Release();
}

// NaN, infinities and huge values on the four debris controls, each for a frame among normal
// ones: every pixel stays valid and the pool keeps only finite, bounded values.
TEST_F(DebrisStage, HostileControlsLeaveNoTrace) {
  for (int i = 0; i < 4; ++i) Frame(i);  // warm fields, some pieces in the air
  const float hostile[] = {NAN, INFINITY, -INFINITY, 3e38f, -3e38f};
  const char* controls[] = {"Debris", "Collide", "Ground", "Material"};
  const float normal[] = {1.f, 1.f, 1.f, kSparks};
  int frame = 4;
  for (float value : hostile) {
    for (int c = 0; c < 4; ++c) {
      effect_.Set(controls[c], value);
      EXPECT_EQ(InvalidPixels(Frame(frame++)), 0) << controls[c] << " = " << value;
      effect_.Set(controls[c], normal[c]);
    }
  }
  Frame(frame);
  for (const Piece& p : Pool())
    for (int k = 0; k < 16; ++k)
      ASSERT_TRUE(std::isfinite(p.at(k)) && std::fabs(p.at(k)) < 1e6f) << kivtest::kPieceFields[k] << " = " << p.at(k);
}

// Fails the framebuffer check of the seventh debris target: the six made are released, the
// frame renders without debris, the next frame does not try again, and a resize makes the
// whole pool.
int g_statusCalls = 0, g_failAt = 0;
PFNGLCHECKFRAMEBUFFERSTATUSPROC g_realStatus = nullptr;
GLenum GLAPIENTRY FailingStatus(GLenum target) {
  return ++g_statusCalls == g_failAt ? GL_FRAMEBUFFER_UNSUPPORTED : g_realStatus(target);
}

TEST_F(DebrisStage, PoolFailingPartWayIsReleasedAndRetriedAfterAResize) {
  effect_.Set("Material", kNone);
  Frame(0);
  const kivtest::LiveGLObjects before = kivtest::CountLiveGLObjects();

  effect_.Set("Material", kSparks);
  g_realStatus = __glewCheckFramebufferStatus;
  __glewCheckFramebufferStatus = FailingStatus;
  g_statusCalls = 0;
  g_failAt = 1 + 7;  // the fx target is checked first, then the state targets in order
  Frame(1);
  __glewCheckFramebufferStatus = g_realStatus;
  EXPECT_FALSE(kiv::TestPeer::DebrisPool(effect_.fx).Exist());
  const kivtest::LiveGLObjects failed = kivtest::CountLiveGLObjects();
  EXPECT_EQ(failed.framebuffers, before.framebuffers + 1) << "only the fx target may stay";
  EXPECT_EQ(failed.textures, before.textures + 1);
  EXPECT_EQ(kiv::TestPeer::DebrisSteps(effect_.fx), 0) << "debris must not run on an incomplete pool";

  __glewCheckFramebufferStatus = FailingStatus;
  g_statusCalls = 0;
  g_failAt = 0;  // counts only
  Frame(2);
  __glewCheckFramebufferStatus = g_realStatus;
  EXPECT_FALSE(kiv::TestPeer::DebrisPool(effect_.fx).Exist());
  EXPECT_EQ(g_statusCalls, 0) << "the failed pool was tried again";
  EXPECT_EQ(kivtest::CountLiveGLObjects().framebuffers, failed.framebuffers);

  kivtest::HostFrame resized{kW, kH, MovingSquare(3), kW, kH / 2};
  EXPECT_EQ(effect_.Frame(resized), FF_SUCCESS);
  EXPECT_TRUE(kiv::TestPeer::DebrisPool(effect_.fx).Exist());
  // The fx target, the nine pool targets, each set's four-output state framebuffer, the draw
  // pass's piece texture, coarse bins and bins, and the resized host's own framebuffer.
  EXPECT_EQ(kivtest::CountLiveGLObjects().framebuffers, before.framebuffers + 15 + 1);
  EXPECT_EQ(kiv::TestPeer::DebrisSteps(effect_.fx), 1);
  EXPECT_EQ(kivtest::HostStateViolations(), "");
}

// The draw's scratch targets: one that cannot be made is tried once, not every frame, and the
// frames go on without it.
TEST_F(DebrisStage, ScratchTargetThatCannotBeMadeIsTriedOnce) {
  const kiv::UniformVec2 bins = kiv::DebrisBinPass::Grid(kW, kH);
  const struct {
    const char* what;
    int width, height;
  } cases[] = {{"piece texture", kiv::kPieceCount, kiv::kPieceRowCount}, {"bins", int(bins.x), int(bins.y)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kivtest::RefusedTargetSize refused({c.width, c.height});
    kivtest::EffectInstance effect{kW, kH};
    ASSERT_TRUE(effect.ok);
    effect.Set("Mask_Source", 1.f);
    effect.Set("Debris", 1.f);
    effect.Set("Material", kSparks);
    for (int frame = 0; frame < 4; ++frame) {
      host_.SetInput(MovingSquare(frame));
      EXPECT_EQ(effect.Frame(host_), FF_SUCCESS) << "frame " << frame;
    }
    EXPECT_EQ(refused.Attempts(), 1);
  }
}

}  // namespace
