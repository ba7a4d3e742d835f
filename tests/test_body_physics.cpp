// Body physics (optical flow, velocity memory, spring) and the inertia low-pass on llvmpipe.
// Constant fields make the flow vanish, so the velocity memory and the spring are checked
// exactly against C++; the flow itself is checked by driving frames of a moving, textured blob.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "pipeline/FieldMath.h"
#include "pipeline/InertiaLowPass.h"
#include "pipeline/PhysicsPass.h"
#include "tests/support/FieldTestSupport.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/PhysicsTestSupport.h"

namespace {

using kivtest::ExpectTexel;
using kivtest::Near;
using kivtest::Rgba;
using kivtest::Smoothstep;
using kivtest::TexelAt;
using kivtest::Texture;
using kivtest::Uniform;
// Every target here starts cleared, like the body and spring pairs when the field set is made.
using kivtest::ClearedTarget;

using kivtest::Bilinear;

class BodyPhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kivtest::SharedContext().Ok()) GTEST_SKIP() << "no headless OpenGL 4.1 context";
    ASSERT_TRUE(quad_.Initialise());
    ASSERT_TRUE(physics_.Compile());
  }
  void TearDown() override {
    physics_.Release();
    quad_.Release();
  }

  ffglex::FFGLScreenQuad quad_;
  kivtest::PhysicsPasses physics_;
};

// ---- velocity memory and spring on constant fields ------------------------------------------

struct ConstantFieldCase {
  const char* name;
  Rgba mask, body, spring;  // F, P, V
  float dt, inertia, warm;
};

// With every tap equal the flow and its confidence are 0 and the neighbours equal P.
void ConstantFieldReference(const ConstantFieldCase& c, Rgba& springOut, Rgba& bodyOut) {
  const float inside = Smoothstep(0.3f, 0.7f, c.mask.g);
  const float keep = std::exp(-c.dt * (4.f + (1.5f - 4.f) * inside));
  const float damping = 2.f * 0.35f * std::sqrt(101.f);
  float sv[2], vel[2], d[2];
  for (int i = 0; i < 2; ++i) {
    const float p = c.body[i], disp = c.body[i + 2], v = c.spring[i];
    vel[i] = p * keep * c.warm;
    const float acc = std::clamp((vel[i] - p) / c.dt, -6.f, 6.f);
    sv[i] = v + (-101.f * disp - damping * v - 3.f * c.inertia * acc) * c.dt;
    d[i] = std::clamp(disp + sv[i] * c.dt, -0.08f, 0.08f);
  }
  springOut = {sv[0] * c.warm, sv[1] * c.warm, c.mask.g, c.mask.a};
  bodyOut = {vel[0], vel[1], d[0] * c.warm, d[1] * c.warm};
}

