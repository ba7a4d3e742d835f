// The piece atlas and the draw pass on llvmpipe: capture only in the birth frame, cells kept
// while their piece lives, the effect output untouched when no piece lives, each shape drawn
// where its state puts it (through the perspective), depth deciding front or behind, and the
// per-bin lists of pieces leaving the picture as it is without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "debris/DebrisAtlasPass.h"
#include "debris/DebrisDrawPass.h"
#include "debris/DebrisPiecePass.h"
#include "debris/MaterialTable.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/ScopedBindings.h"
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

// Unlike any colour a draw of the test pictures gives.
void FillWithStaleColour(const ffglex::FFGLFBO& target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.GetGLID());
  glClearColor(0.3f, 0.9f, 0.6f, 0.5f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0.f, 0.f, 0.f, 0.f);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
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

  // One draw of `pieces` by `pass` into `out`, at its own size and aspect, read back.
  std::vector<float> DrawWith(kiv::DebrisDrawPass& pass, const ffglex::FFGLFBO& out,
                              const std::vector<Piece>& pieces, GLuint fx, GLuint atlas, int row, float ptime,
                              float lastDt = 1.f / 60.f) {
    kivtest::PieceTextures state(pieces);
    kiv::DebrisDrawInputs in;
    in.fx = fx;
    in.atlas = atlas;
    in.state = state.state;
    in.lastDt = lastDt;
    in.aspect = float(out.Width()) / float(out.Height());
    in.ptime = ptime;
    in.values = kiv::DrawingUniforms(kiv::kMaterials[row]);
    const GLint viewport[4] = {0, 0, out.Width(), out.Height()};
    FillWithStaleColour(out);  // a pixel the draw leaves out keeps it
    pass.Run(in, out.GetGLID(), viewport, quad_);
    return kivtest::ReadPixels(out);
  }
  std::vector<float> Draw(const std::vector<Piece>& pieces, GLuint fx, GLuint atlas, int row,
                          float ptime = 0.f) {
    return DrawWith(draw_, output_, pieces, fx, atlas, row, ptime);
  }
  // Draws `pieces` into `out` from the bins' lists and with every piece visited at every pixel:
  // the pixels that differ, the first three reported. `everyPiece` gets the second frame.
  int BinnedDifferences(const ffglex::FFGLFBO& out, const std::vector<Piece>& pieces, GLuint fx, GLuint atlas,
                        int row, float ptime, std::vector<float>& everyPiece);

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

// ---- the draw, transcribed ----------------------------------------------------------------------

