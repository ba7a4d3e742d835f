/*
 * Fills the piece atlas by drawing one instanced quad per piece. The vertex stage puts instance i
 * on cell i, or off the viewport when the blue of its s2 texel is below 0.5. The fragment stage
 * finds its cell from the texel and samples the effect output around the piece's birth point in
 * s0, scaled by the size in s2's red, with x divided by aspect. DebrisAtlasGlsl gives both stages
 * the same grid constants, taken from the C++ ones. Prepare must report Ready before Run.
 */
#include "debris/DebrisAtlasPass.h"

#include "ffgl/GridPlacement.h"

namespace kiv {

namespace {
// One instance per cell; the cells of pieces not born this frame go off the viewport.
const char* const kCellVertexBody = R"GLSL(
layout(location = 1) in vec2 vUV;  // the corner of the cell, 0 or 1 on each axis
uniform sampler2D s2Tex;
void main()
{
    const vec2 view = vec2(kAtlasCells) * float(kAtlasCellSide);
    ivec2 cell = gridPlace(gl_InstanceID, kAtlasCells.x);
    bool born = texelFetch(s2Tex, ivec2(gl_InstanceID, 0), 0).b >= 0.5;
    gl_Position = gridPosition(gridCornerUV(cell, float(kAtlasCellSide), view, vUV), born);
}
)GLSL";

// Texel addressing: the capture is the effect output around the birth point, a square of half
// side `size` (P units).
const char* const kCaptureBody = R"GLSL(
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform float aspect;

void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    ivec2 cell = texel / kAtlasCellSide;
    int i = kAtlasCells.x * cell.y + cell.x;
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec2 loc = (vec2(texel - cell * kAtlasCellSide) + 0.5) / float(kAtlasCellSide) * 2.0 - 1.0;
    vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).xy;
    fragColor = texture(fxTex, c + loc * S2.r * vec2(1.0 / aspect, 1.0));
}
)GLSL";

// With 12 columns, piece 13 lies in cell (1, 1), and atlasUV of that cell at t (0.5, 0.5) is
// (1.5/12, 1.5/8).
const char* const kAtlasCell = R"GLSL(
vec2 atlasCell(int i) { return vec2(float(i % kAtlasCells.x), float(i / kAtlasCells.x)); }
// Where t (0..1 over a cell) of the cell lies in the atlas.
vec2 atlasUV(vec2 cell, vec2 t) { return (cell + t) / vec2(kAtlasCells); }
)GLSL";
}  // namespace

std::string DebrisAtlasGlsl() {
  return "const int kAtlasCellSide = " + std::to_string(kAtlasCellSide) + ";\nconst ivec2 kAtlasCells = ivec2(" +
         std::to_string(kAtlasColumns) + ", " + std::to_string(kAtlasRows) + ");\n" + kAtlasCell;
}

ffglex::CompileState DebrisAtlasPass::Prepare(ffglex::PreparationBudget& budget) {
  if (program_.IsReady()) return ffglex::CompileState::Ready;
  const std::string fragment = DebrisFragment("") + DebrisAtlasGlsl() + kCaptureBody;
  const std::string vertex =
      "#version 410 core\n" + DebrisAtlasGlsl() + ffglex::kGridPlacementGlsl + kCellVertexBody;
  const ffglex::CompileState state =
      program_.Prepare(fragment.c_str(), {"fxTex", "s0Tex", "s2Tex"}, vertex.c_str(), budget);
  // aspect_ is looked up only once the program is ready.
  if (state == ffglex::CompileState::Ready) aspect_ = program_.Uniform("aspect");
  return state;
}

void DebrisAtlasPass::Run(const DebrisAtlasInputs& in, const ffglex::FFGLFBO& atlas,
                          const ffglex::FFGLScreenQuad& quad) const {
  const GLint whole[4] = {0, 0, atlas.Width(), atlas.Height()};
  // Texel x 40 falls in cell 1 at offset 8, so the capture samples loc -0.46875 of the half side
  // there.
  program_.DrawInstancesInto(
      atlas.GetGLID(), whole, quad, kPieceCount, [&] { SetUniform(aspect_, in.aspect); },
      SamplerInput{"fxTex", in.fx}, SamplerInput{"s0Tex", in.s0}, SamplerInput{"s2Tex", in.s2});
}

}  // namespace kiv