TEST_F(BodyPhysicsTest, VelocityMemoryAndSpringStep) {
  const ConstantFieldCase cases[] = {
      {"inside the body",
       {1.f, 0.9f, 0.f, 0.4f},
       {0.5f, -0.2f, 0.01f, -0.02f},
       {0.1f, 0.05f, 0.f, 0.f},
       1.f / 60.f,
       1.f,
       1.f},
      {"empty space, acceleration clamped",
       {0.f, 0.f, 0.f, 0.1f},
       {3.f, -3.f, 0.f, 0.f},
       {0.f, 0.f, 0.f, 0.f},
       1.f / 60.f,
       1.f,
       1.f},
      {"body edge",
       {0.5f, 0.5f, 0.f, 0.3f},
       {-1.f, 0.2f, -0.03f, 0.04f},
       {-0.4f, 0.3f, 0.f, 0.f},
       1.f / 60.f,
       1.f,
       1.f},
      {"displacement clamped",
       {0.f, 0.5f, 0.f, 0.2f},
       {0.f, 0.f, 0.079f, -0.079f},
       {3.f, -3.f, 0.f, 0.f},
       1.f / 60.f,
       1.f,
       1.f},
      {"Inertia 0 at the longest interval",
       {0.f, 0.8f, 0.f, 0.5f},
       {1.f, 0.5f, 0.03f, 0.f},
       {0.2f, 0.f, 0.f, 0.f},
       1.f / 15.f,
       0.f,
       1.f},
      {"Inertia 2 at the shortest interval",
       {0.f, 0.6f, 0.f, 0.5f},
       {0.2f, -0.1f, 0.f, 0.01f},
       {0.f, 0.1f, 0.f, 0.f},
       1.f / 240.f,
       2.f,
       1.f},
      {"cold frame stores the signal only",
       {1.f, 0.7f, 0.f, 0.6f},
       {0.5f, -0.2f, 0.01f, -0.02f},
       {0.1f, 0.05f, 0.3f, 0.3f},
       1.f / 60.f,
       1.f,
       0.f},
  };
  constexpr int kW = 4, kH = 2;
  ClearedTarget springOut(kW, kH), bodyOut(kW, kH);
  for (const auto& c : cases) {
    Texture mask(kW, kH, Uniform(kW, kH, c.mask)), body(kW, kH, Uniform(kW, kH, c.body)),
        spring(kW, kH, Uniform(kW, kH, c.spring));
    const kiv::PhysicsInputs in{mask.id, body.id, spring.id, {1.f / kW, 1.f / kH}, c.dt, c.warm, c.inertia};
    kivtest::RunPhysics(physics_, in, springOut.fbo, bodyOut.fbo, quad_);
    Rgba expectedSpring, expectedBody;
    ConstantFieldReference(c, expectedSpring, expectedBody);
    ExpectTexel(expectedSpring, TexelAt(kivtest::ReadPixels(springOut.fbo), kW, 1, 1),
                std::string(c.name) + ", spring");
    ExpectTexel(expectedBody, TexelAt(kivtest::ReadPixels(bodyOut.fbo), kW, 2, 0),
                std::string(c.name) + ", body");
  }
}

// A flat, gently rippled body and no change since last frame: its structure peaks near 15,
// under the 20 where the flow starts to count, so the velocity is the body-weighted mean of
// the eight neighbours at 2.5 texels mixed with the texel's own, then decayed.
TEST_F(BodyPhysicsTest, FlatRegionTakesVelocityFromNeighbours) {
  constexpr int kFW = 32, kFH = 16;
  constexpr float kFlatDt = 1.f / 60.f;
  std::vector<float> mask, body, spring;
  for (int y = 0; y < kFH; ++y)
    for (int x = 0; x < kFW; ++x) {
      const float u = (x + 0.5f) / kFW, v = (y + 0.5f) / kFH;
      const float g = 0.5f + 0.16f * std::sin(12.566371f * u);
      mask.insert(mask.end(), {1.f, g, 0.f, 0.f});
      body.insert(body.end(),
                  {0.8f * std::sin(6.2831853f * (u + 0.5f * v)), 0.5f * std::cos(3.f * v + u), 0.f, 0.f});
      spring.insert(spring.end(), {0.f, 0.f, g, 0.f});  // last frame's signal equals this frame's
    }
  Texture maskField(kFW, kFH, mask), bodyField(kFW, kFH, body), springField(kFW, kFH, spring);
  ClearedTarget out(kFW, kFH), springOut(kFW, kFH);
  kivtest::RunPhysics(physics_,
                      {maskField.id, bodyField.id, springField.id, {1.f / kFW, 1.f / kFH}, kFlatDt, 1.f, 1.f},
                      springOut.fbo, out.fbo, quad_);
  const auto pixels = kivtest::ReadPixels(out.fbo);
  for (int y = 0; y < kFH; ++y)
    for (int x = 0; x < kFW; ++x) {
      const float u = (x + 0.5f) / kFW, v = (y + 0.5f) / kFH;
      float sum[2] = {0.f, 0.f}, weight = 0.f;
      for (int k = 0; k < 8; ++k) {
        const float a = 6.2831853f * k / 8.f;
        const float qu = u + std::cos(a) * 2.5f / kFW, qv = v + std::sin(a) * 2.5f / kFH;
        const float m = 0.3f + Bilinear(mask, kFW, kFH, 1, qu, qv);
        for (int c = 0; c < 2; ++c) sum[c] += m * Bilinear(body, kFW, kFH, c, qu, qv);
        weight += m;
      }
      const float g = mask[(size_t(y) * kFW + x) * 4 + 1];
      const float keep = std::exp(-kFlatDt * (4.f + (1.5f - 4.f) * Smoothstep(0.3f, 0.7f, g)));
      const Rgba own = TexelAt(body, kFW, x, y);
      const Rgba got = TexelAt(pixels, kFW, x, y);
      for (int c = 0; c < 2; ++c) {
        const float expected = (0.65f * sum[c] / weight + 0.35f * own[c]) * keep;
        EXPECT_TRUE(Near(expected, got[c])) << "texel " << x << "," << y << " channel " << c << ": expected "
                                            << expected << ", got " << got[c];
      }
    }
}

