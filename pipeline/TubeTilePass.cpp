#include "pipeline/TubeTilePass.h"

#include <string>

#include "shaders/CommonLibrary.h"

namespace kiv {

namespace {
// A pixel's field read blends the texels around uv * size - 0.5, and every pixel of a tile lies
// within its edges lo..hi: the tile's reads take b between the least and the largest b of those
// texels, widened by the sampler's fixed-point slack. The level nearest the tube's centre
// within that range decides.
const std::string& TileFragment() {
  static const std::string text = std::string(R"GLSL(#version 410 core
out vec4 tileOut;
uniform sampler2D maskTex;
uniform vec2 view;
uniform float studio3D;
const float kTileSide = )GLSL") + std::to_string(kMainTileSide) + R"GLSL(.0;
const float kCoordinateSlack = 1.0 / 32.0;
)GLSL" + kTubeBand + R"GLSL(
void main()
{
    ivec2 last = textureSize(maskTex, 0) - 1;
    vec2 size = vec2(textureSize(maskTex, 0));
    vec2 lo = floor(gl_FragCoord.xy) * kTileSide;
    vec2 hi = min(lo + kTileSide, view);
    ivec2 first = clamp(ivec2(floor(lo / view * size - 0.5 - kCoordinateSlack)), ivec2(0), last);
    ivec2 end = clamp(ivec2(floor(hi / view * size - 0.5 + kCoordinateSlack)) + 1, ivec2(0), last);
    float least = 1e30, most = -1e30;
    for (int y = first.y; y <= end.y; ++y)
        for (int x = first.x; x <= end.x; ++x) {
            float b = texelFetch(maskTex, ivec2(x, y), 0).b;
            least = min(least, b);
            most = max(most, b);
        }
    float nearest = clamp(_tubeLevel(kStudioTubeInset), least, most);
    tileOut = vec4(studioTubeMayShow(nearest, studio3D) ? 1.0 : 0.0, 0.0, 0.0, 0.0);
}
)GLSL";
  return text;
}
}  // namespace

Size MainTileGrid(Size view) {
  return {(view.width + kMainTileSide - 1) / kMainTileSide, (view.height + kMainTileSide - 1) / kMainTileSide};
}

bool TubeTilePass::Compile() {
  if (!program_.Compile(TileFragment().c_str(), {"maskTex"})) return false;
  view_ = program_.Uniform("view");
  studio3D_ = program_.Uniform("studio3D");
  return true;
}

void TubeTilePass::Release() { program_.Release(); }

void TubeTilePass::Run(const TubeTileInputs& in, const ffglex::FFGLFBO& tiles,
                       const ffglex::FFGLScreenQuad& quad) const {
  program_.Draw(
      tiles, quad,
      [&] {
        SetUniform(view_, UniformVec2{float(in.view.width), float(in.view.height)});
        SetUniform(studio3D_, in.studio3D);
      },
      in.maskField);
}

}  // namespace kiv
