#pragma once
// Debris pieces for pass tests: a pool of 96 states as four RGBA32F 96 x 1 textures, and the
// pieces' hash in C++. Header-only; needs a current GL context.
#include <cmath>
#include <vector>

#include "debris/DebrisSimulationPass.h"
#include "tests/support/GLTestContext.h"

namespace kivtest {

// One piece: s[0] (pos, vel), s[1] (life, grav, ang, spin), s[2] (size, sd, spawned, lifeS),
// s[3] (z, vz, tilt, tspd).
struct Piece {
  float s[4][4] = {};
  float& at(int k) { return s[k / 4][k % 4]; }
  float at(int k) const { return s[k / 4][k % 4]; }
};

constexpr const char* kPieceFields[16] = {"pos.x", "pos.y", "vel.x", "vel.y", "life", "grav", "ang", "spin",
                                          "size",  "sd",    "spawned", "lifeS", "z", "vz", "tilt", "tspd"};

// A pool of 96 pieces as state textures; pieces past `pieces.size()` are all zero (dead).
struct PieceTextures {
  explicit PieceTextures(const std::vector<Piece>& pieces) {
    for (int t = 0; t < 4; ++t) {
      std::vector<float> texels(kiv::kPieceCount * 4, 0.f);
      for (size_t i = 0; i < pieces.size(); ++i)
        for (int c = 0; c < 4; ++c) texels[i * 4 + c] = pieces[i].s[t][c];
      state.s[t] = MakeFloatTexture(kiv::kPieceCount, 1, texels.data());
    }
  }
  PieceTextures(const PieceTextures&) = delete;
  PieceTextures& operator=(const PieceTextures&) = delete;
  ~PieceTextures() {
    for (GLuint t : state.s) DeleteTexture(t);
  }
  kiv::DebrisStateTextures state;
};

// The 96 pieces held by four state textures.
inline std::vector<Piece> ReadPieces(const kiv::DebrisStateTextures& state) {
  std::vector<Piece> pieces(kiv::kPieceCount);
  for (int t = 0; t < 4; ++t) {
    const std::vector<float> texels = ReadTexture(state.s[t], kiv::kPieceCount, 1);
    for (int i = 0; i < kiv::kPieceCount; ++i)
      for (int c = 0; c < 4; ++c) pieces[i].s[t][c] = texels[size_t(i) * 4 + c];
  }
  return pieces;
}

inline float Fract(float x) { return x - std::floor(x); }

// h21 of the debris programs, step by step in float.
inline float Hash(float a, float b) {
  float px = Fract(a * 123.34f), py = Fract(b * 456.21f);
  const float d = px * (px + 45.32f) + py * (py + 45.32f);
  px += d;
  py += d;
  return Fract(px * py);
}

}  // namespace kivtest
