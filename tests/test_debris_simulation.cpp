// The debris simulation on llvmpipe against an independent C++ step of the same formulas:
// every one of the 96 pieces of a pool is a case, read back from the four state textures.
// Fields are small textures whose bilinear samples are exact (constants and linear ramps), so
// the reference can sample them the way the driver does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "debris/DebrisProgram.h"
#include "debris/DebrisSimulationPass.h"
#include "debris/MaterialTable.h"
#include "ffgl/FFGLScreenQuad.h"
#include "tests/support/DebrisTestSupport.h"
#include "tests/support/FieldTestSupport.h"
#include "tests/support/GLTestContext.h"

namespace {

using kivtest::Fract;
using kivtest::Hash;
using kivtest::Piece;
using kivtest::Smoothstep;

constexpr float kAspect = 16.f / 9.f;
constexpr float kDt = 1.f / 30.f;
constexpr int kFW = 64, kFH = 32;

// A field texture and its bilinear, clamped sample.
struct Field {
  std::vector<float> rgba;
  float Sample(int channel, float u, float v) const { return kivtest::Bilinear(rgba, kFW, kFH, channel, u, v); }
};

Field Constant(float r, float g, float b, float a) { return {kivtest::Uniform(kFW, kFH, {r, g, b, a})}; }

// Mask field of a body whose outline is the line u = 0.5 (bodyAtTop false: body at the left,
// outward normal +x) or v = 0.5 (true: body at the top, outward normal down). r and g are 1
// inside; the large blur b falls linearly across the whole field, 0.5 on the outline.
Field BodyField(bool bodyAtTop) {
  Field f;
  for (int y = 0; y < kFH; ++y)
    for (int x = 0; x < kFW; ++x) {
      const float u = (x + 0.5f) / kFW, v = (y + 0.5f) / kFH;
      const float inside = bodyAtTop ? (v > 0.5f) : (u < 0.5f);
      f.rgba.insert(f.rgba.end(), {inside, inside, bodyAtTop ? v : 1.f - u, 0.f});
    }
  return f;
}

struct Fields {
  Field fx, physics, mask, motion;
};

struct Uniforms {
  kiv::MaterialPreset m;
  kiv::DebrisControls controls;
  float seed;
  float mCollide() const { return m.mCollide * controls.collide; }
};

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

// The per-frame seed of debris frame n (the counter after its increment), in float.
float Seed(long long n) { return float(n % 9973) * 0.61803f + 1.f; }

// ---- the reference step -------------------------------------------------------------------------

Piece ReferenceStep(const Piece& in, int i, const Fields& F, const Uniforms& U) {
  const kiv::MaterialPreset& m = U.m;
  const float fi = float(i), seed = U.seed, dt = kDt, aspect = kAspect, inertia = U.controls.inertia;
  const float mCollide = U.mCollide(), mFloor = U.controls.ground;
  float px = in.s[0][0], py = in.s[0][1], vx = in.s[0][2], vy = in.s[0][3];
  float life = in.s[1][0], grav = in.s[1][1], ang = in.s[1][2], spin = in.s[1][3];
  float size = in.s[2][0], sd = in.s[2][1], spawned = 0.f, lifeS = in.s[2][3] > 0.1f ? in.s[2][3] : 1.f;
  float z = in.s[3][0], vz = in.s[3][1], tilt = in.s[3][2], tspd = in.s[3][3];
  const auto gradient = [&](float u, float v, float& gx, float& gy) {
    gx = F.mask.Sample(2, u + 0.004f, v) - F.mask.Sample(2, u - 0.004f, v);
    gy = F.mask.Sample(2, u, v + 0.004f) - F.mask.Sample(2, u, v - 0.004f);
  };

  if (life > 0.f) {
    const float sizeMid = 0.5f * (m.mSizeMin + m.mSizeMax);
    const float tau = m.mTau * std::clamp(size / std::max(sizeMid, 1e-4f), 0.35f, 2.8f);
    const float k = std::exp(-dt / tau);
    const float gvy = -grav * tau;
    const float v0x = vx, v0y = vy;
    vx = v0x * k;
    vy = gvy + (v0y - gvy) * k;
    vx += (Hash(fi, seed) - 0.5f) * m.mTurb / aspect * std::sqrt(dt) * 4.f;
    vy += (Hash(seed, fi + 5.f) - 0.5f) * m.mTurb * std::sqrt(dt) * 4.f;
    px += v0x * tau * (1.f - k);
    py += gvy * dt + (v0y - gvy) * tau * (1.f - k);

    if (mCollide > 0.f && (1.f - life) * m.mLife > 0.08f && std::fabs(z) < 0.28f) {
      const float r = F.mask.Sample(0, px, py), g = F.mask.Sample(1, px, py);
      if (r > 0.5f) {
        float gx, gy;
        gradient(px, py, gx, gy);
        const float gPx = gx / aspect, gPy = gy;
        const float gl = Length(gPx, gPy);
        if (gl > 1e-6f) {
          const float nx = -gPx / gl, ny = -gPy / gl;
          const float bx = F.physics.Sample(0, px, py) * 1.6f * aspect, by = F.physics.Sample(1, px, py) * 1.6f;
          float rx = vx * aspect - bx, ry = vy - by;
          const float vn = rx * nx + ry * ny;
          if (vn < 0.f) {
            const float tx = rx - vn * nx, ty = ry - vn * ny;
            const float rest = m.mRest * mCollide, fric = m.mFric * mCollide;
            rx = -rest * vn * nx + tx * (1.f - fric);
            ry = -rest * vn * ny + ty * (1.f - fric);
            spin += (tx * ny - ty * nx) * 40.f * fric;
            tspd += std::fabs(vn) * 6.f * fric;
            vx = (bx + rx) / aspect;
            vy = by + ry;
          }
          const float pen = std::max((g - 0.5f) * 0.03f, 0.f) + 0.004f;
          px += nx / aspect * pen * mCollide;
          py += ny * pen * mCollide;
        }
      }
    }
    if (mFloor > 0.5f && mCollide > 0.f && grav > 0.05f) {
      const float fy = 0.03f + size * 0.5f;
      if (py < fy) {
        py = fy;
        if (vy < 0.f) {
          vy = -vy * m.mRest;
          if (vy < 0.06f) vy = 0.f;
          vx *= 1.f - 0.7f * m.mFric;
          spin *= 0.4f;
          tspd *= 0.3f;
        }
        vx *= std::exp(-dt * 6.f * m.mFric);
        tilt += (std::floor(tilt / 3.14159f + 0.5f) * 3.14159f - tilt) * 0.25f;
      }
    }
    if (mCollide > 0.f) {
      if (px < 0.f && vx < 0.f) px = 0.f, vx = -vx * m.mRest;
      if (px > 1.f && vx > 0.f) px = 1.f, vx = -vx * m.mRest;
    }
    vz *= k;
    z = std::clamp(z + vz * dt, -1.1f, 3.f);
    ang += spin * dt;
    spin *= std::exp(-dt / 1.5f);
    tilt += tspd * dt;
    tspd *= std::exp(-dt / 2.f);
    life -= dt / (m.mLife * lifeS);
    if (px < -0.2f || px > 1.2f || py < -0.2f || py > 1.35f) life = 0.f;
  } else if (Hash(fi, seed) < std::min(U.controls.debris * 0.6f * m.mSpawn, 0.95f)) {
    for (int k = 0; k < 24; ++k) {
      const float fk = float(k);
      const float cu = Hash(1.37f * fi + fk, 1.1f * seed), cv = Hash(2.11f * fk + fi, 1.7f * seed + 3.f);
      const float bvx = F.physics.Sample(0, cu, cv) * 1.6f, bvy = F.physics.Sample(1, cu, cv) * 1.6f;
      const float spd = Length(bvx * aspect, bvy);
      const float edge = 1.f - std::fabs(F.mask.Sample(2, cu, cv) - 0.5f) * 2.f;
      const float mot = F.motion.Sample(0, cu, cv);
      if (edge < 0.35f || mot < 0.3f || F.fx.Sample(3, cu, cv) < 0.6f) continue;
      float gx, gy;
      gradient(cu, cv, gx, gy);
      const float gl = Length(gx, gy);
      const float nx = gl > 1e-5f ? -gx / gl : 0.f, ny = gl > 1e-5f ? -gy / gl : 0.f;
      const bool drip = m.mDrip > 0.f && ny < -0.55f && spd < 0.15f;
      if (spd < 0.15f && !drip) continue;
      if (drip && Hash(fi + 3.f, 2.3f * seed) > 0.25f) continue;
      const float hx = Hash(fi, seed + 7.f), hy = Hash(fi + 9.f, seed), hz = Hash(seed, 3.f * fi),
                  hw = Hash(0.7f * seed, fi + 11.f);
      const float strong = Smoothstep(0.15f, 1.2f, spd);
      const float Bx = bvx * m.mInherit * inertia, By = bvy * m.mInherit * inertia;
      px = cu;
      py = cv;
      if (drip) {
        vx = 0.f;
        vy = -0.05f;
      } else {
        const float pop = m.mPop * (0.6f + 0.8f * hz) * (0.5f + strong) * inertia;
        vx = Bx + nx * pop / aspect + (hx - 0.5f) * 0.14f / aspect * (0.5f + strong);
        vy = By + ny * pop + (hy - 0.5f) * 0.14f * (0.5f + strong);
      }
      z = 0.f;
      vz = drip ? 0.f : (hw - 0.5f) * 2.f * (1.8f * m.mPop + 0.15f) * (0.4f + strong) * inertia;
      life = 1.f;
      grav = m.mG >= 0.f && m.mG < 0.5f ? 0.02f + 0.12f * hx : m.mG * (0.8f + 0.4f * hx);
      ang = 0.f;
      spin = (hy - 0.5f) * 2.f * m.mSpin * (0.5f + strong);
      tilt = 0.f;
      tspd = (hz - 0.5f) * 2.f * (1.2f * m.mSpin + 0.4f) * (0.4f + strong);
      const float sMid = 0.5f * (m.mSizeMin + m.mSizeMax);
      const float target = m.mSizeBy >= 0.f ? m.mSizeMax : m.mSizeMin;
      size = (sMid + (target - sMid) * strong * std::fabs(m.mSizeBy)) * (0.65f + 0.7f * hz);
      size *= std::exp((hw - 0.5f) * 1.9f);
      size = std::clamp(size, 0.4f * m.mSizeMin, 2.f * m.mSizeMax);
      const float massK = std::clamp(size / std::max(sMid, 1e-4f), 0.4f, 2.5f);
      if (!drip) {
        const float keep = 0.7f + 0.6f * Fract(5.3f * hy);
        vx = (vx - Bx) / std::sqrt(massK) + Bx * keep;
        vy = (vy - By) / std::sqrt(massK) + By * keep;
      }
      lifeS = 0.6f + 0.8f * Fract(7.31f * hx + hw);
      sd = 97.f * hx;
      spawned = 1.f;
      break;
    }
  }
  Piece out;
  const float values[16] = {px,   py, vx, vy,      std::max(life, 0.f), grav, ang, spin,
                            size, sd, spawned, lifeS, z,                   vz,   tilt, tspd};
  for (int k = 0; k < 16; ++k) out.at(k) = values[k];
  return out;
}

// ---- fixture --------------------------------------------------------------------------------------

class DebrisSimulationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kivtest::SharedContext().Ok()) GTEST_SKIP() << "no headless OpenGL 4.1 context";
    ASSERT_TRUE(quad_.Initialise());
    ASSERT_TRUE(pass_.Compile());
    for (auto& t : targets_) ASSERT_TRUE(t.Create(kiv::kPieceCount, 1, GL_RGBA32F));
    ASSERT_TRUE(output_.Attach({&targets_[0], &targets_[1], &targets_[2], &targets_[3]}));
  }
  void TearDown() override {
    output_.Release();
    for (auto& t : targets_) t.Release();
    pass_.Release();
    quad_.Release();
  }

  // One step of `pieces` on the GPU; returns all 96 pieces read back.
  std::vector<Piece> Step(const std::vector<Piece>& pieces, const Fields& F, const Uniforms& U) {
    kivtest::PieceTextures state(pieces);
    kivtest::Texture fx(kFW, kFH, F.fx.rgba), physics(kFW, kFH, F.physics.rgba), mask(kFW, kFH, F.mask.rgba),
        motion(kFW, kFH, F.motion.rgba);
    kiv::DebrisSimulationInputs in;
    in.fx = fx.id;
    in.state = state.state;
    in.physics = physics.id;
    in.mask = mask.id;
    in.motion = motion.id;
    in.dt = kDt;
    in.seed = U.seed;
    in.aspect = kAspect;
    in.values = kiv::SimulationUniforms(U.m, U.controls);
    pass_.Run(in, output_, quad_);
    kiv::DebrisStateTextures written;
    for (int t = 0; t < 4; ++t) written.s[t] = targets_[t].GetTextureID();
    return kivtest::ReadPieces(written);
  }

  // Steps the pool and compares every piece with the reference; returns the number spawned.
  int ExpectMatchesReference(const std::vector<Piece>& pieces, const Fields& F, const Uniforms& U,
                             const std::string& what) {
    std::vector<Piece> full = pieces;
    full.resize(kiv::kPieceCount);
    const std::vector<Piece> got = Step(full, F, U);
    int spawned = 0;
    for (int i = 0; i < kiv::kPieceCount; ++i) {
      const Piece want = ReferenceStep(full[i], i, F, U);
      spawned += want.s[2][2] > 0.5f;
      // Spawned pieces start from the hash, whose last bits depend on how the driver rounds.
      const float relative = want.s[2][2] > 0.5f ? 2e-3f : 2e-4f;
      for (int k = 0; k < 16; ++k) {
        const float e = want.at(k), a = got[i].at(k);
        EXPECT_LE(std::fabs(e - a), relative * std::fabs(e) + 2e-5f)
            << what << ", piece " << i << " " << kivtest::kPieceFields[k] << ": expected " << e << ", got " << a;
      }
    }
    return spawned;
  }

  ffglex::FFGLScreenQuad quad_;
  kiv::DebrisSimulationPass pass_;
  ffglex::FFGLFBO targets_[4];
  kiv::DebrisStateFramebuffer output_;
};

