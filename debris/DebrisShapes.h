#pragma once
// The piece shapes and what sets them apart, written once here for C++ and the GLSL of the
// piece and draw programs. Pure logic: no GL.
#include <cstdint>
#include <string>

namespace kiv {

// What the programs ask of a shape, besides drawing it.
struct DebrisShapeTraits {
  // Drawn stretched along its flight: it grows by this many sizes per unit of speed, times the
  // material's mStretch (0: not stretched; motion blur smears it instead).
  float stretch;
  // Of a stretched shape, how far it reaches ahead of its centre, as a share of its reach behind.
  float ahead;
  bool shiny;       // shows the light's highlight
  bool lit;         // lit by the light and the effect around it (else it shades or lights itself)
  bool roundReach;  // round and soft: its reach circle alone bounds where it shows
  // The least its face narrows to as it tilts edge-on (the foreshortening's floor).
  float faceOnMin;
};

// The shapes, in the order of their numbers in the material record, with their traits.
// clang-format off
//  name   stretch ahead shiny  lit    roundReach faceOnMin
#define KIV_DEBRIS_SHAPES(X)                        \
  X(Flake, 0.f,   1.f,  false, true,  false, 0.2f)  \
  X(Shard, 0.f,   1.f,  true,  true,  false, 0.2f)  \
  X(Leaf,  0.f,   1.f,  false, true,  false, 0.38f) \
  X(Drop,  8.f,   1.f,  true,  false, false, 0.2f)  \
  X(Puff,  0.f,   1.f,  false, true,  true,  0.2f)  \
  X(Glow,  0.f,   1.f,  false, false, true,  0.2f)  \
  X(Spark, 14.f,  0.3f, false, false, false, 0.2f)  \
  X(Grain, 0.f,   1.f,  false, true,  false, 0.2f)  \
  X(Pixel, 0.f,   1.f,  true,  true,  false, 0.2f)
// clang-format on

#define KIV_DEBRIS_SHAPE_CONSTANT(name, ...) kShape##name,
enum DebrisShape : int32_t { KIV_DEBRIS_SHAPES(KIV_DEBRIS_SHAPE_CONSTANT) kShapeCount };
#undef KIV_DEBRIS_SHAPE_CONSTANT

#define KIV_DEBRIS_SHAPE_TRAITS(name, ...) DebrisShapeTraits{__VA_ARGS__},
inline constexpr DebrisShapeTraits kShapeTraits[kShapeCount] = {KIV_DEBRIS_SHAPES(KIV_DEBRIS_SHAPE_TRAITS)};
#undef KIV_DEBRIS_SHAPE_TRAITS

// For a GLSL program: "const int kShapeFlake = 0;" and so on, one line per shape, and one
// constant array per trait, indexed by shape (kShapeStretch, kShapeAhead, kShapeShiny,
// kShapeLit, kShapeRoundReach, kShapeFaceOnMin), and stretched(shape).
std::string DebrisShapeGlsl();

}  // namespace kiv
