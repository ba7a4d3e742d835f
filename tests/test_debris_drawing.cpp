// The piece atlas and the draw pass on llvmpipe: capture only in the birth frame, tiles kept
// while their piece lives, the effect output untouched when no piece lives, each shape drawn
// where its state puts it (through the perspective), and depth deciding front or behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "debris/DebrisAtlasPass.h"
#include "debris/DebrisDrawPass.h"
#include "debris/MaterialTable.h"
#include "ffgl/FFGLScreenQuad.h"
#include "tests/support/DebrisTestSupport.h"
#include "tests/support/FieldTestSupport.h"
#include "tests/support/GLTestContext.h"

namespace {

using kivtest::Piece;

constexpr int kW = 96, kH = 54;
constexpr float kAspect = float(kW) / float(kH);
constexpr float kByte = 1.f / 255.f;

struct ByteTexture {
  ByteTexture(int w, int h, const std::vector<uint8_t>& rgba) : id(kivtest::MakeByteTexture(w, h, rgba.data())) {}
  ByteTexture(const ByteTexture&) = delete;
  ByteTexture& operator=(const ByteTexture&) = delete;
  ~ByteTexture() { kivtest::DeleteTexture(id); }
  GLuint id;
};

std::vector<uint8_t> Filled(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> out;
  for (int i = 0; i < w * h; ++i) out.insert(out.end(), {r, g, b, a});
  return out;
}

Piece LivePiece(float x, float y, float size, float z) {
  Piece p;
  p.s[0][0] = x, p.s[0][1] = y;
  p.s[1][0] = 0.9f;                                 // life: neither fading in nor melting
  p.s[2][0] = size, p.s[2][1] = 0.3f, p.s[2][3] = 1.f;  // size, phase seed, life scale
  p.s[3][0] = z;
  return p;
}

class DebrisDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kivtest::SharedContext().Ok()) GTEST_SKIP() << "no headless OpenGL 4.1 context";
    ASSERT_TRUE(quad_.Initialise());
    ASSERT_TRUE(atlas_.Compile());
    ASSERT_TRUE(draw_.Compile());
    ASSERT_TRUE(output_.Create(kW, kH, GL_RGBA32F));
  }
  void TearDown() override {
    output_.Release();
    draw_.Release();
    atlas_.Release();
    quad_.Release();
  }

  std::vector<float> Draw(const std::vector<Piece>& pieces, GLuint fx, GLuint atlas, int row, float ptime = 0.f) {
    kivtest::PieceTextures state(pieces);
    kiv::DebrisDrawInputs in;
    in.fx = fx;
    in.atlas = atlas;
    in.state = state.state;
    in.aspect = kAspect;
    in.ptime = ptime;
    in.values = kiv::DrawingUniforms(kiv::kMaterials[row]);
    const GLint viewport[4] = {0, 0, kW, kH};
    draw_.Run(in, output_.GetGLID(), viewport, quad_);
    return kivtest::ReadPixels(output_);
  }

  ffglex::FFGLScreenQuad quad_;
  kiv::DebrisAtlasPass atlas_;
  kiv::DebrisDrawPass draw_;
  ffglex::FFGLFBO output_;
};

kivtest::Rgba At(const std::vector<float>& pixels, float u, float v) {
  return kivtest::TexelAt(pixels, kW, int(u * kW), int(v * kH));
}

float MaxDifference(kivtest::Rgba a, kivtest::Rgba b) {
  float d = 0.f;
  for (int c = 0; c < 4; ++c) d = std::max(d, std::fabs(a[c] - b[c]));
  return d;
}