struct V2 {
  float x, y;
};
struct V3 {
  float x, y, z;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
float Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
float Len(V2 a) { return std::sqrt(Dot(a, a)); }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V3 operator+(V3 a, float s) { return {a.x + s, a.y + s, a.z + s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Normalize(V3 a) { return a * (1.f / std::sqrt(Dot(a, a))); }
V3 Mix(V3 a, V3 b, float t) { return a * (1.f - t) + b * t; }
V3 Reflect(V3 i, V3 n) { return i + n * (-2.f * Dot(n, i)); }
float Mix(float a, float b, float t) { return a * (1.f - t) + b * t; }
float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
float Step(float edge, float x) { return x < edge ? 0.f : 1.f; }
float Mod(float x, float y) { return x - y * std::floor(x / y); }
using kivtest::Fract;
using kivtest::Smoothstep;

struct Rgba4 {
  float r = 0, g = 0, b = 0, a = 0;
  V3 rgb() const { return {r, g, b}; }
};
Rgba4 operator+(Rgba4 p, Rgba4 q) { return {p.r + q.r, p.g + q.g, p.b + q.b, p.a + q.a}; }
Rgba4 operator*(Rgba4 p, float s) { return {p.r * s, p.g * s, p.b * s, p.a * s}; }
Rgba4 WithAlpha(V3 c, float a) { return {c.x, c.y, c.z, a}; }

// A float RGBA picture and its bilinear, clamped sample.
struct Picture {
  int w, h;
  std::vector<float> rgba;
  Rgba4 At(float u, float v) const {
    Rgba4 c;
    float* out[4] = {&c.r, &c.g, &c.b, &c.a};
    for (int k = 0; k < 4; ++k) *out[k] = kivtest::Bilinear(rgba, w, h, k, u, v);
    return c;
  }
};

struct DrawScene {
  const Picture& fx;
  const Picture& atlas;
  const std::vector<Piece>& pieces;
  const kiv::MaterialPreset& m;
  float lastDt, aspect, ptime;
};

V3 Unpm(Rgba4 c, V3 fallback) { return c.a > 1e-3f ? c.rgb() * (1.f / c.a) : fallback; }
float Satan(float y, float x) { return std::fabs(x) + std::fabs(y) < 1e-20f ? 0.f : std::atan2(y, x); }

Rgba4 ReferenceDraw(const DrawScene& s, float u, float v) {
  const kiv::MaterialPreset& m = s.m;
  const float aspect = s.aspect;
  const Rgba4 f = s.fx.At(u, v);
  const V2 P{u * aspect, v}, C{aspect / 2.f, 0.5f};
  const float DCAM = 2.f;
  const V3 Lk{-0.4472f, 0.6202f, 0.6202f};
  const int shape = m.mShape >= kiv::kShapeFlake && m.mShape <= kiv::kShapeGrain ? m.mShape : kiv::kShapePixel;
  const bool shiny = shape == kiv::kShapeShard || shape == kiv::kShapeDrop || shape == kiv::kShapePixel;
  Rgba4 front, back;
  float floorShadow = 0.f;
  V3 glowF{0, 0, 0}, glowB{0, 0, 0};
  const auto cellColour = [&](int i, V2 t) {
    return s.atlas.At((float(i % 12) + t.x) / 12.f, (float(i / 12) + t.y) / 8.f);
  };

  for (int i = 0; i < kiv::kPieceCount; ++i) {
    const Piece& p = s.pieces[i];
    const float* S0 = p.s[0];
    const float* S1 = p.s[1];
    const float* S2 = p.s[2];
    const float* S3 = p.s[3];
    const float persp = DCAM / std::max(DCAM + S3[0], 0.35f);
    const V2 cp = C + (V2{S0[0] * aspect, S0[1]} - C) * persp;
    const V2 vP = V2{S0[2] * aspect, S0[3]} * persp;
    const float spd = Len(vP);
    const float sz0 = S2[0] * persp;
    const float ext = sz0 * (1.f + 8.f * m.mStretch * spd) * (1.f + m.mExpand) * 1.7f + 0.2f * m.mFlutA +
                      1.5f * spd * s.lastDt;
    const V2 dp0 = P - cp;
    const float hgt = S0[1] - 0.03f;
    if (hgt < 0.2f && v < 0.08f) {
      const V2 sp{P.x - cp.x, 5.f * (P.y - 0.03f)};
      const float shadow = std::exp(-Dot(sp, sp) / std::max(2.f * sz0 * sz0, 1e-6f)) *
                           std::exp(-12.f * std::max(hgt, 0.f)) * Step(0.001f, S1[0]) * 0.5f;
      if (shadow >= 1.f / 4096.f) floorShadow = std::max(floorShadow, shadow);  // fainter ones are left out
    }
    if (Dot(dp0, dp0) > ext * ext || S1[0] <= 0.f) continue;

    const float age = (1.f - S1[0]) * m.mLife, ph = S2[1];
    const float endB = 1.f - Smoothstep(0.f, 0.5f, S1[0]);
    const float sz = sz0 * (1.f + m.mExpand * (1.f - S1[0])) * (1.f + 0.35f * endB);
    V2 dp = dp0 - V2{m.mFlutA / std::max(m.mFlutW, 1e-3f) * std::sin(m.mFlutW * age + ph) * persp, 0.f};
    const float blurLen = spd * s.lastDt * 0.5f / std::max(sz, 1e-4f);
    if (shape != kiv::kShapeDrop && shape != kiv::kShapeSpark && spd > 1e-4f) {
      const V2 e = vP * (1.f / spd);
      dp = dp - e * (Dot(dp, e) * (1.f - 1.f / (1.f + blurLen)));
    }
    if (m.mQuant > 0.5f) {
      const float q = std::max(sz, 0.004f);
      dp = P - V2{(std::floor(cp.x / q) + 0.5f) * q, (std::floor(cp.y / q) + 0.5f) * q};
    }
    float ang = S1[2], tilt = S3[2];
    if (m.mFlutW > 0.f) {
      ang += 0.7f * std::sin(m.mFlutW * age + 1.3f * ph);
      tilt += 0.9f * std::sin(0.7f * m.mFlutW * age + ph);
    }
    const float ct = std::cos(tilt);
    const float fore = std::max(std::fabs(ct), shape == kiv::kShapeLeaf ? 0.38f : 0.2f);
    const float ca = std::cos(ang), sa = std::sin(ang);
    const V2 l = V2{ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y} * (1.f / sz);
    const V2 lf{l.x / fore, l.y};
    V3 n = Normalize({ca * std::sin(tilt), sa * std::sin(tilt), ct});
    float dif = std::fabs(Dot(n, Lk));
    float backside = ct < 0.f ? 0.62f : 1.f;
    const V2 e1{0.05f / aspect, 0.f}, e2{0.f, 0.05f};
    const Rgba4 envS =
        s.fx.At(u + e1.x, v) + s.fx.At(u - e1.x, v) + s.fx.At(u, v + e2.y) + s.fx.At(u, v - e2.y);
    const V3 env = Unpm(envS * 0.25f, {0, 0, 0}) * std::min(0.25f * envS.a + 0.15f, 1.f);

    float mm = 0.f, emissive = 0.f, thick = 0.f;
    const V2 tuv{Clamp(0.5f * lf.x + 0.5f, 0.02f, 0.98f), Clamp(0.5f * lf.y + 0.5f, 0.02f, 0.98f)};
    const V2 centre{0.5f, 0.5f};
    Rgba4 c;
    if (shape == kiv::kShapeFlake) {
      const float th = Satan(lf.y, lf.x);
      const float rr = 0.72f + 0.14f * std::sin(3.f * th + ph) + 0.08f * std::sin(5.f * th + 1.7f * ph);
      const float r = Len(lf);
      mm = 1.f - Smoothstep(rr - 0.06f, rr, r);
      thick = 0.35f * Smoothstep(rr - 0.12f - 0.25f * (1.f - fore), rr - 0.04f, r);
      c = cellColour(i, tuv);
    } else if (shape == kiv::kShapeShard) {
      const float nn = 3.f + std::floor(3.f * Fract(0.37f * ph));
      const float th = Satan(lf.y, lf.x) + ph;
      const float rp = std::cos(3.14159f / nn) / std::cos(Mod(th, 6.28318f / nn) - 3.14159f / nn);
      const float r = Len(lf);
      mm = 1.f - Smoothstep(0.82f * rp - 0.03f, 0.82f * rp, r);
      thick = Smoothstep(0.82f * rp - 0.1f - 0.35f * (1.f - fore), 0.82f * rp - 0.02f, r);
      c = cellColour(i, tuv);
      c = WithAlpha(c.rgb() + 0.3f * thick * c.a, c.a);
    } else if (shape == kiv::kShapeLeaf) {
      const float w = 0.42f * std::pow(std::max(1.f - lf.y * lf.y, 0.f), 0.7f);
      mm = (1.f - Smoothstep(w - 0.05f, w, std::fabs(lf.x))) * Step(std::fabs(lf.y), 1.f);
      thick = 0.25f * Smoothstep(w - 0.1f, w - 0.02f, std::fabs(lf.x));
      c = cellColour(i, tuv);
      c = WithAlpha(c.rgb() * (0.85f + 0.3f * Smoothstep(-0.4f, 0.4f, lf.x)), c.a);
      c = WithAlpha(c.rgb() + V3{0.12f, 0.14f, 0.05f} * (std::exp(-90.f * lf.x * lf.x) * c.a), c.a);
    } else if (shape == kiv::kShapeDrop) {
      const V2 e = spd > 1e-4f ? vP * (1.f / spd) : V2{0.f, -1.f};
      V2 q = V2{Dot(dp, e), e.x * dp.y - e.y * dp.x} * (1.f / sz);
      q.x /= 1.f + 8.f * m.mStretch * spd + blurLen;
      mm = 1.f - Smoothstep(0.85f, 1.f, Len(q));
      const V3 body = Unpm(cellColour(i, centre), {0.6f, 0.6f, 0.6f});
      const V3 nd{0.9f * q.x, 0.9f * q.y, std::sqrt(std::max(1.f - 0.81f * Dot(q, q), 0.f))};
      const float fr = std::pow(1.f - nd.z, 3.f);
      const V3 col =
          Mix(body * 1.05f + 0.08f, env + body * 0.6f + 0.25f, fr) +
          V3{1, 1, 1} * (1.6f * std::pow(std::max(Dot(Reflect(Lk * -1.f, nd), {0, 0, 1}), 0.f), 50.f));
      c = WithAlpha(col, 0.85f + 0.15f * fr);
      n = nd, dif = 1.f, backside = 1.f;
    } else if (shape == kiv::kShapePuff) {
      const float rot = age * (0.6f + 0.4f * Fract(ph));
      const V2 o1 = V2{std::cos(ph + rot), std::sin(ph + rot)} * 0.45f;
      const V2 o2 = V2{std::cos(1.7f * ph - rot), std::sin(1.7f * ph - rot)} * 0.4f;
      const float r = Len(l);
      mm = 0.32f * (std::exp(-2.2f * r * r) + 0.7f * std::exp(-3.f * Dot(l - o1, l - o1)) +
                    0.6f * std::exp(-3.5f * Dot(l - o2, l - o2)));
      const V2 t{Clamp(0.15f * l.x + 0.5f, 0.02f, 0.98f), Clamp(0.15f * l.y + 0.5f, 0.02f, 0.98f)};
      c = WithAlpha(Unpm(cellColour(i, t), {0.5f, 0.5f, 0.5f}), 1.f);
      emissive = m.mAdditive;
    } else if (shape == kiv::kShapeGlow) {
      const float r = Len(l);
      const float tw = 0.55f + 0.45f * std::sin(s.ptime * (14.f + 10.f * Fract(ph)) + 5.f * ph);
      mm = (std::exp(-14.f * r * r) +
            0.5f * (std::exp(-22.f * std::fabs(l.x)) * std::exp(-1.5f * l.y * l.y) +
                    std::exp(-22.f * std::fabs(l.y)) * std::exp(-1.5f * l.x * l.x))) *
           Mix(1.f, tw, m.mTwinkle);
      c = WithAlpha(Mix(Unpm(cellColour(i, centre), {1, 1, 1}), {1, 1, 1}, 0.35f) * 1.6f, 1.f);
      emissive = 1.f;
    } else if (shape == kiv::kShapeSpark) {
      const V2 e = spd > 1e-4f ? vP * (1.f / spd) : V2{0.f, 1.f};
      const V2 q = V2{Dot(dp, e), e.x * dp.y - e.y * dp.x} * (1.f / sz);
      const float len = 1.f + 14.f * m.mStretch * spd + blurLen;
      const float along = Clamp(q.x / len, -1.f, 0.3f);
      mm = std::exp(-6.f * q.y * q.y) * Smoothstep(-1.f, -0.2f, along) *
           (1.f - Smoothstep(0.f, 0.3f, q.x / len)) *
           Mix(1.f, 0.7f + 0.3f * std::sin(30.f * s.ptime + 7.f * ph), m.mTwinkle);
      const float cool = Smoothstep(0.f, 1.f, age / std::max(m.mLife, 1e-3f));
      const V3 hot = Mix(Unpm(cellColour(i, centre), {1.f, 0.7f, 0.3f}), {1.f, 0.95f, 0.8f}, 0.4f) * 1.8f;
      c = WithAlpha(Mix(hot, {1.f, 0.35f, 0.08f}, 0.6f * cool), 1.f);
      emissive = 1.f;
    } else if (shape == kiv::kShapeGrain) {
      mm = 1.f - Smoothstep(0.7f, 1.f, Len(l));
      c = WithAlpha(
          Unpm(cellColour(i, centre), {0.7f, 0.7f, 0.7f}) * (0.8f + 0.4f * kivtest::Hash(float(i), 3.f)),
          1.f);
    } else {
      if (kivtest::Hash(float(i), std::floor(15.f * s.ptime)) < 0.18f) continue;
      const V2 lq = dp * (1.f / sz);
      const float edge = std::max(std::fabs(lq.x), std::fabs(lq.y));
      mm = Step(edge, 0.7f);
      thick = 0.4f * Step(0.55f, edge);
      c = cellColour(i, {Clamp(0.5f * lq.x + 0.5f, 0.02f, 0.98f), Clamp(0.5f * lq.y + 0.5f, 0.02f, 0.98f)});
    }

    if (emissive < 0.5f && shape != kiv::kShapeDrop) {
      const V3 alb = Unpm(c, {0.5f, 0.5f, 0.5f});
      const float nearFloor = std::exp(-10.f * std::max(S0[1] - 0.03f, 0.f));
      const V3 floorBounce = Unpm(s.fx.At(u, 0.04f), env) * (0.25f * nearFloor);
      V3 col = alb * ((0.34f + 0.8f * dif) * backside) + env * alb * 0.45f + floorBounce * alb;
      col = Mix(col, col * 0.55f, thick);
      if (shiny) col = col + 0.8f * std::pow(std::max(Dot(Reflect(Lk * -1.f, n), {0, 0, 1}), 0.f), 40.f);
      c = WithAlpha(V3{std::min(col.x, 1.f), std::min(col.y, 1.f), std::min(col.z, 1.f)} * c.a, c.a);
    }
    c = WithAlpha(c.rgb() * (0.72f + 0.56f * Fract(3.17f * ph)), c.a);
    if (shape == kiv::kShapePuff) mm /= (1.f + m.mExpand * (1.f - S1[0])) * (1.f + m.mExpand * (1.f - S1[0]));
    if (shape == kiv::kShapeGlow) mm += 0.18f / (1.f + 10.f * Dot(l, l));
    const float rb = Len(lf);
    const float blob = 0.85f * std::exp(-1.6f * rb * rb);
    mm = Mix(mm, std::min(mm, blob) + 0.35f * blob, endB) * (1.f - 0.85f * endB);
    const float dz = S3[0];
    const float dof = Clamp(0.35f * std::fabs(dz), 0.f, 0.6f);
    mm *= 1.f - 0.35f * dof;
    if (dz > 0.f) c = WithAlpha(c.rgb() * (1.f - Clamp(0.18f * dz, 0.f, 0.45f)), c.a);
    mm *= Smoothstep(0.f, 0.3f, S1[0]) / (1.f + 0.3f * blurLen);
    if (mm <= 0.001f) continue;

    const bool inFront = dz < -0.05f;
    if (emissive > 0.f) {
      (inFront ? glowF : glowB) = (inFront ? glowF : glowB) + c.rgb() * (mm * emissive);
      c = c * (1.f - emissive);
    }
    c = c * mm;
    Rgba4& layer = inFront ? front : back;
    layer = c + layer * (1.f - c.a);
  }
  const auto glowLayer = [](V3 g) {
    return WithAlpha(g, Clamp(std::max(g.x, std::max(g.y, g.z)), 0.f, 1.f));
  };
  Rgba4 behind = back + glowLayer(glowB) * (1.f - back.a);
  behind = behind + Rgba4{0, 0, 0, floorShadow} * (1.f - behind.a);
  const Rgba4 res = f + behind * (1.f - f.a);
  const Rgba4 infront = front + glowLayer(glowF) * (1.f - front.a);
  const Rgba4 o = infront + res * (1.f - infront.a);
  const float a = Clamp(o.a, 0.f, 1.f);
  return {Clamp(o.r, 0.f, a), Clamp(o.g, 0.f, a), Clamp(o.b, 0.f, a), a};
}

// Five pieces in every regime the draw has: in front and behind, near and far (haze), whole,
// fading in and melting at the end of life, moving (motion blur) and still, tilted past
// face-on (back side), low enough to light from the floor and to cast contact shadows, in a
// time slot where some "Digital" pieces blink off. Every pixel of every material's frame
// against the transcription above, to an explicit tolerance.
TEST_F(DebrisDrawingTest, EveryShapeMatchesTheTranscribedDraw) {
  constexpr int kOutW = 128, kOutH = 72;
  constexpr float kOutAspect = float(kOutW) / kOutH, kLastDt = 1.f / 30.f;
  Picture fxPicture{kOutW, kOutH, {}};
  for (int y = 0; y < kOutH; ++y)
    for (int x = 0; x < kOutW; ++x) {
      const float u = (x + 0.5f) / kOutW, v = (y + 0.5f) / kOutH;
      const float a = Clamp((u - 0.35f) * 3.f, 0.f, 1.f);  // transparent at the left, opaque at the right
      fxPicture.rgba.insert(fxPicture.rgba.end(),
                            {a * (0.3f + 0.4f * u), a * 0.5f, a * (0.8f - 0.5f * v), a});
    }
  // Ramps across each cell; some cells are mostly blue, so no channel is always the brightest.
  Picture atlasPicture{kiv::kAtlasWidth, kiv::kAtlasHeight, {}};
  for (int y = 0; y < kiv::kAtlasHeight; ++y)
    for (int x = 0; x < kiv::kAtlasWidth; ++x) {
      const int cell = (y / 32) * 12 + x / 32;
      const float tx = (x % 32 + 0.5f) / 32.f, ty = (y % 32 + 0.5f) / 32.f, a = 0.6f + 0.2f * (cell % 3);
      atlasPicture.rgba.insert(atlasPicture.rgba.end(), {a * (0.2f + 0.6f * tx), a * (0.3f + 0.5f * ty),
                                                         a * (0.1f + 0.85f * Fract(0.37f * cell)), a});
    }
  kivtest::Texture fx(kOutW, kOutH, fxPicture.rgba),
      atlas(kiv::kAtlasWidth, kiv::kAtlasHeight, atlasPicture.rgba);

  struct Placed {
    int index;
    float x, y, vx, vy, life, ang, size, sd, z, tilt;
  } placed[] = {
      {0, 0.3f, 0.62f, 0.6f, 0.25f, 0.9f, 0.5f, 0.12f, 13.3f, -0.3f, 0.6f},  // in front, moving, whole
      {5, 0.68f, 0.45f, -0.4f, 0.8f, 0.3f, 2.f, 0.11f, 41.7f, 0.6f,
       2.5f},  // behind, hazy, melting, back side
      {13, 0.15f, 0.1f, 0.2f, -0.1f, 0.6f, 2.2f, 0.09f, 77.1f, 0.f,
       0.45f},                                                         // low: floor light, shadow, highlight
      {30, 0.85f, 0.8f, 0.f, 0.f, 0.15f, 0.f, 0.1f, 5.5f, -1.f, 0.f},  // near, still, fading in
      {50, 0.5f, 0.06f, 1.5f, 0.5f, 1.f, 0.3f, 0.07f, 60.2f, 1.5f, 1.2f},  // far, fast, on the floor
  };
  std::vector<Piece> pieces(kiv::kPieceCount);
  for (const Placed& q : placed) {
    Piece& p = pieces[q.index];
    p.s[0][0] = q.x, p.s[0][1] = q.y, p.s[0][2] = q.vx, p.s[0][3] = q.vy;
    p.s[1][0] = q.life, p.s[1][1] = 1.f, p.s[1][2] = q.ang;
    p.s[2][0] = q.size, p.s[2][1] = q.sd, p.s[2][3] = 1.f;
    p.s[3][0] = q.z, p.s[3][2] = q.tilt;
  }
  // A time slot in which some pieces blink off and most do not.
  float ptime = 0.f;
  const auto blinking = [&] {
    int off = 0;
    for (const Placed& q : placed) off += kivtest::Hash(float(q.index), std::floor(15.f * ptime)) < 0.18f;
    return off;
  };
  while (blinking() != 1) ptime += 1.f / 15.f;
  ptime += 0.021f;  // inside the slot, away from its edges

  ffglex::FFGLFBO out;
  ASSERT_TRUE(out.Create(kOutW, kOutH, GL_RGBA32F));
  constexpr float kTolerance = 5e-4f;  // the driver and this transcription agree to 1e-4
  for (int row = 0; row < kiv::kMaterialCount; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const std::vector<float> got = DrawWith(draw_, out, pieces, fx.id, atlas.id, row, ptime, kLastDt);
    const DrawScene scene{fxPicture, atlasPicture, pieces, kiv::kMaterials[row], kLastDt, kOutAspect, ptime};
    int wrong = 0, drawn = 0;
    float worst = 0.f;
    for (int y = 0; y < kOutH; ++y)
      for (int x = 0; x < kOutW; ++x) {
        const float u = (x + 0.5f) / kOutW, v = (y + 0.5f) / kOutH;
        const Rgba4 want = ReferenceDraw(scene, u, v);
        const kivtest::Rgba have = kivtest::TexelAt(got, kOutW, x, y);
        const kivtest::Rgba wanted{want.r, want.g, want.b, want.a};
        const float d = MaxDifference(wanted, have);
        worst = std::max(worst, d);
        if (d > kTolerance && ++wrong <= 3)
          ADD_FAILURE() << "pixel " << x << "," << y << ": expected " << want.r << " " << want.g << " "
                        << want.b << " " << want.a << ", got " << have.r << " " << have.g << " " << have.b
                        << " " << have.a;
        drawn += MaxDifference(wanted, kivtest::TexelAt(fxPicture.rgba, kOutW, x, y)) > 0.01f;
      }
    EXPECT_EQ(wrong, 0) << "largest difference " << worst;
    EXPECT_GT(drawn, 200) << "too little of the pieces shows";
  }
  out.Release();
}

// A born piece's cell holds the effect output around its birth point, in a square of half side
// `size` (P units); the other cells keep what they held. Next frame, with the piece alive but
// not newly born, its cell survives a changed picture.
TEST_F(DebrisDrawingTest, AtlasCapturesOnlyInTheBirthFrame) {
  constexpr int kFxW = 64, kFxH = 36;
  constexpr float kFxAspect = float(kFxW) / kFxH;
  std::vector<float> ramp;  // r = u, g = v at texel centres: bilinear samples are exact
  for (int y = 0; y < kFxH; ++y)
    for (int x = 0; x < kFxW; ++x) ramp.insert(ramp.end(), {(x + 0.5f) / kFxW, (y + 0.5f) / kFxH, 0.5f, 1.f});
  kivtest::Texture fx(kFxW, kFxH, ramp);
  std::vector<uint8_t> previous(size_t(kiv::kAtlasWidth) * kiv::kAtlasHeight * 4);
  for (size_t i = 0; i < previous.size(); ++i) previous[i] = uint8_t((i * 37) % 251);

  constexpr int kBorn = 17;  // cell (5, 1)
  std::vector<Piece> pieces(kiv::kPieceCount);
  pieces[kBorn] = LivePiece(0.4f, 0.6f, 0.1f, 0.f);
  pieces[kBorn].s[2][2] = 1.f;  // spawned this frame
  pieces[3] = LivePiece(0.7f, 0.3f, 0.1f, 0.f);  // alive, born earlier
  ffglex::FFGLFBO atlas;
  ASSERT_TRUE(atlas.Create(kiv::kAtlasWidth, kiv::kAtlasHeight, GL_RGBA8));
  {
    ffglex::ScopedTextureBinding bound(GL_TEXTURE_2D, atlas.GetTextureID());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kiv::kAtlasWidth, kiv::kAtlasHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                    previous.data());
  }
  {
    kivtest::PieceTextures state(pieces);
    atlas_.Run({fx.id, state.state.s[0], state.state.s[2], kFxAspect}, atlas, quad_);
  }
  const std::vector<float> captured = kivtest::ReadPixels(atlas);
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
    atlas_.Run({black.id, state.state.s[0], state.state.s[2], kFxAspect}, atlas, quad_);
  }
  EXPECT_EQ(kivtest::ReadPixels(atlas), captured) << "a living piece's cell changed";
  atlas.Release();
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

// Pieces lying on the floor cast shadows into the band at the bottom of the frame: a bin of the
// band lists a piece where its shadow (above the cut-off) reaches across to it, up to the
// shadow's end, and not every low piece, which made every pixel of the band visit all of them.
TEST_F(DebrisDrawingTest, AShadowBandBinListsOnlyThePiecesWhoseShadowReachesIt) {
  constexpr int kOutW = 320, kOutH = 180;
  constexpr float kOutAspect = float(kOutW) / kOutH;
  constexpr float kSize = 0.02f, kHeight = 0.035f;
  // The shadow 0.5 exp(-12 (height - 0.03)) exp(-dx^2 / (2 size^2)) falls to 1/4096 at reach.
  const float strength = 0.5f * std::exp(-12.f * (kHeight - 0.03f));
  const float reach = std::sqrt(std::log(strength * 4096.f) * 2.f * kSize * kSize) / kOutAspect;  // in uv
  // x in uv, inside bins, on the floor; the last 0.95 of the reach before a bin's edge (bins
  // are 0.05 wide), so that the shadow only just reaches the next bin.
  const std::vector<float> lying = {0.21f, 0.27f, 0.62f, 0.75f - 0.95f * reach};
  std::vector<Piece> pieces(kiv::kPieceCount);
  for (size_t i = 0; i < lying.size(); ++i) pieces[i] = LivePiece(lying[i], kHeight, kSize, 0.f);
  kivtest::PieceTextures state(pieces);
  ByteTexture atlas(kiv::kAtlasWidth, kiv::kAtlasHeight, Filled(kiv::kAtlasWidth, kiv::kAtlasHeight, 90, 90, 90, 255));
  kiv::DebrisPiecePass perPiece;
  kiv::DebrisBinPass bins;
  ASSERT_TRUE(perPiece.Compile());
  ASSERT_TRUE(bins.Compile());
  kiv::DebrisPieceInputs in;
  in.state = state.state;
  in.atlas = atlas.id;
  in.aspect = kOutAspect;
  in.values = kiv::DrawingUniforms(kiv::kMaterials[1]);
  const GLuint binTexture = bins.Run(perPiece.Run(in, quad_), kOutAspect, kOutW, kOutH, quad_);
  ASSERT_NE(binTexture, 0u);
  const kiv::UniformVec2 grid = kiv::DebrisBinPass::Grid(kOutW, kOutH);
  const std::vector<float> lists = kivtest::ReadTexture(binTexture, int(grid.x), int(grid.y));

  int listedUnder = 0, listedNearTheEnd = 0;
  for (int bx = 0; bx < int(grid.x); ++bx) {
    const float lo = bx / grid.x, hi = (bx + 1) / grid.x;
    const uint32_t words = uint32_t(lists[size_t(bx) * 4]);  // the band's row; its first word: pieces 0-23
    for (size_t i = 0; i < lying.size(); ++i) {
      const bool listed = (words >> i) & 1u;
      const float distance = std::max({lo - lying[i], lying[i] - hi, 0.f});
      if (distance == 0.f) {
        EXPECT_TRUE(listed) << "bin " << bx << ": the piece " << i << " lies over it";
        listedUnder += listed;
      }
      if (distance < reach) {
        EXPECT_TRUE(listed) << "bin " << bx << ": piece " << i << "'s shadow reaches it, " << distance / reach
                            << " of its reach away";
        listedNearTheEnd += listed && distance > 0.9f * reach;
      }
      if (distance > 1.05f * reach + 0.001f) {
        EXPECT_FALSE(listed) << "bin " << bx << ": piece " << i << "'s shadow ends before it";
      }
    }
  }
  EXPECT_EQ(listedUnder, int(lying.size()));
  EXPECT_GE(listedNearTheEnd, 1);
  bins.Release();
  perPiece.Release();
}

// Stands in for a driver that cannot make the bin target (any target but the piece texture,
// kPieceCount wide), so the draw visits every piece at every pixel. Puts the driver's entry
// point back when it goes.
class NoBinTarget {
 public:
  NoBinTarget() {
    real_ = __glewCheckFramebufferStatus;
    __glewCheckFramebufferStatus = [](GLenum target) -> GLenum {
      GLint texture = 0, bound = 0, width = 0;
      glGetFramebufferAttachmentParameteriv(target, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                            &texture);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      glBindTexture(GL_TEXTURE_2D, GLuint(texture));
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
      glBindTexture(GL_TEXTURE_2D, GLuint(bound));
      return width == kiv::kPieceCount ? real_(target) : GLenum(GL_FRAMEBUFFER_UNSUPPORTED);
    };
  }
  ~NoBinTarget() { __glewCheckFramebufferStatus = real_; }
  NoBinTarget(const NoBinTarget&) = delete;
  NoBinTarget& operator=(const NoBinTarget&) = delete;

 private:
  static inline PFNGLCHECKFRAMEBUFFERSTATUSPROC real_ = nullptr;
};

// Pieces scattered over the frame, big, fast and at every depth and age, so that halos,
// streaks, blur and end-of-life blobs reach across many 16-pixel bin edges: the frame drawn
// from the bins' lists is the frame drawn with every piece visited at every pixel. The frame
// is large enough that a bin is smaller than most pieces' reach, so a bin that leaves out a
// piece reaching into it shows.
TEST_F(DebrisDrawingTest, BinnedDrawEqualsTheDrawOverEveryPiece) {
  constexpr int kBinnedW = 320, kBinnedH = 180;
  ffglex::FFGLFBO out;
  ASSERT_TRUE(out.Create(kBinnedW, kBinnedH, GL_RGBA32F));
  std::vector<uint8_t> picture;
  for (int y = 0; y < kBinnedH; ++y)
    for (int x = 0; x < kBinnedW; ++x) {
      const uint8_t a = uint8_t(x < kBinnedW / 2 ? 0 : 200);
      picture.insert(picture.end(), {uint8_t(a / 2), uint8_t(a / 3), uint8_t(a / 4), a});
    }
  ByteTexture fx(kBinnedW, kBinnedH, picture);
  std::vector<uint8_t> cells(size_t(kiv::kAtlasWidth) * kiv::kAtlasHeight * 4);
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = i % 4 == 3 ? 255 : uint8_t((i * 53) % 256);
  ByteTexture atlas(kiv::kAtlasWidth, kiv::kAtlasHeight, cells);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(0.f, 1.f);
  std::vector<Piece> pieces(kiv::kPieceCount);
  for (int i = 0; i < 40; ++i) {
    Piece& p = pieces[i];
    p = LivePiece(-0.1f + 1.2f * unit(random), -0.1f + 1.2f * unit(random), 0.01f + 0.07f * unit(random),
                  -1.f + 3.f * unit(random));
    p.s[0][2] = 4.f * (unit(random) - 0.5f), p.s[0][3] = 4.f * (unit(random) - 0.5f);
    p.s[1][0] = 0.02f + 0.98f * unit(random);  // fading in, whole, and melting at the end
    p.s[1][2] = 6.f * unit(random), p.s[3][2] = 6.f * unit(random);
    p.s[2][1] = 97.f * unit(random);
  }
  // And small slow ones, whose flutter and end blobs reach far past their shapes.
  for (int i = 40; i < 80; ++i) {
    Piece& p = pieces[i];
    p = LivePiece(1.2f * unit(random) - 0.1f, 1.2f * unit(random) - 0.1f, 0.004f + 0.026f * unit(random),
                  -1.f + 3.f * unit(random));
    p.s[0][2] = 0.3f * (unit(random) - 0.5f), p.s[0][3] = 0.3f * (unit(random) - 0.5f);
    p.s[1][0] = 0.02f + 0.98f * unit(random);
    p.s[1][2] = 6.f * unit(random), p.s[3][2] = 6.f * unit(random);
    p.s[2][1] = 97.f * unit(random);
  }
  // And big melting ones at middling speeds, whose end blobs reach ahead of a short streak.
  for (int i = 80; i < kiv::kPieceCount; ++i) {
    Piece& p = pieces[i];
    p = LivePiece(unit(random), unit(random), 0.03f + 0.04f * unit(random), -0.5f + unit(random));
    const float speed = 0.2f + 0.8f * unit(random), heading = 6.283f * unit(random);
    p.s[0][2] = speed * std::cos(heading) / kBinnedW * kBinnedH, p.s[0][3] = speed * std::sin(heading);
    p.s[1][0] = 0.05f + 0.4f * unit(random);
    p.s[2][1] = 97.f * unit(random);
  }
  for (int row = 0; row < kiv::kMaterialCount; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    std::vector<float> everyPiece;
    EXPECT_EQ(BinnedDifferences(out, pieces, fx.id, atlas.id, row, 0.37f * row, everyPiece), 0);
    int drawn = 0;
    for (size_t i = 0; i < everyPiece.size(); i += 4) {
      const kivtest::Rgba b{everyPiece[i], everyPiece[i + 1], everyPiece[i + 2], everyPiece[i + 3]};
      const uint8_t* p = &picture[i];
      drawn += MaxDifference(b, {p[0] * kByte, p[1] * kByte, p[2] * kByte, p[3] * kByte}) > 1e-3f;
    }
    EXPECT_GT(drawn, kBinnedW * kBinnedH / 12) << "the pieces should cover much of the frame";
  }
  out.Release();
}

// A quantised piece is drawn about the middle of the grid cell its centre falls in, up to half
// a cell from its flight, so its bins come from its whole reach circle. Each piece's square
// ("Digital") reaches a quarter pixel past the first pixel centre over a bin edge, its centre
// 0.02 of a cell from the cell's far side: as far as quantising moves it towards that edge.
// Still pieces and pieces flying along that edge, drawn from the bins as with every piece at
// every pixel.
TEST_F(DebrisDrawingTest, QuantisedPiecesAreBinnedWhereverTheirCellsMoveThem) {
  constexpr int kBinnedW = 320, kBinnedH = 180;
  constexpr float kBinnedAspect = float(kBinnedW) / kBinnedH, kPixel = 1.f / kBinnedH;  // P units
  constexpr int kBinSize = kiv::DebrisBinPass::kBinSize;
  ffglex::FFGLFBO out;
  ASSERT_TRUE(out.Create(kBinnedW, kBinnedH, GL_RGBA32F));
  ByteTexture fx(kBinnedW, kBinnedH, Filled(kBinnedW, kBinnedH, 0, 0, 0, 0));  // every piece shows
  ByteTexture atlas(kiv::kAtlasWidth, kiv::kAtlasHeight, Filled(kiv::kAtlasWidth, kiv::kAtlasHeight, 200, 120, 40, 255));
  struct Crossing {
    int axis;  // of the edge's normal: 0 x, 1 y
    float vx, vy;
  } crossings[] = {{0, 0.f, 0.f}, {0, 0.f, 0.6f}, {1, 0.6f, 0.f}};
  std::vector<Piece> pieces(kiv::kPieceCount);
  for (int i = 0; i < 36; ++i) {
    const Crossing& c = crossings[i % 3];
    const float side = (i / 3) % 2 ? 1.f : -1.f;  // the edge after the piece along the axis, or before it
    const int edges = (c.axis == 0 ? kBinnedW : kBinnedH) / kBinSize;
    const float edge = float(2 + (i * 7) % (edges - 3)) * kBinSize * kPixel;
    // Where the square's side lands: its centre (k + 1/2) size, plus side 0.7 size. A size near
    // 0.08 (14 pixels), so that the cell moves the square by a good part of a bin.
    const float squareSide = edge + side * 0.75f * kPixel;
    const float k = std::round(squareSide / 0.08f - 0.5f - 0.7f * side);
    const float size = squareSide / (k + 0.5f + 0.7f * side);
    const float along = (k + 0.5f) * size - side * 0.48f * size;  // the piece's own centre
    const float other = 0.15f + 0.7f * kivtest::Fract(0.618f * i);
    pieces[i] = c.axis == 0 ? LivePiece(along / kBinnedAspect, other, size, 0.f)
                            : LivePiece(other, along, size, 0.f);
    pieces[i].s[0][2] = c.vx / kBinnedAspect, pieces[i].s[0][3] = c.vy;
    pieces[i].s[2][1] = 7.3f * i;
  }
  int quantised = 0;
  for (int row = 0; row < kiv::kMaterialCount; ++row) {
    if (kiv::kMaterials[row].mQuant <= 0.5f) continue;
    SCOPED_TRACE("row " + std::to_string(row));
    ASSERT_EQ(kiv::kMaterials[row].mShape, kiv::kShapePixel) << "the pieces are placed for a square";
    ++quantised;
    std::vector<float> everyPiece;
    EXPECT_EQ(BinnedDifferences(out, pieces, fx.id, atlas.id, row, 0.37f, everyPiece), 0);
    int drawn = 0;
    for (size_t i = 3; i < everyPiece.size(); i += 4) drawn += everyPiece[i] > 1e-3f;
    EXPECT_GT(drawn, kBinnedW * kBinnedH / 10) << "too little of the pieces shows";
  }
  EXPECT_GT(quantised, 0);
  out.Release();
}

int DebrisDrawingTest::BinnedDifferences(const ffglex::FFGLFBO& out, const std::vector<Piece>& pieces, GLuint fx,
                                         GLuint atlas, int row, float ptime, std::vector<float>& everyPiece) {
  const std::vector<float> binned = DrawWith(draw_, out, pieces, fx, atlas, row, ptime);
  {
    kiv::DebrisDrawPass unbinned;  // its bin target is made on its first draw, and fails
    EXPECT_TRUE(unbinned.Compile());
    NoBinTarget noBins;
    everyPiece = DrawWith(unbinned, out, pieces, fx, atlas, row, ptime);
    unbinned.Release();
  }
  EXPECT_EQ(binned.size(), everyPiece.size());
  int differ = 0;
  for (size_t i = 0; i + 3 < std::min(binned.size(), everyPiece.size()); i += 4) {
    const kivtest::Rgba a{binned[i], binned[i + 1], binned[i + 2], binned[i + 3]};
    const kivtest::Rgba b{everyPiece[i], everyPiece[i + 1], everyPiece[i + 2], everyPiece[i + 3]};
    if (MaxDifference(a, b) > 0.f && ++differ <= 3)
      ADD_FAILURE() << "pixel " << (i / 4) % out.Width() << "," << (i / 4) / out.Width() << ": binned " << a.r
                    << " " << a.g << " " << a.b << " " << a.a << ", every piece " << b.r << " " << b.g << " "
                    << b.b << " " << b.a;
  }
  return differ;
}

}  // namespace
