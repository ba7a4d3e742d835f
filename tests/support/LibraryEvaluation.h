#pragma once
// Evaluates GLSL expressions behind the common library and the fx wrappers, one texel per case
// on llvmpipe, and compares them with expected values; plus the float field textures the
// relief reads. Header-only; needs a current GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/ScopedBindings.h"
#include "shaders/CommonLibrary.h"
#include "shaders/FxWrappers.h"
#include "shaders/ShaderAssembly.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/GlslReference.h"

namespace kivtest::library {

using reference::Vec4;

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

inline Inputs DefaultInputs() {
  Inputs in;
  in.floats = {{"zero", 0.0f},        {"time", 0.0f},      {"Scope", 1.0f},
               {"Mask_Source", 0.0f}, {"Luma_Key", 0.12f}, {"Inertia", 1.0f}};
  in.vec2s = {{"resolution", {64.0f, 36.0f}}, {"maxUV", {1.0f, 1.0f}}, {"fieldTexel", {1.0f / 8, 1.0f / 8}}};
  return in;
}

// A float literal GLSL reads back as exactly this float.
inline std::string Lit(float v) {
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
inline std::vector<Vec4> Evaluate(const std::vector<std::string>& expressions, Inputs& in,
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

inline void ExpectCases(const std::vector<Case>& cases, float tolerance, Inputs& in, const Program& program = {}) {
  std::vector<std::string> expressions;
  for (const Case& c : cases) expressions.push_back(c.expression);
  const std::vector<Vec4> got = Evaluate(expressions, in, program);
  ASSERT_EQ(got.size(), cases.size()) << "the program did not compile or render";
  for (size_t i = 0; i < cases.size(); ++i)
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_NEAR(got[i][ch], cases[i].expected[ch], tolerance) << cases[i].expression << " channel " << ch;
}

inline void ExpectCases(const std::vector<Case>& cases, float tolerance) {
  Inputs in = DefaultInputs();
  ExpectCases(cases, tolerance, in);
}

// Field textures are RGBA channels r mask, g soft blur, b wide blur, a luma.
struct FieldTexture {
  explicit FieldTexture(int w, int h, const std::vector<float>& rgba)
      : id(kivtest::MakeFloatTexture(w, h, rgba.data())) {}
  ~FieldTexture() { kivtest::DeleteTexture(id); }
  GLuint id;
};

// A round blob with a luma ramp, so every slope of the relief is non-zero near the middle.
inline std::vector<float> BlobField(int n) {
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
inline std::vector<float> SoftBlobField(int n) {
  std::vector<float> rgba = BlobField(n);
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = std::min(1.0f, 2.2f * rgba[i + 1]);
  return rgba;
}

}  // namespace kivtest::library