Piece Live(float px, float py, float vx, float vy, float life, float grav, float size) {
  Piece p;
  p.s[0][0] = px, p.s[0][1] = py, p.s[0][2] = vx, p.s[0][3] = vy;
  p.s[1][0] = life, p.s[1][1] = grav, p.s[1][2] = 0.2f, p.s[1][3] = 2.f;
  p.s[2][0] = size, p.s[2][1] = 13.f, p.s[2][2] = 1.f, p.s[2][3] = 1.1f;  // spawned resets to 0
  p.s[3][0] = 0.f, p.s[3][1] = 0.3f, p.s[3][2] = 0.4f, p.s[3][3] = 1.f;
  return p;
}

// Live pieces in every regime, over a body at the left that moves right and up.
std::vector<Piece> LiveCases() {
  std::vector<Piece> p = {
      Live(0.7f, 0.6f, 0.2f, 0.5f, 0.8f, 4.9f, 0.02f),     // 0 free flight under drag
      Live(0.8f, 0.035f, 0.1f, -1.f, 0.8f, 4.9f, 0.02f),   // 1 floor: bounces
      Live(0.8f, 0.04f, 0.3f, -0.02f, 0.8f, 1.f, 0.02f),   // 2 floor: too slow, settles
      Live(0.005f, 0.6f, -0.8f, 0.f, 0.8f, 4.9f, 0.02f),   // 3 left side
      Live(0.995f, 0.6f, 0.8f, 0.f, 0.8f, 4.9f, 0.02f),    // 4 right side
      Live(0.7f, 1.34f, 0.f, 3.f, 0.8f, 0.1f, 0.02f),      // 5 leaves at the top
      Live(0.3f, 0.5f, -0.5f, 0.1f, 0.5f, 4.9f, 0.02f),    // 6 hits the body
      Live(0.3f, 0.5f, -0.5f, 0.1f, 0.99f, 4.9f, 0.02f),   // 7 too young to hit it
      Live(0.3f, 0.5f, -0.5f, 0.1f, 0.5f, 4.9f, 0.02f),    // 8 at another depth
      Live(0.3f, 0.5f, 2.f, 0.f, 0.5f, 4.9f, 0.02f),       // 9 inside, moving out: pushed only
      Live(0.7f, 0.6f, 0.f, 0.f, 0.01f, 0.03f, 0.02f),     // 10 ages out
      Live(-0.19f, 0.6f, -0.5f, 0.f, 0.8f, 4.9f, 0.02f),   // 11 beyond the left side
      Live(0.7f, 1.33f, 0.f, 0.3f, 0.8f, 0.1f, 0.02f),     // 12 ends just below the top's 1.35
      Live(0.7f, 1.345f, 0.f, 0.3f, 0.8f, 0.1f, 0.02f),    // 13 ends just above it
      Live(0.7f, -0.18f, 0.f, -0.3f, 0.8f, 0.1f, 0.02f),   // 14 free of the floor: ends above -0.2
      Live(0.7f, -0.195f, 0.f, -0.3f, 0.8f, 0.1f, 0.02f),  // 15 free of the floor: ends below it
  };
  p[8].s[3][0] = 0.3f;
  p[10].s[2][3] = 0.05f;  // a life scale this small reads as 1
  return p;
}

