// The common GLSL library and the fx wrappers, evaluated on llvmpipe and compared with C++
// versions of the same float math. Each group renders one texel per case.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/ScopedBindings.h"
#include "shaders/CommonLibrary.h"
#include "shaders/FxWrappers.h"
#include "shaders/ShaderAssembly.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/GlslReference.h"
#include "tests/support/LibraryEvaluation.h"

namespace {

using namespace kivtest::library;
using namespace kivtest::reference;

TEST(LibraryHashes, MatchTheFloatArithmetic) {
  const std::vector<std::array<float, 2>> points = {{0.25f, 0.75f}, {1.5f, 2.25f},  {17.0f, 3.0f},
                                                    {-4.75f, 8.5f}, {12.0f, 45.0f}, {-30.5f, -7.25f}};
  std::vector<Case> cases;
  for (const auto& p : points) {
    const std::string v = "vec2(" + Lit(p[0]) + ", " + Lit(p[1]) + ")";
    const auto h22 = Hash22(p[0], p[1]);
    const auto h32 = Hash32(p[0], p[1]);
    cases.push_back({"vec4(hash11(" + Lit(p[0]) + "), hash21(" + v + "), hash22(" + v + "))",
                     {Hash11(p[0]), Hash21(p[0], p[1]), h22[0], h22[1]}});
    cases.push_back({"vec4(hash32(" + v + "), 0.0)", {h32[0], h32[1], h32[2], 0.0f}});
  }
  ExpectCases(cases, 2e-5f);
}

// Exactly, on every point of the integer lattice value noise reads: the formulas are 32-bit float
// arithmetic, and a driver's own rounding of a step (its dot(), a fused multiply-add) turns into
// other hash values at many points, so pictures would differ from driver to driver.
TEST(LibraryHashes, AreTheWrittenArithmeticOnTheLattice) {
  const char* const lattice = R"GLSL(
uniform int which;
void main()
{
    vec2 p = floor(gl_FragCoord.xy) * 7.0 - 100.0;
    // hash11 at eighths: a power-of-two factor is exact however a compiler groups it.
    fragColor = which == 0 ? vec4(hash21(p), hash22(p), 0.0) : vec4(hash32(p), hash11(p.x * 0.125));
}
)GLSL";
  constexpr int kSide = 32;
  for (int which = 0; which < 2; ++which) {
    Inputs in = DefaultInputs();
    in.ints["which"] = which;
    const std::string source = std::string(kLibraryTestHeader) + kiv::kFxWrapperLibrary +
                               kiv::RewriteBuiltins(std::string(kiv::kCommonLibrary) + lattice);
    const std::vector<float> px = kivtest::RenderFragment(source, kSide, kSide, &in);
    ASSERT_EQ(px.size(), size_t(kSide * kSide * 4));
    int differing = 0;
    std::string first;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const float px0 = float(x) * 7.0f - 100.0f, py0 = float(y) * 7.0f - 100.0f;
        std::array<float, 4> want;
        if (which == 0) {
          const auto h22 = Hash22(px0, py0);
          want = {Hash21(px0, py0), h22[0], h22[1], 0.0f};
        } else {
          const auto h32 = Hash32(px0, py0);
          want = {h32[0], h32[1], h32[2], Hash11(px0 * 0.125f)};
        }
        const float* got = &px[size_t(y * kSide + x) * 4];
        for (int c = 0; c < 4; ++c)
          if (got[c] != want[c] && differing++ == 0)
            first = "at (" + std::to_string(px0) + ", " + std::to_string(py0) + ") channel " + std::to_string(c) +
                    ": " + std::to_string(got[c]) + " instead of " + std::to_string(want[c]);
      }
    EXPECT_EQ(differing, 0) << (which == 0 ? "hash21, hash22" : "hash32, hash11") << ": first " << first;
  }
}

