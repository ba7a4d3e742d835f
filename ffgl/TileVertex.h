#pragma once
// GLSL for vertex stages that draw a quad once per tile of a viewport (gl_InstanceID the tile):
// tiles of `side` pixels from the viewport's corner, by rows, the last ones cut at its edges, so
// that tiles fall on the rasteriser's pixel blocks and no block is shaded by two tiles.
//   tilePlace(index, columns)                the tile's column and row; columns from GridCount
//   tileCornerUV(tile, side, view, corner)   where its corner (0 or 1 per axis) lies, in uv
//   tilePosition(uv, drawn)                  a corner's position; off the viewport when not drawn
namespace ffglex {

inline constexpr char kTilePlacementGlsl[] = R"GLSL(
ivec2 tilePlace(int index, int columns)
{
    return ivec2(index % columns, index / columns);
}
vec2 tileCornerUV(ivec2 tile, float side, vec2 view, vec2 corner)
{
    vec2 lo = vec2(tile) * side;
    return mix(lo, min(lo + side, view), corner) / view;
}
vec4 tilePosition(vec2 uv, bool drawn)
{
    return drawn ? vec4(2.0 * uv - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
)GLSL";

}  // namespace ffglex
