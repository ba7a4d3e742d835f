/*
 * Computes the piece texture: one float texel per piece (column) and row, read by the bin and draw
 * programs, from the four state textures and the atlas. kPieceBody projects each piece with
 * perspective about the frame centre and ages it. It writes only the row picked by the fragment's
 * y, so every fragment works out the whole piece and keeps one row of it. Texel 0 of the Live row
 * instead holds the bit list of live pieces. kPieceRead is shared by the programs and reads rows
 * and builds and walks those bit lists; Prepare must reach Ready before Run.
 */
#include "debris/DebrisPiecePass.h"

#include "debris/DebrisAtlasPass.h"

namespace kiv {

namespace {
// What the bin and draw programs read of the piece texture, and lists of pieces.
const char* const kPieceRead = R"GLSL(
uniform sampler2D pieceTex;

vec4 pieceRow(int i, int row) { return texelFetch(pieceTex, ivec2(i, row), 0); }

// A list of pieces: a bit per piece in four float words of kPieceWordBits bits each.
vec4 withPiece(vec4 words, int i)
{
    words[i / kPieceWordBits] += exp2(float(i - kPieceWordBits * (i / kPieceWordBits)));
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
    return kPieceWordBits * word + findLSB(w);
}

// Floor shadows fall only in the bottom 8 % of the frame, from pieces below 0.23. A shadow
// fainter than the cut-off (a sixteenth of an 8-bit step) is left out, so that a bin lists
// only the pieces whose shadow reaches it.
const float kShadowBand = 0.08;
const float kShadowCutoff = 1.0 / 4096.0;

// The light: from the upper left, towards a viewer on the z axis.
const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);
const vec3 VIEW = vec3(0.0, 0.0, 1.0);

vec3 unpm(vec4 c, vec3 d) { return c.a > 1e-3 ? c.rgb / c.a : d; }
)GLSL";

// Light and reach use P space (height 1, width = aspect).
const char* const kProjection = R"GLSL(
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float lastDt;
uniform float aspect;
uniform float mLife, mStretch, mExpand, mFlutA, mFlutW, mQuant;

const float DCAM = 2.0;

// A piece's state seen through the camera: perspective about the frame centre C.
struct Projected {
    vec4 S0, S2, S3;
    float persp, spd, sz0, ext;
    vec2 cp, vP;
};

Projected project(int i, vec2 C)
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

bool castsShadowAt(float height) { return height - kFloorHeight < 0.2; }
)GLSL";

// One texel per piece and row (the rows' order is DebrisPieceRow):
//   Reach       the reach circle (centre, radius)
//   ShowCentre  where it can show: the middle of a rectangle along its flight e, and e
//   ShowSize    that rectangle's half length and half width, and how far from its centre
//               across the picture its floor shadow reaches (negative: it casts none)
//   Live        first texel: the live pieces, as the bins list them (kPieceWordBits a word)
//   Frame       the centre a pixel's offset is taken from, the size, and along e: a spark's
//               streak or a drop's stretch, for other shapes the share of the offset motion
//               blur takes off
//   Axes        e (a still piece's by its shape), cos and sin of the turn
//   Cover       the tilt's foreshortening, how far into its end it is, the coverage gain
//               (fade-in, focus, blur; 0 where it is not drawn), a puff's dilution
//   Light       diffuse gain, highlight, floor bounce, colour gain (shade and haze)
//   ShapeTerms  the shape's own (see shapeTerms)
//   Place       1 in front of the body, the floor shadow's strength and falloff
const char* const kPieceBody = R"GLSL(
out vec4 fragColor;
uniform int shape;
uniform float ptime;
uniform float mTwinkle;
uniform sampler2D atlasTex;