TEST(LibraryNoise, MatchesAtSamplePoints) {
  // Spread over every ordering of the simplex offsets, so each corner choice is exercised.
  const std::vector<std::array<float, 3>> points = {
      {0.3f, 0.6f, 0.2f},    {2.7f, 1.1f, -0.4f},   {-3.4f, 5.9f, 1.3f},   {10.5f, 0.5f, 7.7f},
      {-0.8f, -2.2f, -5.1f}, {0.55f, 0.35f, 0.15f}, {0.15f, 0.55f, 0.35f}, {4.62f, 3.31f, 2.08f},
      {6.9f, -3.2f, -7.7f},  {0.45f, 0.25f, 0.05f}};
  std::vector<Case> cases;
  for (const auto& p : points) {
    cases.push_back({"vec4(vnoise(vec2(" + Lit(p[0]) + ", " + Lit(p[1]) + ")), snoise(vec3(" + Lit(p[0]) +
                         ", " + Lit(p[1]) + ", " + Lit(p[2]) + ")), 0.0, 0.0)",
                     {VNoise(p[0], p[1]), SNoise(p[0], p[1], p[2]), 0.0f, 0.0f}});
  }
  ExpectCases(cases, 5e-5f);
}

// Value range over a 16 x 16 grid of positions spread over several hundred lattice cells.
TEST(LibraryNoise, StaysInItsRange) {
  const char* const grid = R"GLSL(
void main()
{
    vec2 p = (gl_FragCoord.xy - 8.0) * 3.37;
    fragColor = vec4(vnoise(p + 0.123), fbm2(p * 0.61 - 4.2), snoise(vec3(p * 0.29, 1.7 - p.x * 0.11)),
                     fbm3(vec3(p * 0.13, 0.5)));
}
)GLSL";
  Inputs in = DefaultInputs();
  const std::string source = std::string(kLibraryTestHeader) + kiv::kFxWrapperLibrary +
                             kiv::RewriteBuiltins(std::string(kiv::kCommonLibrary) + grid);
  const std::vector<float> px = kivtest::RenderFragment(source, 16, 16, &in);
  ASSERT_EQ(px.size(), 16u * 16u * 4u);
  std::array<float, 4> lo, hi;
  lo.fill(std::numeric_limits<float>::max());
  hi.fill(-std::numeric_limits<float>::max());
  for (size_t i = 0; i < px.size(); i += 4)
    for (int ch = 0; ch < 4; ++ch) {
      lo[ch] = std::min(lo[ch], px[i + ch]);
      hi[ch] = std::max(hi[ch], px[i + ch]);
    }
  EXPECT_GE(lo[0], 0.0f);
  EXPECT_LT(hi[0], 1.0f);
  EXPECT_GE(lo[1], 0.0f);
  EXPECT_LT(hi[1], 1.0f);
  EXPECT_GE(lo[2], -1.0f);
  EXPECT_LE(hi[2], 1.0f);
  EXPECT_GE(lo[3], 0.0f);
  EXPECT_LE(hi[3], 1.0f);
  // A noise stuck at a constant would pass the bounds; demand a real spread.
  EXPECT_GT(hi[0] - lo[0], 0.6f);
  EXPECT_GT(hi[1] - lo[1], 0.3f);
  EXPECT_GT(hi[2] - lo[2], 0.8f);
  EXPECT_GT(hi[3] - lo[3], 0.2f);
}

TEST(LibraryColour, Grad4AndHex) {
  const std::string stops = "vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(1, 1, 1)";
  auto grad = [&](const char* t) { return "vec4(grad4(" + std::string(t) + ", " + stops + "), 0.0)"; };
  ExpectCases(
      {
          {grad("0.5"), {0, 0.5f, 0.5f, 0}},  // halfway between the middle stops
          {grad("-3.0"), {1, 0, 0, 0}},       // clamped to the first stop
          {grad("1.0"), {1, 1, 1, 0}},        // t is clamped before scaling: the last stop
          {grad("1.5"), {1, 1, 1, 0}},
          {grad("0.25"), {0.25f, 0.75f, 0, 0}},
          {grad("0.9"), {0.7f, 0.7f, 1, 0}},
          {"vec4(hex(255), 0.0)", {0, 0, 1, 0}},
          {"vec4(hex(256), 0.0)", {0, 1.0f / 255, 0, 0}},
          {"vec4(hex(0x7F123456), 0.0)", {0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0}},
          {"vec4(hex(-1), 0.0)", {1, 1, 1, 0}},
          {"vec4(luma(vec3(1.0, 0.5, 0.25)), 0, 0, 0)", {0.299f + 0.2935f + 0.0285f, 0, 0, 0}},
      },
      1e-6f);
}

