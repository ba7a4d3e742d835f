#pragma once
// Grids of equal squares over an area, for every pass that covers one: main-pass tiles, debris
// patches and bins, atlas cells, inertia bound blocks.
//
// GLSL for vertex stages that draw a quad once per square of a viewport (gl_InstanceID the
// square): squares of `side` pixels from the viewport's corner, by rows, the last ones cut at
// its edges, so that squares fall on whole pixel blocks (README: What llvmpipe charges for).
//   gridPlace(index, columns)                the square's column and row; columns from GridCount
//   gridCornerUV(place, side, view, corner)  where its corner (0 or 1 per axis) lies, in uv
//   gridPosition(uv, drawn)                  a corner's position; off the viewport when not drawn
namespace ffglex {

// Squares of `side` needed to cover `length`, a partial last one included; length >= 0, side > 0.
inline constexpr int GridCount(int length, int side) { return (length + side - 1) / side; }

inline constexpr char kGridPlacementGlsl[] = R"GLSL(
ivec2 gridPlace(int index, int columns)
{
    return ivec2(index % columns, index / columns);
}
vec2 gridCornerUV(ivec2 place, float side, vec2 view, vec2 corner)
{
    vec2 lo = vec2(place) * side;
    return mix(lo, min(lo + side, view), corner) / view;
}
vec4 gridPosition(vec2 uv, bool drawn)
{
    return drawn ? vec4(2.0 * uv - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
)GLSL";

}  // namespace ffglex
