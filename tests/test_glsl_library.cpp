// The common GLSL library, the fx wrappers and the starburst's burst, evaluated on llvmpipe and
// compared with C++ versions of the same float math. Each group renders one texel per case.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/StarburstSource.h"
#include "ffgl/ScopedBindings.h"
#include "shaders/CommonLibrary.h"
#include "shaders/FxWrappers.h"
#include "shaders/ShaderAssembly.h"
#include "tests/support/GLTestContext.h"

namespace {

using Vec4 = std::array<float, 4>;

// What the library needs from the text in front of it, plus `zero` to keep the compiler from
// folding degenerate inputs away.
const char* const kLibraryTestHeader = R"GLSL(#version 410 core
out vec4 fragColor;
in vec2 uv;
uniform vec2 resolution;
uniform float time;
uniform sampler2D inputTexture;
uniform float Scope;
uniform float Mask_Source;
uniform float Luma_Key;
uniform float Inertia;
uniform float zero;
)GLSL";

// Uniform values and textures for one render; textures stay bound until this is destroyed.
struct Inputs : kivtest::ProgramBinder {
  std::map<std::string, float> floats;
  std::map<std::string, std::array<float, 2>> vec2s;
  std::vector<std::pair<std::string, GLuint>> samplers;  // one texture unit each, in order

  void Bind(GLuint program) override {
    for (const auto& [name, v] : floats) glUniform1f(glGetUniformLocation(program, name.c_str()), v);
    for (const auto& [name, v] : vec2s) glUniform2f(glGetUniformLocation(program, name.c_str()), v[0], v[1]);
    GLuint unit = 0;
    for (const auto& [name, texture] : samplers) {
      bound_.push_back(std::make_unique<ffglex::ScopedUnitTexture>(unit, texture));
      glUniform1i(glGetUniformLocation(program, name.c_str()), GLint(unit));
      ++unit;
    }
  }

 private:
  std::vector<std::unique_ptr<ffglex::ScopedUnitTexture>> bound_;
};

Inputs DefaultInputs() {
  Inputs in;
  in.floats = {{"zero", 0.0f}, {"time", 0.0f}, {"Scope", 1.0f}, {"Mask_Source", 0.0f},
               {"Luma_Key", 0.12f}, {"Inertia", 1.0f}};
  in.vec2s = {{"resolution", {64.0f, 36.0f}}, {"maxUV", {1.0f, 1.0f}}, {"fieldTexel", {1.0f / 8, 1.0f / 8}}};
  return in;
}

// A float literal GLSL reads back as exactly this float.
std::string Lit(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", double(v));
  std::string s = text;
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

struct Program {
  std::string header = kLibraryTestHeader;  // before the fx wrappers
  std::string afterLibrary;                 // between the library and the generated main
};

// Evaluates each vec4 expression in its own texel of a (count x 1) render. The code behind the
// wrappers is rewritten exactly as in the main program.
std::vector<Vec4> Evaluate(const std::vector<std::string>& expressions, Inputs& in, const Program& program = {}) {
  std::string main = "\nvoid main()\n{\n    int i = int(gl_FragCoord.x);\n    vec4 r = vec4(0.0);\n";
  for (size_t i = 0; i < expressions.size(); ++i)
    main += "    if (i == " + std::to_string(i) + ") r = " + expressions[i] + ";\n";
  main += "    fragColor = r;\n}\n";
  const std::string source = program.header + kiv::kFxWrapperLibrary +
                             kiv::RewriteBuiltins(kiv::kCommonLibrary + program.afterLibrary + main);
  const std::vector<float> pixels = kivtest::RenderFragment(source, int(expressions.size()), 1, &in);
  std::vector<Vec4> out;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) out.push_back({pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]});
  return out;
}

struct Case {
  std::string expression;  // GLSL, yields a vec4
  Vec4 expected;
};

void ExpectCases(const std::vector<Case>& cases, float tolerance, Inputs& in, const Program& program = {}) {
  std::vector<std::string> expressions;
  for (const Case& c : cases) expressions.push_back(c.expression);
  const std::vector<Vec4> got = Evaluate(expressions, in, program);
  ASSERT_EQ(got.size(), cases.size()) << "the program did not compile or render";
  for (size_t i = 0; i < cases.size(); ++i)
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_NEAR(got[i][ch], cases[i].expected[ch], tolerance)
          << cases[i].expression << " channel " << ch;
}