TEST(LibraryOutput, PremultipliedHelpers) {
  Program hudCase;
  hudCase.afterLibrary =
      "\nvec4 hudCase(vec3 col, float alpha, vec4 hud) { hudOver(col, alpha, hud); return vec4(col, alpha); "
      "}\n";
  Inputs in = DefaultInputs();
  ExpectCases(
      {
          {"safePM(vec4(zero / zero, 0.0, 0.0, 1.0))", {0, 0, 0, 0}},
          {"safePM(vec4(0.5, 0.5, zero / zero, 1.0))", {0, 0, 0, 0}},
          {"safePM(vec4(0.5, 1.0 / zero, 0.0, 1.0))", {0, 0, 0, 0}},
          {"safePM(vec4(2.0, 0.5, 0.3, 0.4))", {0.4f, 0.4f, 0.3f, 0.4f}},
          {"safePM(vec4(-1.0, 0.2, 0.1, 0.5))", {0, 0.2f, 0.1f, 0.5f}},
          {"outPM(vec3(0.5, 2.0, -1.0), 0.5)", {0.25f, 0.5f, 0, 0.5f}},
          {"outPM(vec3(0.5), 1.5)", {0.5f, 0.5f, 0.5f, 1}},
          {"outPM(vec3(1.0), -1.0)", {0, 0, 0, 0}},
          {"over(vec4(0.2, 0.1, 0.0, 0.5), vec4(0.4, 0.4, 0.4, 1.0))", {0.4f, 0.3f, 0.2f, 1}},
          {"hudCase(vec3(0.5), 0.5, vec4(0.2, 0.0, 0.0, 0.4))", {0.5f, 0.15f / 0.7f, 0.15f / 0.7f, 0.7f}},
          {"hudCase(vec3(0.3, 0.6, 0.9), 0.0, vec4(0.0))",
           {0.3f, 0.6f, 0.9f, 0}},  // no coverage: colour kept
          {"hudCase(vec3(0.9), 0.2, vec4(0.5, 0.5, 0.5, 1.0))", {0.5f, 0.5f, 0.5f, 1}},
      },
      1e-6f, in, hudCase);
}

// Written with the plain names: the rewrite turns them into the guarded wrappers.
TEST(FxWrappers, DegenerateInputsGiveDefinedResults) {
  const float logOfFloor = std::log(1e-30f);
  const float log2OfFloor = std::log2(1e-30f);
  ExpectCases(
      {
          {"vec4(pow(zero, 2.0), pow(zero, 0.0), pow(zero - 4.0, 0.5), pow(2.0 + zero, 3.0))", {0, 1, 0, 8}},
          {"vec4(pow(vec3(zero, 4.0, -1.0), vec3(0.5)), sqrt(zero - 1.0))", {0, 2, 0, 0}},
          {"vec4(sqrt(vec3(-4.0 + zero, 9.0, 0.25)), sqrt(16.0 + zero))", {0, 3, 0.5f, 4}},
          {"vec4(normalize(vec2(zero)), normalize(vec2(3.0, 4.0) + zero))", {0, 0, 0.6f, 0.8f}},
          {"vec4(normalize(vec3(zero)), 0.0)", {0, 0, 1, 0}},
          {"normalize(vec4(zero))", {0, 0, 0, 0}},
          {"vec4(smoothstep(0.5, 0.5 + zero, 0.4), smoothstep(0.5, 0.5 + zero, 0.5), "
           "smoothstep(0.5, 0.5 + zero, 0.6), smoothstep(0.0, 1.0, 0.25 + zero))",
           {0, 1, 1, 0.15625f}},
          {"vec4(smoothstep(vec3(0.5), vec3(0.5 + zero), vec3(0.4, 0.5, 0.6)), 0.0)", {0, 1, 1, 0}},
          {"vec4(smoothstep(0.0, 1.0 + zero, vec2(0.25, 0.5)), smoothstep(vec2(1.0), vec2(0.0), vec2(0.75 + "
           "zero)))",
           {0.15625f, 0.5f, 0.15625f, 0.15625f}},
          {"vec4(atan(zero, zero), atan(1.0, -1.0 + zero), atan(1.0 + zero), atan(1.0 + zero, zero))",
           {0, 3.0f * 3.14159265f / 4, 3.14159265f / 4, 3.14159265f / 2}},  // only both near 0 give 0
          {"vec4(log(zero), log2(zero), log(2.718281828 + zero), log2(8.0 + zero))",
           {logOfFloor, log2OfFloor, 1, 3}},
      },
      1e-4f);
}

