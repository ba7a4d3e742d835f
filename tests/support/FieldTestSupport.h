#pragma once
// Small helpers shared by the field-pass tests (mask, motion, body physics): feed uniform
// float textures, render into half-float targets like the pipeline's, and probe texels with
// the tolerance one half-float rounding needs. Header-only; needs a current GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "tests/support/GLTestContext.h"

namespace kivtest {

// Bilinear sample of one channel at uv with the edge texel repeated, as GL_LINEAR + clamp does.
inline float Bilinear(const std::vector<float>& rgba, int w, int h, int channel, float u, float v) {
  auto texel = [&](int x, int y) {
    return rgba[(size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)) * 4 + channel];
  };
  const float sx = u * w - 0.5f, sy = v * h - 0.5f;
  const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
  const float fx = sx - x0, fy = sy - y0;
  const float bottom = texel(x0, y0) + (texel(x0 + 1, y0) - texel(x0, y0)) * fx;
  const float top = texel(x0, y0 + 1) + (texel(x0 + 1, y0 + 1) - texel(x0, y0 + 1)) * fx;
  return bottom + (top - bottom) * fy;
}

struct Rgba {
  float r, g, b, a;
  float operator[](int i) const { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }
};

// An RGBA32F input texture, deleted with the scope.
struct Texture {
  Texture(int w, int h, const std::vector<float>& rgba) : id(MakeFloatTexture(w, h, rgba.data())) {}
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture() { DeleteTexture(id); }
  GLuint id;
};

// RGBA16F like the field targets; contents undefined until a pass draws.
struct Target {
  Target(int w, int h) { EXPECT_TRUE(fbo.Create(w, h, GL_RGBA16F)); }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target() { fbo.Release(); }
  ffglex::FFGLFBO fbo;
};

// Cleared on creation, like the body and spring pairs when the field set is made: a pass that
// reads its own previous output must start from zero, not from whatever the driver left.
struct ClearedTarget : Target {
  ClearedTarget(int w, int h) : Target(w, h) { fbo.Clear(); }
};

inline std::vector<float> Uniform(int w, int h, Rgba c) {
  std::vector<float> out;
  for (int i = 0; i < w * h; ++i) out.insert(out.end(), {c.r, c.g, c.b, c.a});
  return out;
}

// `pixels` as ReadPixels returns them: rows bottom-up, 4 floats per texel.
inline Rgba TexelAt(const std::vector<float>& pixels, int w, int x, int y) {
  const float* p = &pixels[(size_t(y) * w + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// One half-float target: about 1e-3 relative, plus a floor for values near 0.
// Chained targets round once each, so callers pass a multiple of it.
constexpr float kHalfTolerance = 1e-3f;

inline bool Near(float expected, float actual, float relative = kHalfTolerance) {
  return std::fabs(expected - actual) <= relative * std::fabs(expected) + 2e-4f;
}

inline void ExpectTexel(Rgba expected, Rgba actual, const std::string& what,
                        float relative = kHalfTolerance) {
  for (int c = 0; c < 4; ++c)
    EXPECT_TRUE(Near(expected[c], actual[c], relative))
        << what << " channel "
        << "rgba"[c] << ": expected " << expected[c] << ", got " << actual[c];
}

// GLSL smoothstep, for C++ references of the shaders.
inline float Smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
  return t * t * (3.f - 2.f * t);
}

}  // namespace kivtest