Fields MovingBody() {
  return {Constant(0.5f, 0.5f, 0.5f, 1.f), Constant(0.25f, 0.05f, 0.f, 0.f), BodyField(false),
          Constant(1.f, 0.f, 0.f, 1.f)};
}

kiv::DebrisControls Controls(float collide, float ground) {
  kiv::DebrisControls c;
  c.debris = 1.f;
  c.collide = collide;
  c.ground = ground;
  c.material = 3;
  return c;
}

// Solid collides with all, Gas Fire rises with turbulence and ignores the floor, Light never
// collides; "Collide" 0 removes body, floor and sides, "Ground" 0 only the floor. Dead pieces
// in the same pool spawn on the moving outline.
TEST_F(DebrisSimulationTest, LivePiecesAndSpawnsMatchTheReference) {
  struct Case {
    const char* what;
    int row;
    float collide, ground, inertia;
  } cases[] = {
      {"Solid", 1, 1.f, 1.f, 1.f},        {"Solid, Collide 0", 1, 0.f, 1.f, 1.f},
      {"Solid, Ground 0", 1, 1.f, 0.f, 1.f}, {"Light", 6, 1.f, 1.f, 1.f},
      {"Gas Fire", 5, 1.f, 1.f, 1.f},     {"Sparks, Inertia 2", 7, 1.f, 1.f, 2.f},
      {"Fragment, Collide 0.5", 0, 0.5f, 1.f, 1.f},
  };
  for (const Case& c : cases) {
    Uniforms u{kiv::kMaterials[c.row], Controls(c.collide, c.ground), Seed(5)};
    u.controls.inertia = c.inertia;
    const int spawned = ExpectMatchesReference(LiveCases(), MovingBody(), u, c.what);
    EXPECT_GT(spawned, 10) << c.what << ": the moving outline should shed pieces";
  }
}