// A born piece's tile holds the effect output around its birth point, in a square of half side
// `size` (P units); the other tiles are copied texel for texel. Next frame, with the piece
// alive but not newly born, its tile survives a changed picture.
TEST_F(DebrisDrawingTest, AtlasCapturesOnlyInTheBirthFrame) {
  constexpr int kFxW = 64, kFxH = 36;
  constexpr float kFxAspect = float(kFxW) / kFxH;
  std::vector<float> ramp;  // r = u, g = v at texel centres: bilinear samples are exact
  for (int y = 0; y < kFxH; ++y)
    for (int x = 0; x < kFxW; ++x) ramp.insert(ramp.end(), {(x + 0.5f) / kFxW, (y + 0.5f) / kFxH, 0.5f, 1.f});
  kivtest::Texture fx(kFxW, kFxH, ramp);
  std::vector<uint8_t> previous(size_t(kiv::kAtlasWidth) * kiv::kAtlasHeight * 4);
  for (size_t i = 0; i < previous.size(); ++i) previous[i] = uint8_t((i * 37) % 251);
  ByteTexture before(kiv::kAtlasWidth, kiv::kAtlasHeight, previous);

  constexpr int kBorn = 17;  // tile (5, 1)
  std::vector<Piece> pieces(kiv::kPieceCount);
  pieces[kBorn] = LivePiece(0.4f, 0.6f, 0.1f, 0.f);
  pieces[kBorn].s[2][2] = 1.f;  // spawned this frame
  pieces[3] = LivePiece(0.7f, 0.3f, 0.1f, 0.f);  // alive, born earlier
  ffglex::FFGLFBO first, second;
  ASSERT_TRUE(first.Create(kiv::kAtlasWidth, kiv::kAtlasHeight, GL_RGBA8));
  ASSERT_TRUE(second.Create(kiv::kAtlasWidth, kiv::kAtlasHeight, GL_RGBA8));
  {
    kivtest::PieceTextures state(pieces);
    atlas_.Run({fx.id, before.id, state.state.s[0], state.state.s[2], kFxAspect}, first, quad_);
  }
  const std::vector<float> captured = kivtest::ReadPixels(first);
  int wrong = 0;
  for (int y = 0; y < kiv::kAtlasHeight; ++y)
    for (int x = 0; x < kiv::kAtlasWidth; ++x) {
      const kivtest::Rgba got = kivtest::TexelAt(captured, kiv::kAtlasWidth, x, y);
      kivtest::Rgba want;
      if (x / 32 == kBorn % 12 && y / 32 == kBorn / 12) {
        const float lx = ((x % 32) + 0.5f) / 32.f * 2.f - 1.f, ly = ((y % 32) + 0.5f) / 32.f * 2.f - 1.f;
        want = {0.4f + lx * 0.1f / kFxAspect, 0.6f + ly * 0.1f, 0.5f, 1.f};
      } else {
        const uint8_t* p = &previous[(size_t(y) * kiv::kAtlasWidth + x) * 4];
        want = {p[0] * kByte, p[1] * kByte, p[2] * kByte, p[3] * kByte};
      }
      if (MaxDifference(want, got) > 0.75f * kByte && ++wrong <= 4)
        ADD_FAILURE() << "atlas texel " << x << "," << y << ": expected " << want.r << " " << want.g << " "
                      << want.b << " " << want.a << ", got " << got.r << " " << got.g << " " << got.b << " "
                      << got.a;
    }
  EXPECT_EQ(wrong, 0);

  // Next frame: a new picture, the piece still alive, no longer newly born.
  pieces[kBorn].s[2][2] = 0.f;
  kivtest::Texture black(kFxW, kFxH, kivtest::Uniform(kFxW, kFxH, {0.f, 0.f, 0.f, 1.f}));
  {
    kivtest::PieceTextures state(pieces);
    atlas_.Run({black.id, first.GetTextureID(), state.state.s[0], state.state.s[2], kFxAspect}, second, quad_);
  }
  EXPECT_EQ(kivtest::ReadPixels(second), captured) << "a living piece's tile changed";
  first.Release();
  second.Release();
}

// No live piece: no piece, no contact shadow, the effect output comes back as it was, even
// with dead pieces lying on the floor and over the picture.
TEST_F(DebrisDrawingTest, AllPiecesDeadGivesTheEffectOutput) {
  std::vector<uint8_t> picture;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t a = uint8_t(x * 255 / (kW - 1));  // from transparent to opaque
      picture.insert(picture.end(), {uint8_t(a * (y % 5) / 4), uint8_t(a / 2), uint8_t(a * 3 / 4), a});
    }
  ByteTexture fx(kW, kH, picture);
  ByteTexture atlas(kiv::kAtlasWidth, kiv::kAtlasHeight, Filled(kiv::kAtlasWidth, kiv::kAtlasHeight, 250, 20, 20, 255));
  std::vector<Piece> pieces(kiv::kPieceCount);
  for (int i = 0; i < kiv::kPieceCount; ++i) {
    pieces[i] = LivePiece(float(i % 12) / 11.f, i < 12 ? 0.04f : float(i / 12) / 8.f, 0.05f, i % 3 - 1.f);
    pieces[i].s[1][0] = 0.f;  // dead
  }
  for (int row : {0, 5, 6, 9}) {
    const std::vector<float> out = Draw(pieces, fx.id, atlas.id, row);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t* p = &picture[(size_t(y) * kW + x) * 4];
        const kivtest::Rgba want{p[0] * kByte, p[1] * kByte, p[2] * kByte, p[3] * kByte};
        if (MaxDifference(want, kivtest::TexelAt(out, kW, x, y)) > 1e-4f && ++wrong <= 3)
          ADD_FAILURE() << "row " << row << ": pixel " << x << "," << y << " changed";
      }
    EXPECT_EQ(wrong, 0) << "row " << row;
  }
}

