#pragma once
// What the five debris programs (simulation, atlas, pieces, bins, draw) share: the pieces' hash,
// the floor and the piece count in GLSL, and uniform upload by the names the material table
// hands out.
#include <array>
#include <limits>
#include <string>

#include "debris/MaterialTable.h"
#include "shaders/GlslText.h"
#include "shaders/PassProgram.h"

namespace kiv {

constexpr int kPieceCount = 96;
// A list of pieces is a set of bits in the four float words of a vec4, each word no wider than
// the whole numbers a 32-bit float holds exactly.
constexpr int kPieceListWords = 4, kPieceWordBits = 24;
static_assert(kPieceWordBits <= std::numeric_limits<float>::digits, "a word is exact in a float");
static_assert(kPieceCount <= kPieceListWords * kPieceWordBits, "a list holds every piece");

// The floor's height (uv, y up), where pieces land and their shadows fall.
KIV_SHARED_FLOAT(kFloorHeight, 0.03);

// `body` (everything after the #version line) with the version, the hash h21 / h(a, b) and the
// constants kFloorHeight, kPieceCount and kPieceWordBits.
std::string DebrisFragment(const char* body);

// Locations of `values`' names in `program`, looked up once after compiling.
template <size_t N>
std::array<GLint, N> FindLocations(PassProgram& program, const std::array<NamedValue, N>& values) {
  std::array<GLint, N> locations;
  for (size_t i = 0; i < N; ++i) locations[i] = program.Uniform(values[i].name);
  return locations;
}

// Uploads `values` to the bound program at the locations FindLocations gave for the same names.
template <size_t N>
void SetValues(const std::array<GLint, N>& locations, const std::array<NamedValue, N>& values) {
  for (size_t i = 0; i < N; ++i) SetUniform(locations[i], values[i].value);
}

}  // namespace kiv
