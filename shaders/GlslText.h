#pragma once
// GLSL texts joined from named pieces at compile time: the result is one constant, ready
// before any constructor runs, so a text built from shared snippets stays a plain const char*.
#include <cstddef>

// A number written once for C++ and GLSL: `name` is the C++ constant, `name##Glsl` the text of
// the same literal, for joining into a program.
#define KIV_SHARED_FLOAT(name, literal)     \
  inline constexpr float name = literal##f; \
  inline constexpr char name##Glsl[] = #literal
#define KIV_SHARED_INT(name, literal)     \
  inline constexpr int name = literal;    \
  inline constexpr char name##Glsl[] = #literal

namespace kiv {

template <size_t N>
struct GlslText {
  char text[N] = {};  // N counts the terminating zero
  constexpr const char* c_str() const { return text; }
};

template <typename Part>
struct GlslPartSize;
template <size_t N>
struct GlslPartSize<char[N]> {
  static constexpr size_t value = N;
};
template <size_t N>
struct GlslPartSize<GlslText<N>> {
  static constexpr size_t value = N;
};

template <size_t N>
constexpr const char* GlslPartChars(const char (&part)[N]) {
  return part;
}
template <size_t N>
constexpr const char* GlslPartChars(const GlslText<N>& part) {
  return part.text;
}

// Literals, char-array constants and other joined texts, in order, with nothing between them.
template <typename... Parts>
constexpr auto JoinGlsl(const Parts&... parts) {
  GlslText<(GlslPartSize<Parts>::value + ... + 1) - sizeof...(Parts)> joined;
  const char* const chars[] = {GlslPartChars(parts)...};
  const size_t lengths[] = {(GlslPartSize<Parts>::value - 1)...};
  size_t at = 0;
  for (size_t p = 0; p < sizeof...(Parts); ++p)
    for (size_t i = 0; i < lengths[p]; ++i) joined.text[at++] = chars[p][i];
  return joined;
}

}  // namespace kiv