void ExpectCases(const std::vector<Case>& cases, float tolerance) {
  Inputs in = DefaultInputs();
  ExpectCases(cases, tolerance, in);
}

// ---- C++ versions of the float math ----

float Fract(float x) { return x - std::floor(x); }
float Mix(float a, float b, float t) { return a + (b - a) * t; }
float SmoothStep(float a, float b, float x) {
  const float t = std::min(std::max((x - a) / (b - a), 0.0f), 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float Hash11(float p) {
  p = Fract(p * 0.1031f);
  p *= p + 33.33f;
  p *= p + p;
  return Fract(p);
}

// The three hashes that start from fract((p.x, p.y, p.x) * k) and add one dot product to all of q.
std::array<float, 3> HashSeed(float x, float y, std::array<float, 3> k, std::array<int, 3> dotSwizzle) {
  std::array<float, 3> q = {Fract(x * k[0]), Fract(y * k[1]), Fract(x * k[2])};
  const float d = q[0] * (q[dotSwizzle[0]] + 33.33f) + q[1] * (q[dotSwizzle[1]] + 33.33f) +
                  q[2] * (q[dotSwizzle[2]] + 33.33f);
  for (float& c : q) c += d;
  return q;
}
constexpr std::array<float, 3> kHash21Scale = {0.1031f, 0.1031f, 0.1031f};
constexpr std::array<float, 3> kHash2xScale = {0.1031f, 0.1030f, 0.0973f};

float Hash21(float x, float y) {
  const auto q = HashSeed(x, y, kHash21Scale, {1, 2, 0});
  return Fract((q[0] + q[1]) * q[2]);
}
std::array<float, 2> Hash22(float x, float y) {
  const auto q = HashSeed(x, y, kHash2xScale, {1, 2, 0});
  return {Fract((q[0] + q[1]) * q[2]), Fract((q[0] + q[2]) * q[1])};
}
std::array<float, 3> Hash32(float x, float y) {
  const auto q = HashSeed(x, y, kHash2xScale, {1, 0, 2});
  return {Fract((q[0] + q[1]) * q[2]), Fract((q[0] + q[2]) * q[1]), Fract((q[1] + q[2]) * q[0])};
}

float VNoise(float x, float y) {
  const float ix = std::floor(x), iy = std::floor(y);
  const float fx = Fract(x), fy = Fract(y);
  const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
  return Mix(Mix(Hash21(ix, iy), Hash21(ix + 1, iy), ux), Mix(Hash21(ix, iy + 1), Hash21(ix + 1, iy + 1), ux), uy);
}

float Mod289(float x) { return x - std::floor(x * (1.0f / 289.0f)) * 289.0f; }
float Perm(float x) { return Mod289((x * 34.0f + 1.0f) * x); }

// The simplex noise corner by corner: the GLSL's swizzled vec4 work unrolled per corner.
float SNoise(float vx, float vy, float vz) {
  const float v[3] = {vx, vy, vz};
  const float third = 1.0f / 3.0f, sixth = 1.0f / 6.0f;
  const float skew = vx * third + vy * third + vz * third;
  float base[3], x0[3];
  for (int k = 0; k < 3; ++k) base[k] = std::floor(v[k] + skew);
  const float unskew = base[0] * sixth + base[1] * sixth + base[2] * sixth;
  for (int k = 0; k < 3; ++k) x0[k] = v[k] - base[k] + unskew;

  // Corner offsets: 0, i1, i2, 1 along each axis.
  float g[3], l[3], offset[4][3];
  for (int k = 0; k < 3; ++k) {
    g[k] = x0[k] >= x0[(k + 1) % 3] ? 1.0f : 0.0f;
    l[k] = 1.0f - g[k];
  }
  for (int k = 0; k < 3; ++k) {
    offset[0][k] = 0.0f;
    offset[1][k] = std::min(g[k], l[(k + 2) % 3]);
    offset[2][k] = std::max(g[k], l[(k + 2) % 3]);
    offset[3][k] = 1.0f;
  }
  const float cornerShift[4] = {0.0f, sixth, third, 0.5f};

  const float n = 0.142857142857f;
  const float nsx = n * 2.0f, nsy = n * 0.5f - 1.0f, nsz = n;
  float sum = 0.0f;
  for (int c = 0; c < 4; ++c) {
    float x[3];
    for (int k = 0; k < 3; ++k) x[k] = x0[k] - offset[c][k] + cornerShift[c];
    float p = Perm(Mod289(base[2]) + offset[c][2]);
    p = Perm(p + Mod289(base[1]) + offset[c][1]);
    p = Perm(p + Mod289(base[0]) + offset[c][0]);

    const float j = p - 49.0f * std::floor(p * nsz * nsz);
    const float xi = std::floor(j * nsz);
    const float yi = std::floor(j - 7.0f * xi);
    const float gx = xi * nsx + nsy, gy = yi * nsx + nsy;
    const float h = 1.0f - std::fabs(gx) - std::fabs(gy);
    const float sh = h <= 0.0f ? -1.0f : 0.0f;
    float grad[3] = {gx + (std::floor(gx) * 2.0f + 1.0f) * sh, gy + (std::floor(gy) * 2.0f + 1.0f) * sh, h};
    const float len2 = grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2];
    const float norm = 1.79284291400159f - 0.85373472095314f * len2;
    float m = std::max(0.6f - (x[0] * x[0] + x[1] * x[1] + x[2] * x[2]), 0.0f);
    m = m * m;
    sum += m * m * norm * (grad[0] * x[0] + grad[1] * x[1] + grad[2] * x[2]);
  }
  return 42.0f * sum;
}

// ---- tests ----

TEST(LibraryHashes, MatchTheFloatArithmetic) {
  const std::vector<std::array<float, 2>> points = {{0.25f, 0.75f}, {1.5f, 2.25f}, {17.0f, 3.0f},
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

TEST(LibraryNoise, MatchesAtSamplePoints) {
  // Spread over every ordering of the simplex offsets, so each corner choice is exercised.
  const std::vector<std::array<float, 3>> points = {
      {0.3f, 0.6f, 0.2f},    {2.7f, 1.1f, -0.4f},   {-3.4f, 5.9f, 1.3f},   {10.5f, 0.5f, 7.7f},
      {-0.8f, -2.2f, -5.1f}, {0.55f, 0.35f, 0.15f}, {0.15f, 0.55f, 0.35f}, {4.62f, 3.31f, 2.08f},
      {6.9f, -3.2f, -7.7f},  {0.45f, 0.25f, 0.05f}};
  std::vector<Case> cases;
  for (const auto& p : points) {
    cases.push_back({"vec4(vnoise(vec2(" + Lit(p[0]) + ", " + Lit(p[1]) + ")), snoise(vec3(" + Lit(p[0]) + ", " +
                         Lit(p[1]) + ", " + Lit(p[2]) + ")), 0.0, 0.0)",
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
          {grad("0.5"), {0, 0.5f, 0.5f, 0}},    // halfway between the middle stops
          {grad("-3.0"), {1, 0, 0, 0}},         // clamped to the first stop
          {grad("1.0"), {1, 1, 1, 0}},          // t is clamped before scaling: the last stop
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
      "\nvec4 hudCase(vec3 col, float alpha, vec4 hud) { hudOver(col, alpha, hud); return vec4(col, alpha); }\n";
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
          {"hudCase(vec3(0.3, 0.6, 0.9), 0.0, vec4(0.0))", {0.3f, 0.6f, 0.9f, 0}},  // no coverage: colour kept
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
          {"vec4(smoothstep(0.0, 1.0 + zero, vec2(0.25, 0.5)), smoothstep(vec2(1.0), vec2(0.0), vec2(0.75 + zero)))",
           {0.15625f, 0.5f, 0.15625f, 0.15625f}},
          {"vec4(atan(zero, zero), atan(1.0, -1.0 + zero), atan(1.0 + zero), 0.0)",
           {0, 3.0f * 3.14159265f / 4, 3.14159265f / 4, 0}},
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

// Field textures are RGBA channels r mask, g soft blur, b wide blur, a luma.
struct FieldTexture {
  explicit FieldTexture(int w, int h, const std::vector<float>& rgba) : id(kivtest::MakeFloatTexture(w, h, rgba.data())) {}
  ~FieldTexture() { kivtest::DeleteTexture(id); }
  GLuint id;
};

std::vector<float> FlatField(float luma) { return {1.0f, 1.0f, 1.0f, luma}; }

// A round blob with a luma ramp, so every slope of the relief is non-zero near the middle.
std::vector<float> BlobField(int n) {
  std::vector<float> rgba;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float dx = (x + 0.5f) / n - 0.5f, dy = (y + 0.5f) / n - 0.5f;
      const float r = std::sqrt(dx * dx + dy * dy);
      const float body = std::max(0.0f, 1.0f - 2.2f * r);
      rgba.insert(rgba.end(), {body > 0.3f ? 1.0f : 0.0f, body, body * body, 0.2f + 0.6f * (x + 0.5f) / n});
    }
  return rgba;
}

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
  const float change = std::fabs(got[1][0] - 0.2f) + std::fabs(got[1][1] - 0.5f) + std::fabs(got[1][2] - 0.9f);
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
          // Both shadow terms are full on a flat field: 0.9 of the uncovered half.
          {"make3DPM(vec4(0.3, 0.2, 0.1, 0.5), vec2(0.5), 0.0, 0.0, 1.0)", {0.3f, 0.2f, 0.1f, 0.5f + 0.45f * 0.5f}},
          {"rimTube3(vec2(0.5), 0.001, vec3(1.0), vec3(1.0), vec3(1.0), 0.5, 0.0, 0.0)", {0, 0, 0, 0}},
      },
      2e-6f, in);
}

// Input texels: transparent, transparent with colour, bright, dark, half-covered bright, at the key.
const std::vector<float> kMaskInput = {
    0.0f, 0.0f, 0.0f, 0.0f,  1.0f, 1.0f, 1.0f, 0.0f,      0.9f, 0.9f, 0.9f, 1.0f,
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
      {0.0f, 1.0f, {1, 1, 1, 1}, {1, 1, 0, 0}},        // full frame counts everywhere
      {1.0f, 1.0f, {0, 0, 1, 0}, {1, 0.5f, 0, 0}},     // luma key; transparent is never kept
      {1.0f, 0.0f, {0, 0, 1, 1}, {0.5f, 1, 0, 0}},     // alpha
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

// ---- the starburst's burst against a C++ version ----

constexpr float kTau = 6.28318530718f;

float Burst(float dx, float dy, float R, float n, float seed) {
  const float r = std::sqrt(dx * dx + dy * dy);
  if (r > R) return 0.0f;
  const float an = (std::fabs(dx) < 1e-20f && std::fabs(dy) < 1e-20f) ? 0.0f : std::atan2(dy, dx) / kTau;
  float acc = 0.0f;
  for (int l = 0; l < 3; ++l) {
    const float nn = n * (1.0f + 0.37f * l);
    const float k = an * nn + 3.1f * seed + 0.4f * VNoise(30.0f * r, l + seed);
    const float sp = std::exp(-std::fabs(Fract(k) - 0.5f) * (30.0f + 40.0f * r / R));
    const float len = R * (0.45f + 0.55f * VNoise(1.7f * std::floor(k), seed + l));
    acc = std::max(acc, sp * (1.0f - SmoothStep(0.6f * len, len, r)));
  }
  return acc + 0.8f * std::exp(-r / (0.06f * R));
}

TEST(StarburstBurst, MatchesAtSeveralOffsets) {
  struct Offset {
    float dx, dy, R, n, seed;
  };
  const Offset offsets[] = {
      {0.0f, 0.0f, 0.18f, 30.0f, 3.0f},       // centre: spikes plus the 0.8 core
      {0.03f, 0.01f, 0.18f, 30.0f, 3.0f},     // inside, near a spike
      {-0.05f, 0.07f, 0.2f, 24.0f, 7.5f},
      {0.11f, -0.02f, 0.15f, 50.0f, 1.25f},
      {0.0f, -0.09f, 0.12f, 6.0f, 0.0f},
      {0.3f, 0.0f, 0.18f, 30.0f, 3.0f},       // outside the radius
  };
  Program program;
  program.header += "vec2 fxUV;\nuniform float Radius, Spikes, Hue, Extra, Dim, Volume_3D, Mix;\n";
  program.afterLibrary = kiv::PrepareEffectSource(kiv::kStarburstSource);
  std::vector<Case> cases;
  for (const Offset& o : offsets) {
    const float b = Burst(o.dx, o.dy, o.R, o.n, o.seed);
    cases.push_back({"vec4(burst(vec2(" + Lit(o.dx) + ", " + Lit(o.dy) + "), " + Lit(o.R) + ", " + Lit(o.n) + ", " +
                         Lit(o.seed) + "))",
                     {b, b, b, b}});
  }
  Inputs in = DefaultInputs();
  ExpectCases(cases, 1e-4f, in, program);
}

}  // namespace