// ---- optical flow against a C++ Lucas-Kanade -------------------------------------------------

// With an empty body field (no remembered velocity) and a warm frame the velocity is exactly
// the flow share vn * 0.6 * wc, so every constant of the solve shows in the output: the 1.5-texel
// window stride, the window weights, the signal mix, the regularisation, the clamp, the noise
// gate and the confidence band. All taps land on texel centres or half-texel points, where
// bilinear filtering is exact.
struct FlowRegimes {
  bool partialConfidence = false, gated = false, clamped = false;
};

float FlowReference(const std::vector<float>& field, const std::vector<float>& spring, int w, int h, int x,
                    int y, float dt, int component, FlowRegimes& seen) {
  const float ex = 1.f / w, ey = 1.f / h;
  const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
  auto sig = [&](float qu, float qv) {
    return 0.75f * Bilinear(field, w, h, 1, qu, qv) + 0.25f * Bilinear(field, w, h, 3, qu, qv);
  };
  auto previous = [&](float qu, float qv) {
    return 0.75f * Bilinear(spring, w, h, 2, qu, qv) + 0.25f * Bilinear(spring, w, h, 3, qu, qv);
  };
  float sxx = 0.f, sxy = 0.f, syy = 0.f, sxt = 0.f, syt = 0.f;
  for (int j = -2; j <= 2; ++j)
    for (int i = -2; i <= 2; ++i) {
      const float qu = u + i * ex * 1.5f, qv = v + j * ey * 1.5f;
      const float gx = (sig(qu + ex, qv) - sig(qu - ex, qv)) / (2.f * ex);
      const float gy = (sig(qu, qv + ey) - sig(qu, qv - ey)) / (2.f * ey);
      const float t = (sig(qu, qv) - previous(qu, qv)) / dt;
      const float wt = std::exp(-float(i * i + j * j) * 0.25f);
      sxx += gx * gx * wt;
      sxy += gx * gy * wt;
      syy += gy * gy * wt;
      sxt += gx * t * wt;
      syt += gy * t * wt;
    }
  const float tr = sxx + syy;
  const float lambda = 0.02f * tr + 0.001f;
  const float det = std::max((sxx + lambda) * (syy + lambda) - sxy * sxy, 1e-6f);
  float vn[2] = {-((syy + lambda) * sxt - sxy * syt) / det, -((sxx + lambda) * syt - sxy * sxt) / det};
  for (float& c : vn) {
    if (std::fabs(c) > 4.f) seen.clamped = true;
    c = std::clamp(c, -4.f, 4.f);
  }
  const float gate = Smoothstep(0.03f, 0.09f, std::hypot(vn[0], vn[1]));
  const float wc = Smoothstep(20.f, 200.f, tr);
  if (gate > 0.05f && gate < 0.95f && wc > 0.5f) seen.gated = true;
  if (wc > 0.05f && wc < 0.95f) seen.partialConfidence = true;
  return vn[component] * gate * 0.6f * wc;
}