// Regimes the table above would let through unnoticed: each one checked on the GPU state.
TEST_F(DebrisSimulationTest, CollisionRulesOnTheGpuState) {
  const std::vector<Piece> live = LiveCases();
  Uniforms solid{kiv::kMaterials[1], Controls(1.f, 1.f), Seed(5)};
  solid.controls.debris = 0.f;  // no spawns: only the live pieces move
  const auto run = [&](const Uniforms& u, const Fields& fields = MovingBody()) {
    std::vector<Piece> pool = live;
    pool.resize(kiv::kPieceCount);
    return Step(pool, fields, u);
  };
  const std::vector<Piece> on = run(solid);
  EXPECT_GT(on[1].s[0][3], 0.06f) << "a fast fall bounces";
  EXPECT_EQ(on[2].s[0][3], 0.f) << "a slow fall settles";
  EXPECT_EQ(on[3].s[0][0], 0.f) << "put back on the left side";
  EXPECT_GT(on[3].s[0][2], 0.f) << "reflected off the left side";
  EXPECT_EQ(on[5].s[1][0], 0.f) << "gone above 1.35";
  EXPECT_GT(on[12].s[1][0], 0.f) << "alive just below 1.35";
  EXPECT_EQ(on[13].s[1][0], 0.f) << "gone just above 1.35";
  EXPECT_GT(on[6].s[0][2], on[7].s[0][2]) << "the hit turns the piece back out of the body";
  EXPECT_EQ(on[7].s[0][2], on[8].s[0][2]) << "young and deep pieces pass through alike";

  Uniforms off = solid;
  off.controls.collide = 0.f;
  const std::vector<Piece> free = run(off);
  EXPECT_LT(free[1].s[0][1], 0.03f + 0.01f) << "no floor with Collide 0";
  EXPECT_LT(free[3].s[0][0], 0.f) << "no sides with Collide 0";
  EXPECT_EQ(free[11].s[1][0], 0.f) << "dies 0.2 beyond a side";
  EXPECT_GT(free[14].s[1][0], 0.f) << "alive just above -0.2";
  EXPECT_EQ(free[15].s[1][0], 0.f) << "gone just below -0.2";
  EXPECT_EQ(free[6].s[0][2], free[7].s[0][2]) << "no body with Collide 0";

  Uniforms noGround = solid;
  noGround.controls.ground = 0.f;
  const std::vector<Piece> ground = run(noGround);
  EXPECT_LT(ground[1].s[0][1], 0.03f + 0.01f) << "no floor with Ground 0";
  EXPECT_EQ(ground[3].s[0][0], 0.f) << "sides stay with Ground 0";
  EXPECT_GT(ground[6].s[0][2], ground[7].s[0][2]) << "the body stays with Ground 0";

  Uniforms light{kiv::kMaterials[6], Controls(1.f, 1.f), Seed(5)};
  light.controls.debris = 0.f;
  const std::vector<Piece> lit = run(light);
  Fields noBody = MovingBody();
  noBody.mask = Constant(0.f, 0.f, 0.f, 0.f);
  const std::vector<Piece> litFree = run(light, noBody);
  EXPECT_LT(lit[3].s[0][0], 0.f) << "Light passes the side";
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(lit[6].at(k), litFree[6].at(k)) << "Light passes the body: " << kivtest::kPieceFields[k];
}