// One piece of each shape over an opaque grey picture, towards the camera (z -0.5): it covers
// the pixel at its projected centre and leaves a far pixel alone.
TEST_F(DebrisDrawingTest, EachShapeLandsWhereItsStateSays) {
  ByteTexture fx(kW, kH, Filled(kW, kH, 77, 77, 77, 255));
  ByteTexture atlas(kiv::kAtlasWidth, kiv::kAtlasHeight, Filled(kiv::kAtlasWidth, kiv::kAtlasHeight, 230, 25, 25, 255));
  const kivtest::Rgba grey{77 * kByte, 77 * kByte, 77 * kByte, 1.f};
  constexpr float kX = 0.35f, kY = 0.55f, kZ = -0.5f;
  // Perspective 2 / (2 + z) about the frame centre, in P space.
  const float persp = 2.f / (2.f + kZ);
  const float cu = (0.5f * kAspect + (kX * kAspect - 0.5f * kAspect) * persp) / kAspect;
  const float cv = 0.5f + (kY - 0.5f) * persp;
  // A time slot in which piece 0 of "Digital" is not blinked off.
  float ptime = 0.f;
  while (kivtest::Hash(0.f, std::floor(15.f * ptime)) < 0.18f) ptime += 1.f / 15.f;

  for (int row = 0; row < kiv::kMaterialCount; ++row) {
    std::vector<Piece> pieces(kiv::kPieceCount);
    pieces[0] = LivePiece(kX, kY, 0.06f, kZ);
    const std::vector<float> out = Draw(pieces, fx.id, atlas.id, row, ptime);
    // A fluttering piece sways sideways by mFlutA / mFlutW sin(mFlutW age + phase), scaled by
    // the perspective.
    const kiv::MaterialPreset& m = kiv::kMaterials[row];
    const float age = (1.f - pieces[0].s[1][0]) * m.mLife;
    const float sway = m.mFlutW > 0.f ? m.mFlutA / m.mFlutW * std::sin(m.mFlutW * age + 0.3f) * persp : 0.f;
    EXPECT_GT(MaxDifference(At(out, cu + sway / kAspect, cv), grey), 0.05f)
        << "row " << row << ": nothing at the projected centre";
    EXPECT_LT(MaxDifference(At(out, 0.85f, 0.5f), grey), 1e-4f) << "row " << row << ": drawn far away";
  }
}

// Behind the body (z >= -0.05) a piece shows only where the effect output is not opaque; in
// front (z < -0.05) it covers it.
TEST_F(DebrisDrawingTest, DepthPutsAPieceInFrontOrBehind) {
  ByteTexture opaque(kW, kH, Filled(kW, kH, 77, 77, 77, 255));
  ByteTexture empty(kW, kH, Filled(kW, kH, 0, 0, 0, 0));
  ByteTexture atlas(kiv::kAtlasWidth, kiv::kAtlasHeight, Filled(kiv::kAtlasWidth, kiv::kAtlasHeight, 230, 25, 25, 255));
  struct Case {
    const char* what;
    float z;
    GLuint fx;
    bool visible;
  } cases[] = {{"behind, opaque body", 0.3f, opaque.id, false},
               {"at the body, opaque", -0.05f, opaque.id, false},
               {"in front, opaque body", -0.3f, opaque.id, true},
               {"behind, nothing drawn", 0.3f, empty.id, true}};
  for (const Case& c : cases) {
    for (int row : {1, 6}) {  // a lit shard and an emissive spark
      std::vector<Piece> pieces(kiv::kPieceCount);
      pieces[0] = LivePiece(0.5f, 0.5f, 0.06f, c.z);
      const std::vector<float> out = Draw(pieces, c.fx, atlas.id, row);
      const kivtest::Rgba background =
          c.fx == opaque.id ? kivtest::Rgba{77 * kByte, 77 * kByte, 77 * kByte, 1.f} : kivtest::Rgba{0, 0, 0, 0};
      const float d = MaxDifference(At(out, 0.5f, 0.5f), background);
      if (c.visible)
        EXPECT_GT(d, 0.05f) << c.what << ", row " << row;
      else
        EXPECT_LT(d, 1e-4f) << c.what << ", row " << row;
    }
  }
}

}  // namespace