TEST_F(BodyPhysicsTest, FlowMatchesLucasKanadeReference) {
  struct Case {
    const char* name;
    float vx, vy;  // uv per second the signal moved since last frame
    float dt;
  } cases[] = {
      {"steady motion to the right", 0.3f, 0.f, 1.f / 60.f},
      {"diagonal at the longest interval", -0.15f, 0.25f, 1.f / 15.f},
      {"slow drift inside the noise gate", 0.04f, -0.02f, 1.f / 60.f},
      {"jump past the velocity clamp", 6.f, -5.f, 1.f / 240.f},
  };
  constexpr int kFW = 64, kFH = 32;
  // Texture strength grows across the picture, so the structure runs from well under 20 at the
  // left to above 200 at the right; g and a differ so the 0.75 / 0.25 signal mix matters.
  auto g = [](float u, float v) {
    return 0.5f + (0.03f + 0.35f * u) * std::sin(6.2831853f * 2.5f * u) * std::cos(6.2831853f * 1.25f * v);
  };
  auto a = [](float u, float v) { return 0.4f + 0.2f * u * std::cos(6.2831853f * (1.5f * u + 0.75f * v)); };
  FlowRegimes seen;
  for (const Case& c : cases) {
    const float sx = c.vx * c.dt, sy = c.vy * c.dt;
    std::vector<float> field, spring;
    for (int y = 0; y < kFH; ++y)
      for (int x = 0; x < kFW; ++x) {
        const float u = (x + 0.5f) / kFW, v = (y + 0.5f) / kFH;
        field.insert(field.end(), {1.f, g(u, v), 0.f, a(u, v)});
        spring.insert(spring.end(), {0.f, 0.f, g(u - sx, v - sy), a(u - sx, v - sy)});  // last frame's signal
      }
    Texture maskField(kFW, kFH, field), bodyField(kFW, kFH, Uniform(kFW, kFH, {0.f, 0.f, 0.f, 0.f})),
        springField(kFW, kFH, spring);
    ClearedTarget out(kFW, kFH), springOut(kFW, kFH);
    kivtest::RunPhysics(physics_,
                        {maskField.id, bodyField.id, springField.id, {1.f / kFW, 1.f / kFH}, c.dt, 1.f, 1.f},
                        springOut.fbo, out.fbo, quad_);
    const auto pixels = kivtest::ReadPixels(out.fbo);
    for (int y = 0; y < kFH; ++y)
      for (int x = 0; x < kFW; ++x)
        for (int k = 0; k < 2; ++k) {
          const float expected = FlowReference(field, spring, kFW, kFH, x, y, c.dt, k, seen);
          const float got = TexelAt(pixels, kFW, x, y)[k];
          EXPECT_TRUE(Near(expected, got)) << c.name << ", texel " << x << "," << y << " channel "
                                           << "rg"[k] << ": expected " << expected << ", got " << got;
        }
  }
  // The table only proves something if it reached every regime of the solve.
  EXPECT_TRUE(seen.partialConfidence && seen.gated && seen.clamped)
      << "confidence band " << seen.partialConfidence << ", noise gate " << seen.gated << ", clamp "
      << seen.clamped;
}

// ---- frames of a moving body ----------------------------------------------------------------

constexpr int kW = 64, kH = 32;
constexpr float kDt = 1.f / 60.f;

// A soft blob with a texture in both axes, in the mask's g (small blur) and a (luma).
std::vector<float> BlobField(float cx, float cy) {
  std::vector<float> rgba;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float u = (x + 0.5f) / kW - cx, v = (y + 0.5f) / kH - cy;
      const float envelope = std::exp(-(u * u + v * v) / (2.f * 0.15f * 0.15f));
      const float g =
          envelope * (0.7f + 0.3f * std::sin(6.2831853f * u / 0.18f) * std::sin(6.2831853f * v / 0.3f));
      rgba.insert(rgba.end(), {envelope, g, 0.f, 0.5f * g});
    }
  return rgba;
}

// The body and spring pairs as the frame keeps them: one index, one warm-up counter.
class BodyFrames {
 public:
  BodyFrames(const kivtest::PhysicsPasses& physics, const ffglex::FFGLScreenQuad& quad)
      : physics_(physics), quad_(quad) {}