TEST(FxWrappers, LogsAreFiniteAtZero) {
  Inputs in = DefaultInputs();
  const auto got = Evaluate({"vec4(log(vec3(zero)), log2(zero))"}, in);
  ASSERT_EQ(got.size(), 1u);
  for (float v : got[0]) {
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_LT(v, -60.0f);
  }
}

std::vector<float> FlatField(float luma) { return {1.0f, 1.0f, 1.0f, luma}; }

Inputs WithMaskField(GLuint texture) {
  Inputs in = DefaultInputs();
  in.samplers = {{"maskField", texture}};
  return in;
}

TEST(LibraryRelief, FlatFieldKeepsTheColour) {
  kivtest::SharedContext();
  FieldTexture flat(1, 1, FlatField(0.37f));
  Inputs in = WithMaskField(flat.id);
  const Vec4 col = {0.2f, 0.5f, 0.9f, 0.0f};
  std::vector<Case> cases;
  for (const char* amt : {"0.002", "0.3", "0.75", "1.0"})
    for (const char* at : {"vec2(0.5)", "vec2(0.1, 0.9)"})
      cases.push_back({"vec4(vol3D(vec3(0.2, 0.5, 0.9), " + std::string(at) + ", " + amt + "), 0.0)", col});
  cases.push_back({"vol3DPM(vec4(0.1, 0.25, 0.45, 0.5), vec2(0.3), 1.0)", {0.1f, 0.25f, 0.45f, 0.5f}});
  // Alpha between 1e-4 and 1e-3 still un-premultiplies.
  cases.push_back({"vol3DPM(vec4(0.0001, 0.0002, 0.0004, 0.0005), vec2(0.3), 1.0)",
                   {0.0001f, 0.0002f, 0.0004f, 0.0005f}});
  ExpectCases(cases, 2e-6f, in);
}

TEST(LibraryRelief, AppliesOnlyAboveTheThreshold) {
  kivtest::SharedContext();
  const int n = 16;
  FieldTexture blob(n, n, BlobField(n));
  Inputs in = WithMaskField(blob.id);
  in.vec2s["fieldTexel"] = {1.0f / n, 1.0f / n};
  const auto got = Evaluate({"vec4(vol3D(vec3(0.2, 0.5, 0.9), vec2(0.62, 0.58), 0.001), 0.0)",
                             "vec4(vol3D(vec3(0.2, 0.5, 0.9), vec2(0.62, 0.58), 1.0), 0.0)"},
                            in);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(got[0][0], 0.2f, 1e-7f);
  EXPECT_NEAR(got[0][1], 0.5f, 1e-7f);
  EXPECT_NEAR(got[0][2], 0.9f, 1e-7f);
  const float change =
      std::fabs(got[1][0] - 0.2f) + std::fabs(got[1][1] - 0.5f) + std::fabs(got[1][2] - 0.9f);
  EXPECT_GT(change, 0.02f) << "the relief does nothing on a sloped field";
}

TEST(LibraryStudio3D, NeutralSettingsRebuildThePremultipliedColour) {
  kivtest::SharedContext();
  FieldTexture flat(1, 1, FlatField(0.5f));
  Inputs in = WithMaskField(flat.id);
  ExpectCases(
      {
          {"make3DPM(vec4(0.3, 0.2, 0.1, 0.5), vec2(0.5), 0.0, 0.0, 0.0)", {0.3f, 0.2f, 0.1f, 0.5f}},
          {"make3DPM(vec4(0.4, 0.4, 0.4, 0.4), vec2(0.2, 0.7), 0.0, 0.0, 0.0)", {0.4f, 0.4f, 0.4f, 0.4f}},
          // No colour survives un-premultiplying at alpha 1e-4 or below.
          {"make3DPM(vec4(0.5, 0.5, 0.5, 0.00005), vec2(0.5), 0.0, 0.0, 0.0)", {0, 0, 0, 0.00005f}},
          // The body colour un-premultiplies above 1e-4 (only the tint and hue use 1e-3).
          {"make3DPM(vec4(0.0004, 0.0002, 0.0001, 0.0005), vec2(0.5), 0.0, 0.0, 0.0)",
           {0.0004f, 0.0002f, 0.0001f, 0.0005f}},
          // Both shadow terms are full on a flat field: 0.9 of the uncovered half.
          {"make3DPM(vec4(0.3, 0.2, 0.1, 0.5), vec2(0.5), 0.0, 0.0, 1.0)",
           {0.3f, 0.2f, 0.1f, 0.5f + 0.45f * 0.5f}},
          {"rimTube3(vec2(0.5), 0.001, vec3(1.0), vec3(1.0), vec3(1.0), 0.5, 0.0, 0.0)", {0, 0, 0, 0}},
      },
      2e-6f, in);
}

