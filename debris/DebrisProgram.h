#pragma once
// What the three debris programs share: the pieces' hash in GLSL, and uniform upload by the
// names the material table hands out.
#include <array>
#include <string>

#include "debris/MaterialTable.h"
#include "shaders/PassProgram.h"

namespace kiv {

constexpr int kPieceCount = 96;

// `body` (everything after the #version line) with the version and the hash h21 / h(a, b).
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