  void Step(const std::vector<float>& maskField, float inertia) {
    Texture mask(kW, kH, maskField);
    const kiv::PhysicsInputs in{mask.id,
                                body_[current_].fbo.GetTextureID(),
                                spring_[current_].fbo.GetTextureID(),
                                {1.f / kW, 1.f / kH},
                                kDt,
                                kiv::WarmFlag(warmup_),
                                inertia};
    kivtest::RunPhysics(physics_, in, spring_[1 - current_].fbo, body_[1 - current_].fbo, quad_);
    current_ = 1 - current_;
    warmup_ = std::max(0, warmup_ - 1);
  }
  std::vector<float> Body() const { return kivtest::ReadPixels(body_[current_].fbo); }
  std::vector<float> Spring() const { return kivtest::ReadPixels(spring_[current_].fbo); }

 private:
  const kivtest::PhysicsPasses& physics_;
  const ffglex::FFGLScreenQuad& quad_;
  ClearedTarget body_[2] = {{kW, kH}, {kW, kH}};
  ClearedTarget spring_[2] = {{kW, kH}, {kW, kH}};
  int current_ = 0;
  int warmup_ = 2;
};

Rgba BodyAt(const std::vector<float>& body, float cx, float cy) {
  return TexelAt(body, kW, std::clamp(int(cx * kW), 0, kW - 1), std::clamp(int(cy * kH), 0, kH - 1));
}

float MaxAbs(const std::vector<float>& pixels, int channel) {
  float m = 0.f;
  for (size_t i = channel; i < pixels.size(); i += 4) m = std::max(m, std::fabs(pixels[i]));
  return m;
}

TEST_F(BodyPhysicsTest, StillTexturedBodyHasNoVelocity) {
  BodyFrames frames(physics_, quad_);
  const auto field = BlobField(0.5f, 0.5f);
  for (int frame = 0; frame < 8; ++frame) frames.Step(field, 1.f);
  const auto body = frames.Body();
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(0.f, MaxAbs(body, c)) << "channel "
                                    << "rgba"[c];
}

TEST_F(BodyPhysicsTest, MovingBodyVelocityMatchesItsSpeed) {
  struct Case {
    float vx, vy;  // uv per second
  } cases[] = {{0.3f, 0.f}, {-0.15f, 0.25f}};
  for (const auto& c : cases) {
    BodyFrames frames(physics_, quad_);
    float cx = 0.5f, cy = 0.45f;
    for (int frame = 0; frame < 14; ++frame) {
      const auto field = BlobField(cx, cy);
      frames.Step(field, 1.f);
      if (frame < 2) {
        // Cold frames: nothing moves, but the spring field keeps this frame's signal.
        const auto body = frames.Body();
        EXPECT_EQ(0.f, std::max({MaxAbs(body, 0), MaxAbs(body, 1), MaxAbs(body, 2), MaxAbs(body, 3)}));
        const Rgba stored = BodyAt(frames.Spring(), 0.5f, 0.5f);
        const Rgba mask = BodyAt(field, 0.5f, 0.5f);
        ExpectTexel({0.f, 0.f, mask.g, mask.a}, stored, "cold frame spring");
      }
      cx += c.vx * kDt;
      cy += c.vy * kDt;
    }
    const Rgba v = BodyAt(frames.Body(), cx - c.vx * kDt, cy - c.vy * kDt);
    const float speed = std::hypot(c.vx, c.vy);
    // The regularisation and the velocity memory both pull the estimate slightly low.
    EXPECT_NEAR(c.vx, v.r, 0.05f * speed) << "moving at (" << c.vx << ", " << c.vy << ")";
    EXPECT_NEAR(c.vy, v.g, 0.05f * speed) << "moving at (" << c.vx << ", " << c.vy << ")";
  }
}