// A stretched shape's length along its flight, in sizes (a spark's streak, a drop).
float flightLength(float spd, float blurLen) { return 1.0 + kShapeStretch[shape] * mStretch * spd + blurLen; }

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
    if (mQuant > 0.5 || kShapeRoundReach[shape]) return;
    float behind, ahead, across = a.endB > 0.0 ? 2.0 : 1.1;
    if (stretched(shape)) {
        float len = flightLength(q.spd, a.blurLen);
        behind = max(len, across);
        ahead = max(kShapeAhead[shape] * len, across);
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
    for (int i = 0; i < kPieceCount; ++i)
        if (texelFetch(s1Tex, ivec2(i, 0), 0).r > 0.0) words = withPiece(words, i);
    return words;
}

// The atlas colour at the middle of piece i's cell.
vec3 cellColour(int i, vec3 d)
{
    return unpm(texture(atlasTex, atlasUV(atlasCell(i), vec2(0.5))), d);
}

// Per shape: a flake's and a shard's phase (a shard also its corner count's terms), a drop's
// body colour, a puff's two lobe offsets, and the colour and twinkle of a glow, a spark and a
// grain.
vec4 shapeTerms(int i, float ph, float age)
{
    if (shape == kShapeFlake) return vec4(ph, 0.0, 0.0, 0.0);
    if (shape == kShapeShard) {
        float nn = 3.0 + floor(3.0 * fract(0.37 * ph));
        return vec4(ph, cos(3.14159 / nn), 6.28318 / nn, 3.14159 / nn);
    }
    if (shape == kShapeDrop) return vec4(cellColour(i, vec3(0.6)), 0.0);
    if (shape == kShapePuff) {
        float rot = age * (0.6 + 0.4 * fract(ph));
        return vec4(0.45 * vec2(cos(ph + rot), sin(ph + rot)), 0.4 * vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot)));
    }
    if (shape == kShapeGlow) {
        float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
        return vec4(1.6 * mix(cellColour(i, vec3(1.0)), vec3(1.0), 0.35), mix(1.0, tw, mTwinkle));
    }
    if (shape == kShapeSpark) {
        float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));  // white through orange to red
        vec3 hot = 1.8 * mix(cellColour(i, vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4);
        return vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle));
    }
    if (shape == kShapeGrain) return vec4(cellColour(i, vec3(0.7)) * (0.8 + 0.4 * h(float(i), 3.0)), 0.0);
    return vec4(0.0);
}

// The whole pixel piece blinks off now and then.
bool pixelBlinksOff(int i) { return h(float(i), floor(15.0 * ptime)) < 0.18; }

