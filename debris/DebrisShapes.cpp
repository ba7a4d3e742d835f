/*
 * Generates GLSL for the shape table, all from kShapeTraits: one int constant per shape, then one
 * constant array per trait indexed by shape number, and a stretched(shape) helper.
 */
#include "debris/DebrisShapes.h"

#include <charconv>

namespace kiv {

namespace {
const char* GlslType(float) { return "float"; }
const char* GlslType(bool) { return "bool"; }

// The shortest text that reads back as the same float, as a GLSL float literal.
std::string GlslLiteral(float value) {
  char text[32];
  // With no format given, std::to_chars writes the shortest text that parses back to the same
  // float; 32 chars is ample for any float.
  const std::string shortest(text, std::to_chars(text, text + sizeof(text), value).ptr);
  // GLSL reads a number with neither '.' nor an exponent as an int, so 14 becomes "14.0" while
  // 0.38 passes unchanged.
  return shortest.find_first_of(".e") == std::string::npos ? shortest + ".0" : shortest;
}
std::string GlslLiteral(bool value) { return value ? "true" : "false"; }

// "const float kShapeStretch[] = float[](0.0, ...);": the trait of every shape, by its number.
template <typename T>
std::string TraitArray(const char* name, T DebrisShapeTraits::*trait) {
  // T{} only selects the GlslType overload by the member's type; its value is unused.
  const std::string type = GlslType(T{});
  std::string text = "const " + type + " " + name + "[] = " + type + "[](";
  // Entries follow shape numbers from 0 to kShapeCount-1, so GLSL index k is the shape whose
  // constant is k; kShapeStretch[3] is Drop's 8.0.
  for (int shape = 0; shape < kShapeCount; ++shape)
    text += (shape ? ", " : "") + GlslLiteral(kShapeTraits[shape].*trait);
  return text + ");\n";
}
}  // namespace

std::string DebrisShapeGlsl() {
  std::string text;
#define KIV_DEBRIS_SHAPE_LINE(name, ...) \
  text += "const int kShape" #name " = " + std::to_string(int(kShape##name)) + ";\n";
  KIV_DEBRIS_SHAPES(KIV_DEBRIS_SHAPE_LINE)
#undef KIV_DEBRIS_SHAPE_LINE
  return text + TraitArray("kShapeStretch", &DebrisShapeTraits::stretch) +
         TraitArray("kShapeAhead", &DebrisShapeTraits::ahead) +
         TraitArray("kShapeShiny", &DebrisShapeTraits::shiny) +
         TraitArray("kShapeLit", &DebrisShapeTraits::lit) +
         TraitArray("kShapeRoundReach", &DebrisShapeTraits::roundReach) +
         TraitArray("kShapeFaceOnMin", &DebrisShapeTraits::faceOnMin) +
         "bool stretched(int shape) { return kShapeStretch[shape] > 0.0; }\n";
}

}  // namespace kiv
