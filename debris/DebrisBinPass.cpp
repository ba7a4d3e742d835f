#include "debris/DebrisBinPass.h"

namespace kiv {

namespace {
// Light and reach use P space (height 1, width = aspect).
// What the bin and draw programs share: the state, the camera, and the reach of a piece.
const char* const kProjection = R"GLSL(
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float lastDt;
uniform float aspect;
uniform float mLife, mStretch, mExpand, mFlutA, mFlutW, mQuant;
uniform vec2 grid;  // bins over the output, 16 x 16 pixels each

const float DCAM = 2.0;

// A piece's state seen through the camera: perspective about the frame centre C.
struct Projected {
    vec4 S0, S2, S3;
    float persp, spd, sz0, ext;
    vec2 cp, vP, dp0;
};

Projected project(int i, vec2 P, vec2 C)
{
    Projected q;
    q.S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    q.S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    q.S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
    q.persp = DCAM / max(DCAM + q.S3.r, 0.35);  // nearer is bigger
    q.cp = C + (vec2(q.S0.r * aspect, q.S0.g) - C) * q.persp;
    q.vP = vec2(q.S0.b * aspect, q.S0.a) * q.persp;
    q.spd = length(q.vP);
    q.sz0 = q.S2.r * q.persp;
    q.ext = q.sz0 * (1.0 + 8.0 * mStretch * q.spd) * (1.0 + mExpand) * 1.7 + 0.2 * mFlutA + 1.5 * q.spd * lastDt;
    q.dp0 = P - q.cp;
    return q;
}

// A piece at its age: how far into its end it is (melting into a blob), its size, its
// motion-blur length in sizes, and the flutter's sideways shift of its centre.
struct Aged {
    float age, endB, sz, blurLen;
    vec2 flutter;
};

Aged aged(Projected q, float life)
{
    Aged a;
    a.age = (1.0 - life) * mLife;
    a.endB = 1.0 - smoothstep(0.0, 0.5, life);
    a.sz = q.sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * a.endB);
    a.flutter = vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * a.age + q.S2.g) * q.persp, 0.0);
    a.blurLen = q.spd * lastDt * 0.5 / max(a.sz, 1e-4);
    return a;
}

// Floor shadows fall only in the bottom 8 % of the frame, from pieces below 0.23.
const float kShadowBand = 0.08;
bool castsShadowAt(float height) { return height - 0.03 < 0.2; }
bool castsShadow(Projected q) { return castsShadowAt(q.S0.g); }

// A list of pieces: 96 bits in four float words of 24 bits each (exact in a 32-bit float).
vec4 withPiece(vec4 words, int i)
{
    words[i / 24] += exp2(float(i - 24 * (i / 24)));
    return words;
}

// The lowest piece of a list, taken off it.
int takeLowestPiece(inout uvec4 bits)
{
    int word = bits.x != 0u ? 0 : bits.y != 0u ? 1 : bits.z != 0u ? 2 : 3;
    uint w = word == 0 ? bits.x : word == 1 ? bits.y : word == 2 ? bits.z : bits.w;
    uint rest = w & (w - 1u);
    bits = word == 0 ? uvec4(rest, bits.yzw) : word == 1 ? uvec4(bits.x, rest, bits.zw)
         : word == 2 ? uvec4(bits.xy, rest, bits.w) : uvec4(bits.xyz, rest);
    return 24 * word + findLSB(w);
}

// In sizes along the flight: a spark's streak behind it, and how much a drop stretches.
float sparkLength(float spd, float blurLen) { return 1.0 + 14.0 * mStretch * spd + blurLen; }
float dropStretch(float spd, float blurLen) { return 1.0 + 8.0 * mStretch * spd + blurLen; }
)GLSL";

// Per piece, what it can touch on the picture, in three texels of its column: (reach centre,
// reach radius, life), (where it can show: the middle of a rectangle along its flight e, and e),
// (that rectangle's half length and half width, its height above the floor, unused). In a
// fourth row, first texel: the live pieces, as the bins list them (24 per word).
const char* const kReachBody = R"GLSL(
out vec4 fragColor;
uniform int shape;

// Where a piece of a thin or fast shape can show at all, as a rectangle along its flight e:
// `behind` and `ahead` of its centre along e and `across` to each side, in sizes. Outside it
// the draw drops the piece (its cut-off is 0.001): every shape's coverage ends within 1.09
// sizes of its centre (a leaf's tip; a spark's streak is under 0.001 past 1.08 to its side),
// and once the piece melts, the end blob's (0.35 x its 0.85 exp(-1.6 r^2), below 0.0005 past
// 2 sizes) adds to it, so each stays under 0.0005 past 2 sizes.
// The round shapes and quantised pieces keep their reach circle alone (a rectangle too big to
// matter).
void showRectangle(Projected q, Aged a, out vec2 centre, out vec2 e, out vec2 halfSize)
{
    e = q.spd > 1e-4 ? q.vP / q.spd : vec2(0.0, 1.0);
    centre = q.cp;
    halfSize = vec2(1e6);
    if (mQuant > 0.5 || shape == kShapePuff || shape == kShapeGlow) return;
    float behind, ahead, across = a.endB > 0.0 ? 2.0 : 1.1;
    if (shape == kShapeSpark) {
        float len = sparkLength(q.spd, a.blurLen);
        behind = max(len, across);
        ahead = max(0.3 * len, across);
    } else if (shape == kShapeDrop) {
        behind = ahead = max(dropStretch(q.spd, a.blurLen), across);
    } else {
        behind = ahead = across * (1.0 + a.blurLen);  // motion blur stretches the shape along e
    }
    const float slack = 1e-4;  // rounding, a tenth of a pixel at 1080 lines
    halfSize = vec2(0.5 * (behind + ahead), across) * a.sz + slack;
    centre = q.cp + a.flutter + 0.5 * (ahead - behind) * a.sz * e;
}