void main()
{
    int i = int(gl_FragCoord.x), row = int(gl_FragCoord.y);
    if (row == kPieceRowLive) {
        fragColor = i == 0 ? livePieces() : vec4(0.0);
        return;
    }
    vec2 C = vec2(aspect * 0.5, 0.5);
    Projected q = project(i, C);
    vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    float life = S1.r, ph = q.S2.g, dz = q.S3.r, height = q.S0.g;
    Aged a = aged(q, life);
    vec2 showCentre, showE, halfSize;
    showRectangle(q, a, showCentre, showE, halfSize);

    vec2 centre = q.cp + a.flutter;
    float along = 0.0;
    if (stretched(shape)) along = flightLength(q.spd, a.blurLen);
    else if (q.spd > 1e-4) along = 1.0 - 1.0 / (1.0 + a.blurLen);
    if (mQuant > 0.5) {
        float qs = max(a.sz, 0.004);
        centre = (floor(q.cp / qs) + 0.5) * qs;
        if (!stretched(shape)) along = 0.0;
    }
    vec2 e = q.spd > 1e-4 ? q.vP / q.spd : vec2(0.0, shape == kShapeDrop ? -1.0 : 1.0);

    float ang = S1.b, tilt = q.S3.b;
    if (mFlutW > 0.0) {
        ang += 0.7 * sin(mFlutW * a.age + 1.3 * ph);
        tilt += 0.9 * sin(0.7 * mFlutW * a.age + ph);
    }
    float ct = cos(tilt), st = sin(tilt), ca = cos(ang), sa = sin(ang);
    float fore = max(abs(ct), kShapeFaceOnMin[shape]);  // leaves glide mostly face-on

    // Diffuse light from one side, the side in shade, and a highlight for the shiny shapes.
    vec3 n = normalize(vec3(ca * st, sa * st, ct));
    float diffuse = (0.34 + 0.8 * abs(dot(n, Lk))) * (ct < 0.0 ? 0.62 : 1.0);
    float highlight = 0.8 * pow(max(dot(reflect(-Lk, n), VIEW), 0.0), 40.0);
    float floorBounce = 0.25 * exp(-10.0 * max(height - kFloorHeight, 0.0));
    float shade = (0.72 + 0.56 * fract(3.17 * ph)) * (dz > 0.0 ? 1.0 - clamp(0.18 * dz, 0.0, 0.45) : 1.0);  // far pieces are hazier

    // Softer out of focus, fading in, thinner when motion-blurred.
    float dof = clamp(0.35 * abs(dz), 0.0, 0.6);
    bool drawn = life > 0.0 && !(shape == kShapePixel && pixelBlinksOff(i));
    float cover = drawn ? (1.0 - 0.35 * dof) * (smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * a.blurLen)) : 0.0;
    float grow = shape == kShapePuff ? 1.0 + mExpand * (1.0 - life) : 1.0;  // the same mass over a bigger area

    // A soft dark spot on the floor under a low piece, weaker the higher it flies.
    float shadow = castsShadowAt(height) ? exp(-12.0 * max(height - kFloorHeight, 0.0)) * step(0.001, life) * 0.5 : 0.0;
    float falloff = 1.0 / max(2.0 * q.sz0 * q.sz0, 1e-6);
    // Where shadow exp(-dx^2 falloff) falls to the cut-off, with room for rounding.
    float shadowReach = shadow > kShadowCutoff ? 1.01 * sqrt(log(shadow / kShadowCutoff) / falloff) + 1e-4 : -1.0;

    vec4 rows[kPieceRowCount];
    rows[kPieceRowReach] = vec4(q.cp, q.ext, 0.0);
    rows[kPieceRowShowCentre] = vec4(showCentre, showE);
    rows[kPieceRowShowSize] = vec4(halfSize, shadowReach, 0.0);
    rows[kPieceRowLive] = vec4(0.0);
    rows[kPieceRowFrame] = vec4(centre, a.sz, along);
    rows[kPieceRowAxes] = vec4(e, ca, sa);
    rows[kPieceRowCover] = vec4(fore, a.endB, cover, 1.0 / (grow * grow));
    rows[kPieceRowLight] = vec4(diffuse, highlight, floorBounce, shade);
    rows[kPieceRowShapeTerms] = shapeTerms(i, ph, a.age);
    rows[kPieceRowPlace] = vec4(dz < -0.05 ? 1.0 : 0.0, shadow, falloff, 0.0);
    fragColor = rows[row];
}
)GLSL";

// Turns each row name of KIV_DEBRIS_PIECE_ROWS into a GLSL constant carrying the C++ enum's value,
// as "const int kPieceRowReach = N;". It then adds kPieceRowCount, which sizes kPieceBody's rows
// array. Since both come from the same list, the shaders' row indices follow DebrisPieceRow.
std::string PieceRowGlsl() {
  std::string text;
#define KIV_DEBRIS_PIECE_ROW_LINE(name) \
  text += "const int kPieceRow" #name " = " + std::to_string(int(kPieceRow##name)) + ";\n";
  KIV_DEBRIS_PIECE_ROWS(KIV_DEBRIS_PIECE_ROW_LINE)
#undef KIV_DEBRIS_PIECE_ROW_LINE
  return text + "const int kPieceRowCount = " + std::to_string(int(kPieceRowCount)) + ";\n";
}
}  // namespace