// ---- the relief and the Studio 3D look against C++ versions, on a sloped field ----

// A premultiplied picture whose colour and coverage change across it, so the edge tint shows
// where it was read; transparent in texel rows 0 to 6, where the tint falls back to grey.
std::vector<float> SourceRamp(int n) {
  std::vector<float> rgba;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float u = (x + 0.5f) / n, v = (y + 0.5f) / n, a = y > 6 ? 0.1f + 0.6f * u : 0.0f;
      rgba.insert(rgba.end(), {u * a, v * a, 0.5f * a, a});
    }
  return rgba;
}

// A gentle plane of wide blur just outside the tube centre (level 0.57), tilted so that at uv
// (0.5, 0.5) the tube's normal for width 1 nearly mirrors its light into the viewer: the
// specular highlight, and with it gloss and hi, count there.
std::vector<float> HighlightField(int n) {
  std::vector<float> rgba;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
      const float b = 0.52f + 0.0408f * (u - 0.5f) - 0.0612f * (v - 0.5f);
      rgba.insert(rgba.end(), {1.0f, b, b, 0.5f});
    }
  return rgba;
}

std::string At(std::array<float, 2> p) { return "vec2(" + Lit(p[0]) + ", " + Lit(p[1]) + ")"; }
std::string Vec4Text(const Vec4& v) {
  return "vec4(" + Lit(v[0]) + ", " + Lit(v[1]) + ", " + Lit(v[2]) + ", " + Lit(v[3]) + ")";
}