vec4 livePieces()
{
    vec4 words = vec4(0.0);
    for (int i = 0; i < 96; ++i)
        if (texelFetch(s1Tex, ivec2(i, 0), 0).r > 0.0) words = withPiece(words, i);
    return words;
}

void main()
{
    int i = int(gl_FragCoord.x), row = int(gl_FragCoord.y);
    if (row == 3) {
        fragColor = i == 0 ? livePieces() : vec4(0.0);
        return;
    }
    vec2 C = vec2(aspect * 0.5, 0.5);
    Projected q = project(i, C, C);
    float life = texelFetch(s1Tex, ivec2(i, 0), 0).r;
    vec2 centre, e, halfSize;
    showRectangle(q, aged(q, life), centre, e, halfSize);
    fragColor = row == 0 ? vec4(q.cp, q.ext, life) : row == 1 ? vec4(centre, e) : vec4(halfSize, q.S0.g, 0.0);
}
)GLSL";

// What the bin program reads of a piece's reach.
const char* const kReachRead = R"GLSL(
uniform sampler2D reachTex;

struct Reach {
    vec2 cp;       // the reach circle
    float ext;
    float life;
    vec2 centre;   // the rectangle where it can show
    vec2 e;
    vec2 halfSize;
    float height;  // above the floor
};

Reach reachOf(int i)
{
    vec4 r0 = texelFetch(reachTex, ivec2(i, 0), 0), r1 = texelFetch(reachTex, ivec2(i, 1), 0),
         r2 = texelFetch(reachTex, ivec2(i, 2), 0);
    return Reach(r0.xy, r0.z, r0.w, r1.xy, r1.zw, r2.xy, r2.z);
}
)GLSL";

// Per bin (one texel per 16 x 16 output pixels, the whole bin as a uv rectangle): the list of
// the pieces that may touch a pixel of it. Live pieces whose reach circle and rectangle both meet the bin; in the shadow
// band, every piece low enough to cast one.
const char* const kBinBody = R"GLSL(
out vec4 fragColor;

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
    vec2 lo = cell / grid, hi = (cell + 1.0) / grid;
    vec2 Plo = vec2(lo.x * aspect, lo.y), Phi = vec2(hi.x * aspect, hi.y);
    vec4 words = vec4(0.0);
    // Only the live ones: a still scene's bins cost next to nothing.
    uvec4 live = uvec4(texelFetch(reachTex, ivec2(0, 3), 0));
    while (live != uvec4(0u)) {
        int i = takeLowestPiece(live);
        Reach r = reachOf(i);
        vec2 d = r.cp - clamp(r.cp, Plo, Phi);
        bool reaches = dot(d, d) <= r.ext * r.ext * 1.001 + 1e-12 && rectangleMeets(r, Plo, Phi);
        bool shadow = lo.y < kShadowBand && castsShadowAt(r.height) && r.life >= 0.001;
        if (reaches || shadow) words = withPiece(words, i);
    }
    fragColor = words;
}
)GLSL";

}  // namespace

const char* DebrisProjectionText() { return kProjection; }

UniformVec2 DebrisBinPass::Grid(int width, int height) {
  return {float((width + kBinSize - 1) / kBinSize), float((height + kBinSize - 1) / kBinSize)};
}

bool DebrisBinPass::Compile() {
  const std::string reach = DebrisFragment(kProjection) + DebrisShapeGlsl() + kReachBody;
  const std::string bins = DebrisFragment(kProjection) + kReachRead + kBinBody;
  if (!reachProgram_.Compile(reach.c_str(), {"s0Tex", "s1Tex", "s2Tex", "s3Tex"}) ||
      !program_.Compile(bins.c_str(), {"reachTex"})) {
    Release();
    return false;
  }
  values_ = FindLocations(reachProgram_, DrawingUniforms(kMaterials[0]).floats);
  lastDt_ = reachProgram_.Uniform("lastDt");
  shape_ = reachProgram_.Uniform("shape");
  reachAspect_ = reachProgram_.Uniform("aspect");
  grid_ = program_.Uniform("grid");
  aspect_ = program_.Uniform("aspect");
  return true;
}

void DebrisBinPass::Release() {
  reachProgram_.Release();
  program_.Release();
  reach_.Release();
  bins_.Release();
}

GLuint DebrisBinPass::Run(const DebrisStateTextures& state, const DrawingValues& values, float lastDt, float aspect,
                          int width, int height, const ffglex::FFGLScreenQuad& quad) {
  const UniformVec2 grid = Grid(width, height);
  if (!reach_.Exists()) reach_.Create(kPieceCount, 4, GL_RGBA32F);
  if (bins_.Width() != int(grid.x) || bins_.Height() != int(grid.y)) bins_.Create(int(grid.x), int(grid.y), GL_RGBA32F);
  if (!reach_.Exists() || !bins_.Exists()) return 0;
  reachProgram_.Draw(
      reach_, quad,
      [&] {
        SetValues(values_, values.floats);
        SetUniform(lastDt_, lastDt);
        SetUniformInt(shape_, DrawnShape(values.mShape));
        SetUniform(reachAspect_, aspect);
      },
      state.s[0], state.s[1], state.s[2], state.s[3]);
  program_.Draw(
      bins_, quad,
      [&] {
        SetUniform(grid_, grid);
        SetUniform(aspect_, aspect);
      },
      reach_.GetTextureID());
  return bins_.GetTextureID();
}

}  // namespace kiv
