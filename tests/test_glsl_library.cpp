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

#include "blobs/BlobTypes.h"
#include "effects/StarburstBlobs.h"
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
  std::map<std::string, int> ints;
  std::map<std::string, std::vector<Vec4>> vec4Arrays;
  std::vector<std::pair<std::string, GLuint>> samplers;  // one texture unit each, in order

  void Bind(GLuint program) override {
    for (const auto& [name, v] : floats) glUniform1f(glGetUniformLocation(program, name.c_str()), v);
    for (const auto& [name, v] : ints) glUniform1i(glGetUniformLocation(program, name.c_str()), v);
    for (const auto& [name, v] : vec4Arrays)
      glUniform4fv(glGetUniformLocation(program, name.c_str()), GLsizei(v.size()), v[0].data());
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
  in.floats = {{"zero", 0.0f},        {"time", 0.0f},      {"Scope", 1.0f},
               {"Mask_Source", 0.0f}, {"Luma_Key", 0.12f}, {"Inertia", 1.0f}};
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
std::vector<Vec4> Evaluate(const std::vector<std::string>& expressions, Inputs& in,
                           const Program& program = {}) {
  std::string main = "\nvoid main()\n{\n    int i = int(gl_FragCoord.x);\n    vec4 r = vec4(0.0);\n";
  for (size_t i = 0; i < expressions.size(); ++i)
    main += "    if (i == " + std::to_string(i) + ") r = " + expressions[i] + ";\n";
  main += "    fragColor = r;\n}\n";
  const std::string source = program.header + kiv::kFxWrapperLibrary +
                             kiv::RewriteBuiltins(kiv::kCommonLibrary + program.afterLibrary + main);
  const std::vector<float> pixels = kivtest::RenderFragment(source, int(expressions.size()), 1, &in);
  std::vector<Vec4> out;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4)
    out.push_back({pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]});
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
      EXPECT_NEAR(got[i][ch], cases[i].expected[ch], tolerance) << cases[i].expression << " channel " << ch;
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
  return Mix(Mix(Hash21(ix, iy), Hash21(ix + 1, iy), ux), Mix(Hash21(ix, iy + 1), Hash21(ix + 1, iy + 1), ux),
             uy);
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