// A still body sheds nothing, nor does one slower than 0.15 P units per second; a dripping
// material drips from a still underside and nowhere else; no motion history, no spawn.
TEST_F(DebrisSimulationTest, SpawnRulesOnStillAndUnmovedBodies) {
  const Fields stillTop = {Constant(0.5f, 0.5f, 0.5f, 1.f), Constant(0.f, 0.f, 0.f, 0.f), BodyField(true),
                           Constant(1.f, 0.f, 0.f, 1.f)};
  const Fields stillSide = {stillTop.fx, stillTop.physics, BodyField(false), stillTop.motion};
  const Fields unmoved = {stillTop.fx, Constant(0.25f, 0.05f, 0.f, 0.f), BodyField(false),
                          Constant(0.f, 0.f, 0.f, 1.f)};
  const Fields undrawn = {Constant(0.f, 0.f, 0.f, 0.f), unmoved.physics, unmoved.mask, stillTop.motion};
  // The outline moving right at 0.1 and at 0.2 P units per second, either side of the 0.15 a
  // non-dripping piece needs: the stored velocity is scaled by 1.6 and x by the aspect.
  const auto movingAt = [&](float speedP) {
    return Fields{stillTop.fx, Constant(speedP / (1.6f * kAspect), 0.f, 0.f, 0.f), BodyField(false),
                  stillTop.motion};
  };
  const Fields slow = movingAt(0.1f), fast = movingAt(0.2f);
  struct Case {
    const char* what;
    int row;
    const Fields& fields;
    bool sheds;
  } cases[] = {
      {"Solid, still", 1, stillTop, false},
      {"Water, still underside", 3, stillTop, true},
      {"Water, still side", 3, stillSide, false},
      {"Solid, moving but no motion", 1, unmoved, false},
      {"Solid, moving but nothing drawn", 1, undrawn, false},
      {"Solid, outline at 0.1 P/s", 1, slow, false},
      {"Solid, outline at 0.2 P/s", 1, fast, true},
  };
  for (const Case& c : cases) {
    int spawned = 0;
    for (long long n = 1; n <= 8; ++n) {  // a drip passes a 1-in-4 roll per frame
      const Uniforms u{kiv::kMaterials[c.row], Controls(1.f, 1.f), Seed(n)};
      spawned += ExpectMatchesReference({}, c.fields, u, c.what);
    }
    if (c.sheds)
      EXPECT_GT(spawned, 0) << c.what;
    else
      EXPECT_EQ(spawned, 0) << c.what;
  }
}