TEST_F(BodyPhysicsTest, StartingBodyDisplacesAgainstTheMotion) {
  struct Case {
    float speed, inertia;
    bool saturates;  // drive strong enough to reach the 0.08 clamp
  } cases[] = {{0.6f, 1.f, false}, {1.5f, 2.f, true}};
  for (const auto& c : cases) {
    BodyFrames frames(physics_, quad_);
    float cx = 0.25f;
    float mostAgainst = 0.f, mostAlong = 0.f, largest = 0.f;
    // Two cold frames at rest, then steady motion to the right; a half period of the spring
    // is about 19 frames, so the swing stays against the motion for the first 12.
    for (int frame = 0; frame < 14; ++frame) {
      if (frame >= 2) cx += c.speed * kDt;
      frames.Step(BlobField(cx, 0.5f), c.inertia);
      const auto body = frames.Body();
      const float dx = BodyAt(body, cx, 0.5f).b;
      mostAgainst = std::min(mostAgainst, dx);
      mostAlong = std::max(mostAlong, dx);
      largest = std::max({largest, MaxAbs(body, 2), MaxAbs(body, 3)});
    }
    EXPECT_LT(mostAgainst, -0.002f) << "speed " << c.speed;
    EXPECT_LE(mostAlong, 1e-4f) << "speed " << c.speed;
    EXPECT_LE(largest, 0.0801f) << "speed " << c.speed;  // 0.08 in half precision
    if (c.saturates) {
      EXPECT_GT(largest, 0.079f) << "speed " << c.speed;
    }
  }
}

// ---- host state -----------------------------------------------------------------------------

TEST_F(BodyPhysicsTest, PassesLeaveHostBindingsAsFound) {
  kiv::InertiaLowPass lowPass;
  ASSERT_TRUE(lowPass.Compile());
  Texture field(4, 2, Uniform(4, 2, {0.5f, 0.5f, 0.f, 0.5f}));
  ClearedTarget a(4, 2), b(4, 2);
  ClearedTarget spring(4, 2);
  kivtest::RunPhysics(physics_, {field.id, field.id, field.id, {0.25f, 0.5f}, kDt, 1.f, 1.f}, spring.fbo, a.fbo,
                      quad_);
  lowPass.Run({a.fbo.GetTextureID(), 0.5625f}, b.fbo, quad_);
  EXPECT_EQ("", kivtest::HostStateViolations());
  lowPass.Release();
}

// ---- inertia low-pass -----------------------------------------------------------------------

TEST_F(BodyPhysicsTest, InertiaLowPassIsNineTapSunflower) {
  constexpr int kLW = 32, kLH = 16;
  std::vector<float> body;
  for (int y = 0; y < kLH; ++y)
    for (int x = 0; x < kLW; ++x) {
      const float u = (x + 0.5f) / kLW, v = (y + 0.5f) / kLH;
      body.insert(body.end(),
                  {0.7f, -0.4f, 0.05f * std::sin(6.2831853f * (1.3f * u + 0.4f)) * std::cos(4.4f * v),
                   0.06f * (u - 0.3f) * (u - 0.3f) - 0.02f * v});
    }
  Texture bodyField(kLW, kLH, body);
  kiv::InertiaLowPass lowPass;
  ASSERT_TRUE(lowPass.Compile());
  ClearedTarget target(kLW, kLH);
  for (const float aspYX : {0.5625f, 1.7777778f}) {
    lowPass.Run({bodyField.id, aspYX}, target.fbo, quad_);
    const auto out = kivtest::ReadPixels(target.fbo);
    for (int y = 0; y < kLH; ++y)
      for (int x = 0; x < kLW; ++x) {
        const float u = (x + 0.5f) / kLW, v = (y + 0.5f) / kLH;
        float sum[2] = {0.f, 0.f};
        for (int k = 0; k < 9; ++k) {
          const float angle = 2.39996f * k;
          const float r = k == 0 ? 0.f : 0.04f * std::sqrt(k / 8.f);
          const float tu = std::clamp(u + std::cos(angle) * r * aspYX, 0.f, 1.f);
          const float tv = std::clamp(v + std::sin(angle) * r, 0.f, 1.f);
          const float weight = k == 0 ? 2.f : 1.f;
          for (int c = 0; c < 2; ++c) sum[c] += weight * Bilinear(body, kLW, kLH, 2 + c, tu, tv);
        }
        ExpectTexel(
            {sum[0] / 10.f, sum[1] / 10.f, 0.f, 1.f}, TexelAt(out, kLW, x, y),
            "aspYX " + std::to_string(aspYX) + " texel " + std::to_string(x) + "," + std::to_string(y));
      }
  }
  lowPass.Release();
}

}  // namespace