// Field textures are RGBA channels r mask, g soft blur, b wide blur, a luma.
struct FieldTexture {
  explicit FieldTexture(int w, int h, const std::vector<float>& rgba)
      : id(kivtest::MakeFloatTexture(w, h, rgba.data())) {}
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

// BlobField with a soft mask edge, so the silhouette slope and the luma gate at mask 0.2 both vary.
std::vector<float> SoftBlobField(int n) {
  std::vector<float> rgba = BlobField(n);
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = std::min(1.0f, 2.2f * rgba[i + 1]);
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

struct V3 {
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 operator+(V3 a, float s) { return {a.x + s, a.y + s, a.z + s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Normalize(V3 v) {
  const float l = std::sqrt(Dot(v, v));
  return l > 1e-20f ? v * (1.0f / l) : V3{0, 0, 1};
}
V3 MixV(V3 a, V3 b, float t) { return a + (b - a) * t; }
float Clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
float Pow(float x, float y) { return std::pow(std::max(x, 1e-30f), y); }
float LumaV(V3 c) { return Dot(c, {0.299f, 0.587f, 0.114f}); }
Vec4 Over(Vec4 top, Vec4 under) {
  Vec4 out;
  for (int ch = 0; ch < 4; ++ch) out[ch] = top[ch] + under[ch] * (1.0f - top[3]);
  return out;
}

// GL_LINEAR with clamp-to-edge over a square RGBA float texture, positions clamped to 0..1 first.
struct LinearField {
  int n;
  std::vector<float> rgba;
  Vec4 At(float u, float v) const {
    auto axis = [&](float t, int& i0, int& i1, float& f) {
      const float x = Clamp01(t) * n - 0.5f;
      const float base = std::floor(x);
      f = x - base;
      i0 = std::min(std::max(int(base), 0), n - 1);
      i1 = std::min(std::max(int(base) + 1, 0), n - 1);
    };
    int x0, x1, y0, y1;
    float fx, fy;
    axis(u, x0, x1, fx);
    axis(v, y0, y1, fy);
    Vec4 out;
    for (int ch = 0; ch < 4; ++ch) {
      auto t = [&](int x, int y) { return rgba[size_t(y * n + x) * 4 + ch]; };
      out[ch] = Mix(Mix(t(x0, y0), t(x1, y0), fx), Mix(t(x0, y1), t(x1, y1), fx), fy);
    }
    return out;
  }
};

struct Slopes {
  Vec4 F;
  float gBx, gBy, gLx, gLy, gMx, gMy;
};
Slopes BodySlopes(const LinearField& field, float u, float v, float texel) {
  const float e = texel * 2.0f;
  const Vec4 F = field.At(u, v), x1 = field.At(u + e, v), x0 = field.At(u - e, v), y1 = field.At(u, v + e),
             y0 = field.At(u, v - e);
  auto body = [](const Vec4& s) { return 0.65f * s[2] + 0.35f * s[1]; };
  const float keep = F[0] >= 0.2f ? 1.0f : 0.0f;
  return {F,
          body(x1) - body(x0),
          body(y1) - body(y0),
          (x1[3] - x0[3]) * keep,
          (y1[3] - y0[3]) * keep,
          x1[0] - x0[0],
          y1[0] - y0[0]};
}

V3 Vol3D(const LinearField& field, V3 col, float u, float v, float amt, float texel) {
  if (amt <= 0.001f) return col;
  const Slopes s = BodySlopes(field, u, v, texel);
  const V3 N = Normalize(
      {-(7.0f * s.gBx + 1.2f * s.gMx + 1.8f * s.gLx), -(7.0f * s.gBy + 1.2f * s.gMy + 1.8f * s.gLy), 1.0f});
  const V3 Ld = Normalize({-0.45f, 0.55f, 0.7f});
  const V3 H = Normalize(Ld + V3{0, 0, 1});
  const float flatD = 0.3f + Ld.z, flatS = Pow(H.z, 40.0f);
  const float dif = (0.3f + Clamp01(Dot(N, Ld))) / flatD;
  const float rim = Pow(1.0f - Clamp01(N.z), 1.6f);
  const float spc = std::max(Pow(Clamp01(Dot(N, H)), 40.0f) - flatS, 0.0f);
  const float ao = s.F[2] > 0.98f ? 1.0f : 0.55f + 0.45f * SmoothStep(0.0f, 0.6f, s.F[2]);
  const V3 lit = col * (dif * ao) + (col * 0.6f + 0.4f) * (rim * 0.7f) + V3{1, 1, 1} * (spc * 0.55f);
  return MixV(col, lit, amt * SmoothStep(0.02f, 0.25f, s.F[0] + 0.5f * s.F[1]));
}

std::array<float, 2> FieldGrad(const LinearField& field, float u, float v, int ch, float texel) {
  const float e = texel * 1.5f;
  return {(field.At(u + e, v)[ch] - field.At(u - e, v)[ch]) / (2.0f * e),
          (field.At(u, v + e)[ch] - field.At(u, v - e)[ch]) / (2.0f * e)};
}

struct Scene {
  LinearField field;
  float texel, resX, resY, time;
  std::array<float, 2> bodyVel;  // physField rg, constant
  LinearField source;            // inputTexture, premultiplied, maxUV = (1, 1)
};

// fbm is the lump noise fbm2(7 pp + (0, 0.1 time)) at this position, as the GL evaluates it.
Vec4 RimTube3(const Scene& sc, float u, float v, float fbm, float width, V3 c0, V3 c1, V3 hi, float gloss,
              float inset, float lumpy) {
  if (width <= 0.001f) return {0, 0, 0, 0};
  const float hw = 0.05f + 0.14f * width, cb = 0.5f + 0.2f * inset;
  const float nz = (fbm - 0.5f) * lumpy * 1.2f;
  const float w = 1.0f - std::fabs(sc.field.At(u, v)[2] - cb) / hw + nz;
  if (w <= 0.0f) return {0, 0, 0, 0};
  const float e = sc.texel * 1.5f;
  const float wx = std::fabs(sc.field.At(u + e, v)[2] - cb) - std::fabs(sc.field.At(u - e, v)[2] - cb);
  const float wy = std::fabs(sc.field.At(u, v + e)[2] - cb) - std::fabs(sc.field.At(u, v - e)[2] - cb);
  const float prof = std::sqrt(Clamp01(w));
  const float k = 5.0f / std::max(prof, 0.2f);
  const V3 N = Normalize({wx / hw * k + 0.6f * nz, wy / hw * k + 0.6f * nz, 1.0f});
  const V3 Ld = Normalize({-0.4f, 0.6f, 0.7f});
  const float df = std::max(Dot(N, Ld), 0.0f);
  const V3 reflected = N * (2.0f * Dot(N, Ld)) - Ld;  // reflect(-Ld, N)
  const float sp = Pow(std::max(reflected.z, 0.0f), 20.0f + 60.0f * gloss);
  const float fr = Pow(1.0f - N.z, 2.0f);
  const V3 col = MixV(c0, c1, df) * (0.45f + 0.7f * df) + hi * (sp * (0.4f + gloss)) + c1 * (fr * 0.35f);
  const float al = SmoothStep(0.0f, 0.15f, w);
  return {col.x * al, col.y * al, col.z * al, al};
}

Vec4 Make3DPM(const Scene& sc, float fbm, Vec4 fx, float u, float v, float relief, float edge, float shadow) {
  const Slopes s = BodySlopes(sc.field, u, v, sc.texel);
  const V3 N =
      Normalize({-(7.5f * s.gBx + 2.2f * s.gLx) * relief, -(7.5f * s.gBy + 2.2f * s.gLy) * relief, 1.0f});
  const V3 c = fx[3] > 1e-4f ? V3{fx[0], fx[1], fx[2]} * (1.0f / fx[3]) : V3{0, 0, 0};
  const float cm = std::max(c.x, std::max(c.y, c.z));
  const V3 hueC = cm > 1e-3f ? c * (1.0f / cm) : V3{1, 1, 1};

  const float bvx = sc.bodyVel[0] * 1.6f, bvy = sc.bodyVel[1] * 1.6f;
  const V3 Lk = Normalize({-0.45f - 0.5f * bvx, 0.62f - 0.5f * bvy, 0.62f});
  const V3 Lr = Normalize({0.75f, 0.25f, -0.35f});
  const V3 Lf = Normalize({0.5f, -0.3f, 0.8f});
  const float dk = std::max(Dot(N, Lk), 0.0f), df = std::max(Dot(N, Lf), 0.0f);
  const float wrapR = Clamp01((Dot(N, Lr) + 0.55f) / 1.55f);
  const float fres = Pow(1.0f - std::max(N.z, 0.0f), 2.5f);
  const V3 Hk = Normalize(Lk + V3{0, 0, 1});
  const float coat = Pow(std::max(Dot(N, Hk), 0.0f), 110.0f), broad = Pow(std::max(Dot(N, Hk), 0.0f), 14.0f);
  const float ao = Mix(0.55f, 1.0f, SmoothStep(0.45f, 0.92f, s.F[2]));
  V3 lit = c * (V3{1.0f, 0.96f, 0.9f} * dk + V3{0.75f, 0.85f, 1.0f} * (df * 0.28f) + 0.4f) * ao +
           V3{1.0f, 0.97f, 0.92f} * (0.95f * coat + 0.18f * broad) +
           MixV({0.65f, 0.8f, 1.0f}, hueC, 0.65f) * (fres * wrapR * 0.9f);
  lit = {1.0f - std::exp(-1.7f * lit.x), 1.0f - std::exp(-1.7f * lit.y), 1.0f - std::exp(-1.7f * lit.z)};
  const float grey = LumaV(lit);
  lit = MixV({grey, grey, grey}, lit, 1.18f);
  const V3 body = MixV(c, lit, Clamp01(1.1f * relief)) * fx[3];
  const Vec4 r = {body.x, body.y, body.z, fx[3]};

  const auto g = FieldGrad(sc.field, u, v, 2, sc.texel);
  const float gl = std::sqrt(g[0] * g[0] + g[1] * g[1]);
  const float inx = gl > 1e-3f ? g[0] / gl * 0.015f : 0.0f, iny = gl > 1e-3f ? g[1] / gl * 0.015f : 0.0f;
  const Vec4 s4 = sc.source.At(u + inx, v + iny);
  const V3 tint = fx[3] > 0.25f   ? c
                  : s4[3] > 1e-3f ? V3{s4[0], s4[1], s4[2]} * (1.0f / s4[3])
                                  : V3{0.6f, 0.6f, 0.6f};
  const Vec4 rim =
      RimTube3(sc, u, v, fbm, edge, tint * 0.3f, tint * 1.15f + 0.05f, {1, 1, 1}, 0.9f, 0.35f, 0.55f);
  const Vec4 res = Over(rim, r);
  const float sh = 0.55f * SmoothStep(0.05f, 0.55f, sc.field.At(u - 0.02f, v + 0.032f)[2]) +
                   0.35f * SmoothStep(0.3f, 0.6f, sc.field.At(u - 0.004f, v + 0.006f)[2]);
  return Over(res, {0, 0, 0, std::min(std::max(sh * shadow, 0.0f), 0.9f) * (1.0f - res[3])});
}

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

float Fbm2(float x, float y) {
  const float c = std::cos(0.5f), sn = std::sin(0.5f);
  float s = 0.0f, a = 0.5f;
  for (int o = 0; o < 5; ++o) {
    s += a * VNoise(x, y);
    const float rx = c * x - sn * y, ry = sn * x + c * y;
    x = rx * 2.03f + 11.7f;
    y = ry * 2.03f + 11.7f;
    a *= 0.5f;
  }
  return s / 0.96875f;
}

float Fbm3(float x, float y, float z) {
  float s = 0.0f, a = 0.5f;
  for (int o = 0; o < 4; ++o) {
    s += a * SNoise(x, y, z);
    x = x * 2.02f + 5.1f;
    y = y * 2.02f + 1.7f;
    z = z * 2.02f + 9.3f;
    a *= 0.5f;
  }
  return 0.5f + 0.5f * s / 0.9375f;
}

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

// ---- the starburst's burst against a C++ version ----

constexpr float kTau = 6.28318530718f;

// kShift moves every spike coordinate k, to measure how steep the result is at a point.
float Burst(float dx, float dy, float R, float n, float seed, float kShift = 0.0f) {
  const float r = std::sqrt(dx * dx + dy * dy);
  if (r > R) return 0.0f;
  const float an = (std::fabs(dx) < 1e-20f && std::fabs(dy) < 1e-20f) ? 0.0f : std::atan2(dy, dx) / kTau;
  float acc = 0.0f;
  for (int l = 0; l < 3; ++l) {
    const float nn = n * (1.0f + 0.37f * l);
    const float k = an * nn + 3.1f * seed + 0.4f * VNoise(30.0f * r, l + seed) + kShift;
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
      {0.0f, 0.0f, 0.18f, 30.0f, 3.0f},    // centre: spikes plus the 0.8 core
      {0.03f, 0.01f, 0.18f, 30.0f, 3.0f},  // inside, near a spike
      {-0.05f, 0.07f, 0.2f, 24.0f, 7.5f}, {0.11f, -0.02f, 0.15f, 50.0f, 1.25f},
      {0.0f, -0.09f, 0.12f, 6.0f, 0.0f},  {0.3f, 0.0f, 0.18f, 30.0f, 3.0f},  // outside the radius
  };
  Program program;
  // As the switch block would: the effect's lighting compiled in.
  program.header += std::string("#define ") + kiv::kVolumeDefine + " 1\n";
  program.header += "vec2 fxUV;\nuniform float Radius, Spikes, Hue, Extra, Dim, Volume_3D, Mix;\n";
  program.afterLibrary = kiv::PrepareEffectSource(kiv::kStarburstSource);
  std::vector<Case> cases;
  for (const Offset& o : offsets) {
    const float b = Burst(o.dx, o.dy, o.R, o.n, o.seed);
    cases.push_back({"vec4(burst(vec2(" + Lit(o.dx) + ", " + Lit(o.dy) + "), " + Lit(o.R) + ", " + Lit(o.n) +
                         ", " + Lit(o.seed) + "))",
                     {b, b, b, b}});
  }
  Inputs in = DefaultInputs();
  ExpectCases(cases, 1e-4f, in, program);
}

// The blob discs the effect makes once per frame are, float for float, what the main program
// used to work out per pixel from blobBox, blobInfo and Radius.
TEST(StarburstBlobDiscs, AreTheFloatsTheProgramMadePerPixel) {
  constexpr int n = kiv::kMaxBlobCount;
  const float ids[n] = {0.0f,  1.0f,   2.0f,   3.0f,    5.0f,    8.0f,     13.0f,     21.0f,
                        99.0f, 100.0f, 257.0f, 1000.0f, 4097.0f, 65535.0f, 123457.0f, 16777215.0f};
  std::vector<Vec4> boxes, infos;
  for (int i = 0; i < n; ++i) {
    const float x0 = 0.061f * float(i), y0 = 0.9f - 0.05f * float(i);
    boxes.push_back({x0, y0, x0 + 0.013f * float(i + 1), y0 + 0.1f / float(i + 1)});
    infos.push_back({1.0f, ids[i], 0.1f, 2.0f});
  }
  Program program;
  program.afterLibrary = "uniform float Radius;\nuniform vec4 blobBox[16];\nuniform vec4 blobInfo[16];\n";
  std::vector<std::string> expressions;
  for (int i = 0; i < n; ++i) {
    const std::string at = "[" + std::to_string(i) + "]";
    expressions.push_back("vec4((blobBox" + at + ".xy + blobBox" + at +
                          ".zw) * 0.5, Radius * (0.8 + 0.4 * hash11(blobInfo" + at + ".y)), 0.0)");
  }
  for (const float radius : {0.03f, 0.18f, 0.2345f, 0.5f}) {
    Inputs in = DefaultInputs();
    in.floats["Radius"] = radius;
    in.vec4Arrays["blobBox"] = boxes;
    in.vec4Arrays["blobInfo"] = infos;
    const std::vector<Vec4> gl = Evaluate(expressions, in, program);
    ASSERT_EQ(gl.size(), size_t(n)) << "the program did not compile or render";
    float discs[n * 4];
    kiv::StarburstBlobDiscs(boxes[0].data(), infos[0].data(), radius, discs);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(discs[i * 4 + c], gl[size_t(i)][c])
            << "radius " << radius << ", id " << ids[i] << ", component " << c;
  }
}

// ---- the whole starburst program against a C++ transcription ----

V3 HueRGB(float h, float sat) {
  h = Fract(h);
  auto channel = [&](float offset) {
    const float p = std::fabs(Fract(h + offset) * 6.0f - 3.0f);
    return Mix(1.0f, Clamp01(p - 1.0f), sat);
  };
  return {channel(0.0f), channel(2.0f / 3.0f), channel(1.0f / 3.0f)};
}

struct StarburstSettings {
  const char* what;
  float radius, spikes, hue, extra, dim, mix, volume, time;
  int blobCount;
  std::vector<Vec4> boxes, infos;  // entries beyond blobCount must be ignored
};

struct StarburstScene {
  LinearField input;  // premultiplied picture, maxUV = (1, 1)
  LinearField field;  // mask field: only the luma (a) gates ambient bursts; vol3D reads the rest
  float texel, resX, resY;
  // The GL's own hash32 per ambient cell of the current settings: one rounding step of a cell
  // hash moves a spike by more than the comparison tolerates, since the seed is 10 h.y.
  std::map<std::pair<int, int>, std::array<float, 3>> cellHash;
  std::map<float, float> idHash;  // the GL's hash11 per blob id, for the same reason
};

struct StarburstSample {
  Vec4 colour;
  float blobI = 0.0f, ambientI = 0.0f;
  bool fragile = false;  // an ambient cell sits on its draw threshold: float hashing decides
};

StarburstSample Starburst(const StarburstScene& sc, const StarburstSettings& st, float u, float v,
                          float kShift = 0.0f) {
  StarburstSample out;
  const float aspect = sc.resX / std::max(sc.resY, 1.0f);
  const float Px = u * aspect, Py = v;
  const Vec4 s4 = sc.input.At(u, v);
  const float a = s4[3];
  const V3 s = a > 1e-4f ? V3{s4[0] / a, s4[1] / a, s4[2] / a} : V3{0, 0, 0};
  V3 col = s * (1.0f - st.dim);

  float I = 0.0f;
  for (int i = 0; i < st.blobCount; ++i) {
    const Vec4& box = st.boxes[size_t(i)];
    const float cx = (box[0] + box[2]) * 0.5f * aspect, cy = (box[1] + box[3]) * 0.5f;
    const float id = st.infos[size_t(i)][1];
    const float b =
        Burst(Px - cx, Py - cy, st.radius * (0.8f + 0.4f * sc.idHash.at(id)), st.spikes, id, kShift);
    out.blobI = std::max(out.blobI, b * st.infos[size_t(i)][0]);
  }
  I = out.blobI;

  const float cs = st.radius * 2.2f;
  const float cidx = std::floor(Px / cs), cidy = std::floor(Py / cs);
  for (int oy = -1; oy <= 1; ++oy)
    for (int ox = -1; ox <= 1; ++ox) {
      const float idx = cidx + float(ox), idy = cidy + float(oy);
      const auto h = sc.cellHash.at({int(idx), int(idy)});
      if (std::fabs(h[2] - 0.35f * st.extra) < 1e-4f) out.fragile = true;
      if (!(h[2] < 0.35f * st.extra)) continue;
      const float cx = (idx + 0.2f + 0.6f * h[0]) * cs, cy = (idy + 0.2f + 0.6f * h[1]) * cs;
      const float bright = SmoothStep(0.1f, 0.5f, sc.field.At(cx / aspect, cy)[3] + 0.2f);
      const float pulse = 0.6f + 0.4f * std::sin(2.0f * st.time + 20.0f * h[0]);
      const float b =
          Burst(Px - cx, Py - cy, st.radius * (0.5f + 0.5f * h[0]), 0.8f * st.spikes, 10.0f * h[1], kShift);
      out.ambientI = std::max(out.ambientI, b * bright * pulse);
    }
  I = std::max(I, out.ambientI);

  const V3 fc =
      MixV(HueRGB(st.hue, 0.75f), {1, 1, 1}, SmoothStep(0.5f, 1.0f, I)) + HueRGB(st.hue + 0.12f, 0.6f) * 0.2f;
  col = col + fc * (1.2f * I);

  // finish: relief, dry/wet mix, premultiplied guard.
  const V3 orig = s;  // srcPM(uv) is the same sample as SETUP's
  const V3 clamped = {Clamp01(col.x), Clamp01(col.y), Clamp01(col.z)};
  const V3 relief = Vol3D(sc.field, clamped, u, v, st.volume, sc.texel);
  const V3 c = MixV(orig, {Clamp01(relief.x), Clamp01(relief.y), Clamp01(relief.z)}, st.mix);
  const float aa = Mix(a, Clamp01(std::max(a, Clamp01(I))), st.mix);
  const V3 pm = c * aa;
  out.colour = {std::min(Clamp01(pm.x), aa), std::min(Clamp01(pm.y), aa), std::min(Clamp01(pm.z), aa), aa};
  return out;
}

// A picture that is opaque at the left, fades out towards the right and is transparent in the
// last column, so bursts show both on the picture and where they supply the coverage.
std::vector<float> StarburstPicture(int n) {
  std::vector<float> rgba;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float u = (x + 0.5f) / n, v = (y + 0.5f) / n, a = x == n - 1 ? 0.0f : 1.0f - 0.8f * u;
      rgba.insert(rgba.end(), {(0.2f + 0.6f * v) * a, (0.7f - 0.4f * u) * a, 0.35f * a, a});
    }
  return rgba;
}

// Luma low enough that the ambient bursts' brightness gate is between its edges over most of
// the picture; mask and blurs shaped as a body so the relief has slopes to light.
std::vector<float> StarburstField(int n) {
  std::vector<float> rgba = SoftBlobField(n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      rgba[size_t(y * n + x) * 4 + 3] = 0.02f + 0.3f * (x + 0.5f) / n + 0.1f * (y + 0.5f) / n;
  return rgba;
}

// Every pixel of a small render of the effect's main against the transcription, for parameter
// sets that cover blob bursts (sizes by id, presence, entries past blobCount), ambient cells
// in three re-seed periods (times just after and just before a re-seed), spike counts, hues, dim, the dry/wet
// mix and the relief.
TEST(StarburstProgram, MatchesTheReferenceAtEveryPixel) {
  kivtest::SharedContext();
  const int W = 64, H = 32, n = 16;
  StarburstScene sc{{n, StarburstPicture(n)}, {n, StarburstField(n)}, 1.0f / n, float(W), float(H), {}, {}};
  FieldTexture input(n, n, sc.input.rgba), field(n, n, sc.field.rgba);

  const std::vector<Vec4> boxes = {
      {0.15f, 0.3f, 0.35f, 0.7f}, {0.6f, 0.1f, 0.8f, 0.5f}, {0.4f, 0.55f, 0.5f, 0.8f}};
  const std::vector<Vec4> infos = {
      {1.0f, 3.0f, 0.1f, 2.0f}, {0.6f, 7.0f, 0.05f, 1.0f}, {1.0f, 12.0f, 0.02f, 0.5f}};
  const StarburstSettings sets[] = {
      {"defaults, two blobs, a third past blobCount, second period", 0.18f, 30.0f, 0.8f, 1.0f, 0.78f, 1.0f,
       0.0f, 2.1f, 2, boxes, infos},
      {"large sparse bursts, half wet, first period", 0.3f, 12.0f, 0.1f, 0.75f, 0.4f, 0.7f, 0.0f, 0.7f, 1,
       boxes, infos},
      {"small dense bursts with relief, third period", 0.08f, 60.0f, 0.55f, 0.9f, 1.0f, 1.0f, 0.6f, 5.1f, 3,
       boxes, infos},
      {"every blob, mid hue, late in the second period", 0.12f, 20.0f, 0.35f, 0.7f, 0.6f, 0.9f, 0.3f, 3.9f, 3,
       boxes, infos},
      // Few broad spikes over a blacked-out picture: smooth enough to see the hue mix closely.
      {"few broad spikes, fully dimmed", 0.25f, 8.0f, 0.1f, 0.9f, 1.0f, 1.0f, 0.0f, 0.3f, 2, boxes, infos},
  };
  Program program;
  // As the switch block would: the effect's lighting compiled in.
  program.header += std::string("#define ") + kiv::kVolumeDefine + " 1\n";
  program.header += "vec2 fxUV;\nuniform float Radius, Spikes, Hue, Extra, Dim, Volume_3D, Mix;\n";
  const std::string body =
      kiv::PrepareEffectSource(kiv::kStarburstSource) +
      "\nvec4 starburstAt(vec2 p) { fxUV = p * maxUV; fxMainKiv(); return fragColor; }\n"
      "void main() { vec4 r = starburstAt(gl_FragCoord.xy / resolution); fragColor = r; }\n";
  const std::string source =
      program.header + kiv::kFxWrapperLibrary + kiv::RewriteBuiltins(kiv::kCommonLibrary + body);

  for (const StarburstSettings& st : sets) {
    SCOPED_TRACE(st.what);
    Inputs in = DefaultInputs();
    in.vec2s["resolution"] = {sc.resX, sc.resY};
    in.vec2s["fieldTexel"] = {sc.texel, sc.texel};
    in.floats.insert({{"Radius", st.radius},
                      {"Spikes", st.spikes},
                      {"Hue", st.hue},
                      {"Extra", st.extra},
                      {"Dim", st.dim},
                      {"Mix", st.mix},
                      {"Volume_3D", st.volume}});
    in.floats["time"] = st.time;
    in.ints["blobCount"] = st.blobCount;
    std::vector<Vec4> boxes = st.boxes, infos = st.infos;
    std::vector<Vec4> discs(static_cast<size_t>(kiv::kMaxBlobCount));
    boxes.resize(discs.size());
    infos.resize(discs.size());
    kiv::StarburstBlobDiscs(boxes[0].data(), infos[0].data(), st.radius, discs[0].data());
    in.vec4Arrays["blobDisc"] = discs;
    in.vec4Arrays["blobInfo"] = infos;
    in.samplers = {{"inputTexture", input.id}, {"maskField", field.id}};

    // The cells any pixel's 3 x 3 search reaches, hashed by the GL with the shader's arithmetic.
    const float cs = st.radius * 2.2f;
    std::vector<std::pair<int, int>> cells;
    std::vector<std::string> hashes;
    for (int cy = -1; cy <= int(1.0f / cs) + 1; ++cy)
      for (int cx = -1; cx <= int(sc.resX / sc.resY / cs) + 1; ++cx) {
        cells.push_back({cx, cy});
        hashes.push_back("vec4(hash32(vec2(" + std::to_string(cx) + ".0, " + std::to_string(cy) +
                         ".0) + 0.13 * floor(time * 0.5)), 0.0)");
      }
    for (const Vec4& info : st.infos) hashes.push_back("vec4(hash11(" + Lit(info[1]) + "))");
    const std::vector<Vec4> h = Evaluate(hashes, in);
    ASSERT_EQ(h.size(), cells.size() + st.infos.size());
    for (size_t i = 0; i < st.infos.size(); ++i) sc.idHash[st.infos[i][1]] = h[cells.size() + i][0];
    sc.cellHash.clear();
    for (size_t i = 0; i < cells.size(); ++i) sc.cellHash[cells[i]] = {h[i][0], h[i][1], h[i][2]};

    const std::vector<float> px = kivtest::RenderFragment(source, W, H, &in);
    ASSERT_EQ(px.size(), size_t(W * H * 4)) << "the program did not compile or render";

    int compared = 0, blobPixels = 0, ambientPixels = 0, mismatches = 0;
    float maxErr = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const float u = (x + 0.5f) / W, v = (y + 0.5f) / H;
        const StarburstSample ref = Starburst(sc, st, u, v);
        if (ref.fragile) continue;
        // The GL's atan and noise put the spike coordinate within about 2e-4 of the
        // reference's; on a spike's flank that moves the result, so the tolerance follows the
        // result's change over that distance.
        const Vec4 early = Starburst(sc, st, u, v, -2e-4f).colour,
                   late = Starburst(sc, st, u, v, 2e-4f).colour;
        ++compared;
        blobPixels += ref.blobI > 0.05f;
        ambientPixels += ref.ambientI > 0.05f;
        for (int ch = 0; ch < 4; ++ch) {
          const float got = px[size_t(y * W + x) * 4 + ch];
          const float steep =
              std::max(std::fabs(early[ch] - ref.colour[ch]), std::fabs(late[ch] - ref.colour[ch]));
          maxErr = std::max(maxErr, std::fabs(got - ref.colour[ch]) - steep);
          if (std::fabs(got - ref.colour[ch]) > 2e-3f + 2.0f * steep && ++mismatches <= 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " I " << ref.blobI << "/" << ref.ambientI
                          << " channel " << ch << ": GL " << got << ", reference " << ref.colour[ch];
        }
      }
    EXPECT_EQ(mismatches, 0) << "largest excess over the steepness " << maxErr;
    EXPECT_GT(compared, W * H * 9 / 10);
    // The sets must really draw both kinds of burst, or they would test nothing.
    EXPECT_GT(blobPixels, 10);
    EXPECT_GT(ambientPixels, 10);
  }
}

}  // namespace