// The seed the stage hands the simulation: the frame counter modulo 9973, times 0.61803, plus 1.
TEST(DebrisSeed, FollowsTheFrameCounter) {
  const struct {
    long long frame;
    float seed;
  } cases[] = {{1, 1.61803f}, {2, 2.23606f},    {9972, 9972.f * 0.61803f + 1.f},
               {9973, 1.f},   {9974, 1.61803f}, {9973LL * 1000 + 5, 5.f * 0.61803f + 1.f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(kiv::DebrisSeed(c.frame), c.seed) << "frame " << c.frame;
}

// The pieces' hash exactly as written in float, for every piece over a spread of seeds: a driver
// that rounds a step its own way (its dot(), a fused multiply-add) draws other pieces.
TEST(DebrisHash, IsTheWrittenArithmetic) {
  if (!kivtest::SharedContext().Ok()) GTEST_SKIP() << "no headless OpenGL 4.1 context";
  const std::string source = kiv::DebrisFragment(R"GLSL(
out vec4 fragColor;
void main()
{
    float piece = floor(gl_FragCoord.x), row = floor(gl_FragCoord.y);
    fragColor = vec4(h(piece, row * 37.0 - 500.0), h(piece + 0.5, row * 0.25), h(row, piece), 0.0);
}
)GLSL");
  constexpr int kRows = 64;
  const std::vector<float> px = kivtest::RenderFragment(source, kiv::kPieceCount, kRows);
  ASSERT_EQ(px.size(), size_t(kiv::kPieceCount * kRows * 4));
  int differing = 0;
  for (int row = 0; row < kRows; ++row)
    for (int piece = 0; piece < kiv::kPieceCount; ++piece) {
      const float* got = &px[size_t(row * kiv::kPieceCount + piece) * 4];
      const float want[3] = {Hash(float(piece), float(row) * 37.f - 500.f), Hash(float(piece) + 0.5f, float(row) * 0.25f),
                             Hash(float(row), float(piece))};
      for (int c = 0; c < 3; ++c) differing += got[c] != want[c];
    }
  EXPECT_EQ(differing, 0) << "of " << 3 * kiv::kPieceCount * kRows << " hashes";
}

// Hostile controls never leave a non-finite or runaway value in the pool.
TEST_F(DebrisSimulationTest, HostileControlsLeaveTheStateFinite) {
  const float hostile[] = {NAN, INFINITY, -INFINITY, 3e38f, -3e38f};
  for (float value : hostile) {
    for (int control = 0; control < 4; ++control) {
      Uniforms u{kiv::kMaterials[1], Controls(1.f, 1.f), Seed(3)};
      float* target[4] = {&u.controls.debris, &u.controls.collide, &u.controls.ground, &u.controls.inertia};
      *target[control] = value;
      const std::vector<Piece> got = Step(
          [] {
            std::vector<Piece> p = LiveCases();
            p.resize(kiv::kPieceCount);
            return p;
          }(),
          MovingBody(), u);
      for (int i = 0; i < kiv::kPieceCount; ++i)
        for (int k = 0; k < 16; ++k)
          ASSERT_TRUE(std::isfinite(got[i].at(k)) && std::fabs(got[i].at(k)) < 1e6f)
              << "control " << control << " = " << value << ", piece " << i << " " << kivtest::kPieceFields[k]
              << " = " << got[i].at(k);
    }
  }
}

}  // namespace