// The row constants come first, then the readers, since kDrawBody indexes rows by name. withPiece
// adds exp2 of a piece's bit to a float word, which stays an exact integer while kPieceWordBits is
// at most 24. takeLowestPiece clears the lowest set bit with w & (w - 1): w = 12 (bits 2 and 3)
// becomes 8 and it returns kPieceWordBits * word + 2. On an empty list it reads word 3, and
// findLSB(0) gives -1, so callers test for emptiness first, as the draw loop does.
std::string DebrisPieceReadGlsl() { return PieceRowGlsl() + kPieceRead; }

// Returns at once when ready. The projection helpers go in only here, through DebrisFragment; the
// bin and draw programs take projected values from this texture instead.
ffglex::CompileState DebrisPiecePass::Prepare(ffglex::PreparationBudget& budget) {
  if (program_.IsReady()) return ffglex::CompileState::Ready;
  const std::string text =
      DebrisFragment(kProjection) + DebrisShapeGlsl() + DebrisAtlasGlsl() + DebrisPieceReadGlsl() + kPieceBody;
  const ffglex::CompileState state =
      program_.Prepare(text.c_str(), {"s0Tex", "s1Tex", "s2Tex", "s3Tex", "atlasTex"}, kPassVertexShader, budget);
  if (state != ffglex::CompileState::Ready) return state;
  // The material floats' locations, found by the first material's value names and written in order
  // by SetValues in Run.
  values_ = FindLocations(program_, DrawingUniforms(kMaterials[0]).floats);
  lastDt_ = program_.Uniform("lastDt");
  shape_ = program_.Uniform("shape");
  aspect_ = program_.Uniform("aspect");
  ptime_ = program_.Uniform("ptime");
  return state;
}

// Dropping the target and forgetting its failed size lets the next Run try to make the target
// again.
void DebrisPiecePass::Release() {
  program_.Release();
  target_.Release();
  targetFailed_.Forget();
}

GLuint DebrisPiecePass::Run(const DebrisPieceInputs& in, const ffglex::FFGLScreenQuad& quad) {
  // RGBA32F keeps positions and the live-piece words' bit sums at full float precision. A target
  // that cannot be made returns 0, which DebrisDrawPass::Run turns into the effect output alone.
  if (!FitTarget(target_, {kPieceCount, kPieceRowCount}, GL_RGBA32F, targetFailed_)) return 0;
  program_.Draw(
      target_, quad,
      [&] {
        SetValues(values_, in.values.floats);
        SetUniform(lastDt_, in.lastDt);
        // The shape decides the along term, the show rectangle, the shape terms, the face-on
        // minimum and the pixel blink, and it must match the draw program's kDrawnShape. For a
        // shard, the corner count is 3 + floor(3 x fract(0.37 x ph)), so 3, 4 or 5 corners.
        SetUniformInt(shape_, DrawnShape(in.values.mShape));
        SetUniform(aspect_, in.aspect);
        // ptime drives the glow and spark twinkle and the pixel pieces' blink, which changes 15
        // times per unit of ptime.
        SetUniform(ptime_, in.ptime);
      },
      SamplerInput{"s0Tex", in.state.s[0]}, SamplerInput{"s1Tex", in.state.s[1]},
      SamplerInput{"s2Tex", in.state.s[2]}, SamplerInput{"s3Tex", in.state.s[3]}, SamplerInput{"atlasTex", in.atlas});
  // The bins and the draw read this texture through pieceRow. Perspective 2 / max(2 + dz, 0.35)
  // makes a piece at dz = -1 twice as big and one at dz = 2 half as big. A shadow of 0.5 under a
  // piece of size 0.02 gets falloff 1 / (2 x 0.0004) = 1250. Its reach is then 1.01 x sqrt(ln(0.5
  // x 4096) / 1250) + 0.0001, about 0.079 of the frame height.
  return target_.GetTextureID();
}

}  // namespace kiv