// Both shadings at field texel centres inside the body, on the outline tube, at the mask's edge
// (mask 0.23 at texel (14, 8), just above the luma gate) and outside, and at the body's apex, where
// the body slopes cancel and the luma slope alone tilts the normal into the specular highlight.
// The lump noise is read back from the GL: its float hashing reaches magnitudes where one rounding
// step moves the result, so a C++ copy cannot follow it closely.
TEST(LibraryRelief, Vol3DAndStudio3DMatchTheReferenceOnASlopedField) {
  kivtest::SharedContext();
  const int n = 16;
  const float texel = 1.0f / n;
  Scene sc{{n, SoftBlobField(n)}, texel, 64.0f, 36.0f, 1.3f, {0.1f, -0.05f}, {n, SourceRamp(n)}};
  FieldTexture body(n, n, sc.field.rgba), source(n, n, sc.source.rgba);
  FieldTexture phys(1, 1, {sc.bodyVel[0], sc.bodyVel[1], 0.0f, 0.0f});
  Inputs in = DefaultInputs();
  in.floats["time"] = sc.time;
  in.vec2s["resolution"] = {sc.resX, sc.resY};
  in.vec2s["fieldTexel"] = {texel, texel};
  in.samplers = {{"maskField", body.id}, {"physField", phys.id}, {"inputTexture", source.id}};

  std::vector<std::array<float, 2>> points = {{0.5f, 0.5f}};
  for (const auto& [i, j] :
       std::vector<std::pair<int, int>>{{9, 8}, {10, 7}, {6, 10}, {8, 5}, {13, 12}, {14, 8}})
    points.push_back({(i + 0.5f) * texel, (j + 0.5f) * texel});
  std::vector<std::string> lumps;
  for (const auto& p : points)
    lumps.push_back("vec4(fbm2(7.0 * (" + At(p) +
                    " * vec2(resolution.x / resolution.y, 1.0)) + vec2(0.0, 0.1 * time)))");
  const std::vector<Vec4> fbm = Evaluate(lumps, in);
  ASSERT_EQ(fbm.size(), points.size());

  struct Look {
    Vec4 fx;
    float relief, edge, shadow;
  };
  const Look looks[] = {
      {{0.3f, 0.2f, 0.1f, 0.5f}, 1.0f, 0.0f, 0.0f},    // relief alone
      {{0.3f, 0.2f, 0.1f, 0.5f}, 0.6f, 1.0f, 1.0f},    // tube tinted by the effect colour
      {{0.1f, 0.05f, 0.02f, 0.2f}, 0.8f, 0.7f, 0.5f},  // thin colour: tint from the picture inside
      {{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 1.0f, 1.0f},    // nothing drawn: white hue, tube and shadow only
      {{0.9f, 0.9f, 0.9f, 0.9f}, 0.4f, 0.3f, 0.2f},
      {{0.1f, 0.05f, 0.02f, 0.2f}, 0.3f, 0.0f, 1.5f},  // the shadow's coverage is capped at 0.9
  };
  const V3 col = {0.2f, 0.5f, 0.9f};
  const V3 c0 = {0.1f, 0.2f, 0.3f}, c1 = {0.5f, 0.6f, 0.7f}, hi = {0.9f, 0.8f, 1.0f};
  const std::string tubeColours = "vec3(0.1, 0.2, 0.3), vec3(0.5, 0.6, 0.7), vec3(0.9, 0.8, 1.0)";
  std::vector<Case> cases;
  for (size_t k = 0; k < points.size(); ++k) {
    const float u = points[k][0], v = points[k][1];
    const std::string p = At(points[k]);
    for (float amt : {0.5f, 1.0f}) {
      const V3 r = Vol3D(sc.field, col, u, v, amt, texel);
      cases.push_back(
          {"vec4(vol3D(vec3(0.2, 0.5, 0.9), " + p + ", " + Lit(amt) + "), 0.0)", {r.x, r.y, r.z, 0.0f}});
    }
    const auto gb = FieldGrad(sc.field, u, v, 2, texel), gr = FieldGrad(sc.field, u, v, 0, texel);
    cases.push_back({"vec4(fieldGrad(" + p + ", 2), fieldGrad(" + p + ", 0))", {gb[0], gb[1], gr[0], gr[1]}});
    cases.push_back({"rimTube3(" + p + ", 0.5, " + tubeColours + ", 0.2, -0.5, 0.8)",
                     RimTube3(sc, u, v, fbm[k][0], 0.5f, c0, c1, hi, 0.2f, -0.5f, 0.8f)});
    for (const Look& l : looks)
      cases.push_back({"make3DPM(" + Vec4Text(l.fx) + ", " + p + ", " + Lit(l.relief) + ", " + Lit(l.edge) +
                           ", " + Lit(l.shadow) + ")",
                       Make3DPM(sc, fbm[k][0], l.fx, u, v, l.relief, l.edge, l.shadow)});
  }
  ExpectCases(cases, 1e-4f, in);

  // The highlights at points[0], (0.5, 0.5): the tube's with width 1, the clear coat's with a
  // relief of 3.7, which turns the normal towards the key light's half vector.
  sc.field = {n, HighlightField(n)};
  FieldTexture plane(n, n, sc.field.rgba);
  in.samplers[0].second = plane.id;
  const Vec4 fx = {0.3f, 0.2f, 0.1f, 0.5f};
  ExpectCases({{"rimTube3(vec2(0.5), 1.0, " + tubeColours + ", 0.9, 0.35, 0.0)",
                RimTube3(sc, 0.5f, 0.5f, fbm[0][0], 1.0f, c0, c1, hi, 0.9f, 0.35f, 0.0f)},
               {"rimTube3(vec2(0.5), 1.0, " + tubeColours + ", 0.6, 0.35, 0.0)",
                RimTube3(sc, 0.5f, 0.5f, fbm[0][0], 1.0f, c0, c1, hi, 0.6f, 0.35f, 0.0f)},
               {"make3DPM(" + Vec4Text(fx) + ", vec2(0.5), 0.5, 1.0, 0.0)",
                Make3DPM(sc, fbm[0][0], fx, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f)},
               {"make3DPM(" + Vec4Text(fx) + ", vec2(0.5), 3.7, 0.0, 0.0)",
                Make3DPM(sc, fbm[0][0], fx, 0.5f, 0.5f, 3.7f, 0.0f, 0.0f)}},
              1e-4f, in);
}

// Input texels: transparent, transparent with colour, bright, dark, half-covered bright, at the key.
const std::vector<float> kMaskInput = {
    0.0f,  0.0f,  0.0f,  0.0f, 1.0f,  1.0f,  1.0f,  0.0f, 0.9f,  0.9f,  0.9f,  1.0f,
    0.05f, 0.05f, 0.05f, 1.0f, 0.45f, 0.45f, 0.45f, 0.5f, 0.12f, 0.12f, 0.12f, 1.0f,
};

TEST(LibraryMask, HonoursScopeAndMaskSource) {
  kivtest::SharedContext();
  FieldTexture input(6, 1, kMaskInput);
  struct Setting {
    float scope, maskSource;
    Vec4 first4, last2;
  };
  const Setting settings[] = {
      {0.0f, 1.0f, {1, 1, 1, 1}, {1, 1, 0, 0}},     // full frame counts everywhere
      {1.0f, 1.0f, {0, 0, 1, 0}, {1, 0.5f, 0, 0}},  // luma key; transparent is never kept
      {1.0f, 0.0f, {0, 0, 1, 1}, {0.5f, 1, 0, 0}},  // alpha
  };
  for (const Setting& s : settings) {
    Inputs in = DefaultInputs();
    in.samplers = {{"inputTexture", input.id}};
    in.floats["Scope"] = s.scope;
    in.floats["Mask_Source"] = s.maskSource;
    auto at = [](int i) { return "maskAt(vec2(" + Lit((i + 0.5f) / 6.0f) + ", 0.5))"; };
    ExpectCases({{"vec4(" + at(0) + ", " + at(1) + ", " + at(2) + ", " + at(3) + ")", s.first4},
                 {"vec4(" + at(4) + ", " + at(5) + ", 0.0, 0.0)", s.last2}},
                1e-5f, in);
  }
}

// ---- coordinates, fbm and the texture readers ----

TEST(LibraryCoordinates, AspectPixelAndRotation) {
  const float aspect = 64.0f / 36.0f;
  const float a = 0.7f, b = -2.0f;
  ExpectCases(
      {
          {"vec4(ASPECT(), PX(), toP(vec2(0.3, 0.7)))", {aspect, 1.0f / 36.0f, 0.3f * aspect, 0.7f}},
          {"vec4(toUV(vec2(1.2, 0.4)), toUV(toP(vec2(0.85, 0.15))))", {1.2f / aspect, 0.4f, 0.85f, 0.15f}},
          // Counter-clockwise: x turns towards y.
          {"vec4(rot2(0.7) * vec2(1.0, 0.0), rot2(0.7) * vec2(0.0, 1.0))",
           {std::cos(a), std::sin(a), -std::sin(a), std::cos(a)}},
          {"vec4(rot2(-2.0) * vec2(0.3, -0.5), 0.0, 0.0)",
           {0.3f * std::cos(b) + 0.5f * std::sin(b), 0.3f * std::sin(b) - 0.5f * std::cos(b), 0, 0}},
      },
      2e-6f);
  // A degenerate output height divides by 1, not by the height.
  Inputs flat = DefaultInputs();
  flat.vec2s["resolution"] = {50.0f, 0.5f};
  ExpectCases({{"vec4(ASPECT(), PX(), toP(vec2(0.5, 0.5)))", {50.0f, 1.0f, 25.0f, 0.5f}}}, 1e-5f, flat);
}

TEST(LibraryNoise, FbmMatchesItsOctaves) {
  const std::vector<std::array<float, 3>> points = {{0.3f, 0.6f, 0.2f},    {2.7f, 1.1f, -0.4f},
                                                    {-3.4f, 5.9f, 1.3f},   {10.5f, 0.5f, 7.7f},
                                                    {0.15f, 0.55f, 0.35f}, {-1.9f, -3.2f, 2.2f}};
  std::vector<Case> cases;
  for (const auto& p : points)
    cases.push_back({"vec4(fbm2(vec2(" + Lit(p[0]) + ", " + Lit(p[1]) + ")), fbm3(vec3(" + Lit(p[0]) + ", " +
                         Lit(p[1]) + ", " + Lit(p[2]) + ")), 0.0, 0.0)",
                     {Fbm2(p[0], p[1]), Fbm3(p[0], p[1], p[2]), 0.0f, 0.0f}});
  // The later octaves reach coordinates in the hundreds, where the GL's rounding of the
  // rotation can move the noise by a few 1e-4 (at (-6.9, -3.2) for one); these points stay
  // within 2e-4, a tenth of what a 0.5 % change of one octave constant moves.
  ExpectCases(cases, 2e-4f);
}

// Repeating textures, so a reader that forgot to clamp its position samples elsewhere.
struct RepeatingTexture : FieldTexture {
  RepeatingTexture(int w, int h, const std::vector<float>& rgba) : FieldTexture(w, h, rgba) {
    ffglex::ScopedTextureBinding bind(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  }
};

TEST(LibraryReaders, MotionBodyInertiaAndSource) {
  kivtest::SharedContext();
  const float aspect = 64.0f / 36.0f;
  RepeatingTexture motion(2, 1, {0.1f, 0.2f, 0.3f, 1.0f, 0.9f, 0.8f, 0.7f, 0.6f});
  RepeatingTexture phys(1, 1, {0.3f, -0.2f, 0.01f, 0.02f});
  // The picture is the left half (maxUV x = 0.5): texels 0..3. Texel 1 is just above the
  // un-premultiply threshold, texel 2 just below it; texels 4..7 are outside the picture.
  RepeatingTexture input(8, 1, {0.2f,  0.1f,  0.05f, 0.5f,  1e-4f, 5e-5f, 0.0f, 2e-4f,  //
                                5e-5f, 5e-5f, 5e-5f, 5e-5f, 0.3f,  0.3f,  0.3f, 0.6f,   //
                                0.1f,  0.1f,  0.1f,  0.1f,  0.0f,  0.0f,  0.9f, 0.9f,   //
                                0.5f,  0.0f,  0.0f,  0.5f,  0.0f,  0.7f,  0.0f, 0.7f});
  Inputs in = DefaultInputs();
  in.floats["Inertia"] = 1.5f;
  in.vec2s["maxUV"] = {0.5f, 1.0f};
  in.samplers = {{"motionField", motion.id}, {"physField", phys.id}, {"inputTexture", input.id}};
  const auto texelAt = [](int i) { return "vec2(" + Lit((i + 0.5f) / 4.0f) + ", 0.5)"; };
  ExpectCases(
      {
          {"motionAt(vec2(0.25, 0.5))", {0.1f, 0.2f, 0.3f, 1.0f}},
          // Clamped to an edge, where the repeating texture blends both texels; unclamped
          // positions would wrap onto texel 0 alone.
          {"motionAt(vec2(1.25, 0.5))", {0.5f, 0.5f, 0.5f, 0.8f}},
          {"motionAt(vec2(-0.75, 0.5))", {0.5f, 0.5f, 0.5f, 0.8f}},
          {"vec4(bodyVelP(vec2(0.5)), inertiaP(vec2(0.5)))",
           {0.3f * 1.6f * aspect, -0.2f * 1.6f, 0.01f * aspect * 1.5f, 0.02f * 1.5f}},
          {"vec4(srcRGB(" + texelAt(0) + "), 0.0)", {0.4f, 0.2f, 0.1f, 0.0f}},
          {"vec4(srcRGB(" + texelAt(1) + "), 0.0)", {0.5f, 0.25f, 0.0f, 0.0f}},
          {"vec4(srcRGB(" + texelAt(2) + "), 0.0)", {0.0f, 0.0f, 0.0f, 0.0f}},
          {"vec4(srcRGB(" + texelAt(3) + "), 0.0)", {0.5f, 0.5f, 0.5f, 0.0f}},
          // Clamped to the picture's right edge: halfway between texels 3 and 4.
          {"vec4(srcRGB(vec2(1.6, 0.5)), 0.0)", {0.2f / 0.35f, 0.2f / 0.35f, 0.2f / 0.35f, 0.0f}},
      },
      2e-6f, in);
}

}  // namespace
