#include "debris/DebrisBinPass.h"

#include "debris/DebrisPiecePass.h"
#include "ffgl/GridPlacement.h"

namespace kiv {

namespace {
// What the bin program reads of a piece's reach.
const char* const kReachRead = R"GLSL(
struct Reach {
    vec2 cp;            // the reach circle
    float ext;
    vec2 centre;        // the rectangle where it can show
    vec2 e;
    vec2 halfSize;
    float shadowReach;  // across the picture from cp; negative: no shadow
};

Reach reachOf(int i)
{
    vec4 r0 = pieceRow(i, kPieceRowReach), r1 = pieceRow(i, kPieceRowShowCentre), r2 = pieceRow(i, kPieceRowShowSize);
    return Reach(r0.xy, r0.z, r1.xy, r1.zw, r2.xy, r2.z);
}
)GLSL";

// Per cell of `binsPerCell` x `binsPerCell` bins (a bin is 16 x 16 output pixels, the whole
// bin a uv rectangle): the list of the pieces that may touch a pixel of it. Of the candidates,
// the pieces whose reach circle and rectangle both meet the cell; in the shadow band, also those
// whose floor shadow reaches across to it. The candidates are the live pieces, or those of the coarse
// cell the cell lies in: a piece that meets a bin meets every cell around it.
const char* const kBinBody = R"GLSL(
out vec4 fragColor;
uniform float aspect;
uniform vec2 grid;  // bins over the output
uniform float binsPerCell;
uniform sampler2D coarseTex;  // the lists of the coarse cells
uniform int coarseRatio;      // bins per coarse cell; 0: the candidates are the live pieces

// Separating axes: the bin's two and the rectangle's two.
bool rectangleMeets(Reach r, vec2 Plo, vec2 Phi)
{
    vec2 n = vec2(-r.e.y, r.e.x);
    vec2 binHalf = 0.5 * (Phi - Plo), d = r.centre - 0.5 * (Plo + Phi);
    return abs(d.x) <= binHalf.x + abs(r.e.x) * r.halfSize.x + abs(n.x) * r.halfSize.y
        && abs(d.y) <= binHalf.y + abs(r.e.y) * r.halfSize.x + abs(n.y) * r.halfSize.y
        && abs(dot(d, r.e)) <= r.halfSize.x + dot(binHalf, abs(r.e))
        && abs(dot(d, n)) <= r.halfSize.y + dot(binHalf, abs(n));
}

void main()
{
    vec2 cell = floor(gl_FragCoord.xy);
    vec2 lo = cell * binsPerCell / grid, hi = min((cell + 1.0) * binsPerCell, grid) / grid;
    vec2 Plo = vec2(lo.x * aspect, lo.y), Phi = vec2(hi.x * aspect, hi.y);
    vec4 words = vec4(0.0);
    // Only the live ones: a still scene's bins cost next to nothing.
    uvec4 live = uvec4(coarseRatio > 0 ? texelFetch(coarseTex, ivec2(cell) / coarseRatio, 0) : pieceRow(0, kPieceRowLive));
    while (live != uvec4(0u)) {
        int i = takeLowestPiece(live);
        Reach r = reachOf(i);
        vec2 d = r.cp - clamp(r.cp, Plo, Phi);
        bool reaches = dot(d, d) <= r.ext * r.ext * 1.001 + 1e-12 && rectangleMeets(r, Plo, Phi);
        bool shadow = lo.y < kShadowBand && abs(r.cp.x - clamp(r.cp.x, Plo.x, Phi.x)) <= r.shadowReach;
        if (reaches || shadow) words = withPiece(words, i);
    }
    fragColor = words;
}
)GLSL";

}  // namespace

UniformVec2 DebrisBinPass::Grid(int width, int height) {
  return {float(ffglex::GridCount(width, kBinSize)), float(ffglex::GridCount(height, kBinSize))};
}

ffglex::CompileState DebrisBinPass::Prepare(ffglex::PreparationBudget& budget) {
  if (program_.IsReady()) return ffglex::CompileState::Ready;
  const std::string bins = DebrisFragment("") + DebrisPieceReadGlsl() + kReachRead + kBinBody;
  const ffglex::CompileState state =
      program_.Prepare(bins.c_str(), {"pieceTex", "coarseTex"}, kPassVertexShader, budget);
  if (state != ffglex::CompileState::Ready) return state;
  grid_ = program_.Uniform("grid");
  aspect_ = program_.Uniform("aspect");
  binsPerCell_ = program_.Uniform("binsPerCell");
  coarseRatio_ = program_.Uniform("coarseRatio");
  return state;
}

void DebrisBinPass::Release() {
  program_.Release();
  coarse_.Release();
  bins_.Release();
  coarseFailed_.Forget();
  binsFailed_.Forget();
}

void DebrisBinPass::List(const ffglex::FFGLFBO& target, GLuint pieces, GLuint coarse, float aspect, UniformVec2 grid,
                         int binsPerCell, const ffglex::FFGLScreenQuad& quad) const {
  program_.Draw(
      target, quad,
      [&] {
        SetUniform(grid_, grid);
        SetUniform(aspect_, aspect);
        SetUniform(binsPerCell_, float(binsPerCell));
        SetUniformInt(coarseRatio_, coarse ? kCoarseRatio : 0);
      },
      SamplerInput{"pieceTex", pieces}, SamplerInput{"coarseTex", coarse});
}

GLuint DebrisBinPass::Run(GLuint pieces, float aspect, int width, int height, const ffglex::FFGLScreenQuad& quad) {
  const UniformVec2 grid = Grid(width, height);
  if (!FitTarget(bins_, {int(grid.x), int(grid.y)}, GL_RGBA32F, binsFailed_)) return 0;
  const int coarseW = ffglex::GridCount(int(grid.x), kCoarseRatio), coarseH = ffglex::GridCount(int(grid.y), kCoarseRatio);
  GLuint coarse = 0;  // without it, every bin tests every live piece
  if (FitTarget(coarse_, {coarseW, coarseH}, GL_RGBA32F, coarseFailed_)) {
    List(coarse_, pieces, 0, aspect, grid, kCoarseRatio, quad);
    coarse = coarse_.GetTextureID();
  }
  List(bins_, pieces, coarse, aspect, grid, 1, quad);
  return bins_.GetTextureID();
}

}  // namespace kiv
