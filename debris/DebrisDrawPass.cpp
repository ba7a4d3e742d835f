/*
 * Draws the frame's final picture: the effect output with the debris pieces of one shape
 * composited around it. Run feeds the piece pass's texture into the bin pass, copies or blits the
 * effect output, then draws one instance per kPatchSide patch with the ShapeProgram built for the
 * current shape. In that program each pixel walks the set bits of its bin's four words, lowest
 * first, and skips pieces whose reach circle misses it or whose coverage gain is 0. It builds each
 * remaining piece's frame, takes the shape's Look, lights and ages it, and adds it to a front or a
 * back layer. composite then stacks the back layer, the floor shadow, the effect output and the
 * front layer, in that order.
 */
#include "debris/DebrisDrawPass.h"

#include "debris/DebrisAtlasPass.h"
#include "debris/DebrisPiecePass.h"
#include "ffgl/GridPlacement.h"

namespace kiv {

namespace {
// The shapes and their traits (DebrisShapeGlsl) and the piece texture's reader come before this text.
// What depends on the piece alone comes from the piece texture; here is what needs the pixel.
const char* const kDrawBody = R"GLSL(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform sampler2D binTex;
uniform float useBins;  // 0: no bins, every piece is a candidate
uniform float aspect;
uniform vec2 grid;  // bins over the output, 16 x 16 pixels each
uniform float mAdditive;

float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }
vec4 cellColour(vec2 cell, vec2 t) { return texture(atlasTex, atlasUV(cell, t)); }

// One piece around this pixel, in the piece's own frame.
struct PieceFrame {
    vec2 cell;   // the piece's cell in the atlas
    vec2 dp;     // this pixel from the piece's centre, after flutter, motion blur and quantising
    vec2 l;      // dp turned into the piece's rotation, in sizes
    vec2 lf;     // l with the tilt's foreshortening
    vec2 tuv;    // lf as a place in the piece's atlas cell
    vec2 e;      // the direction of flight
    float sz, along, fore;  // along: a spark's streak or a drop's stretch, in sizes
    vec4 terms;  // the shape's own, from the piece texture
};

// What a shape gives: coverage m, colour c, the share that glows instead of being lit, and
// how much of it is the piece's side (in shade).
struct Look {
    float m;
    vec4 c;
    float emissive;
    float thick;
};

Look flake(PieceFrame p)
{
    float ph = p.terms.x, th = satan(p.lf.y, p.lf.x);
    float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
    float r = length(p.lf);
    Look k;
    k.m = 1.0 - smoothstep(rr - 0.06, rr, r);
    k.thick = 0.35 * smoothstep(rr - 0.12 - 0.25 * (1.0 - p.fore), rr - 0.04, r);
    k.c = cellColour(p.cell, p.tuv);
    k.emissive = 0.0;
    return k;
}

Look shard(PieceFrame p)
{
    float th = satan(p.lf.y, p.lf.x) + p.terms.x;  // terms: the phase and the corner count's terms
    float rp = p.terms.y / cos(mod(th, p.terms.z) - p.terms.w);
    float r = length(p.lf);
    Look k;
    k.m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
    k.thick = smoothstep(0.82 * rp - 0.1 - 0.35 * (1.0 - p.fore), 0.82 * rp - 0.02, r);
    k.c = cellColour(p.cell, p.tuv);
    k.c.rgb += 0.3 * k.thick * k.c.a;  // the cut edge catches light
    k.emissive = 0.0;
    return k;
}

Look leaf(PieceFrame p)
{
    float w = 0.42 * pow(max(1.0 - p.lf.y * p.lf.y, 0.0), 0.7);
    Look k;
    k.m = (1.0 - smoothstep(w - 0.05, w, abs(p.lf.x))) * step(abs(p.lf.y), 1.0);
    k.thick = 0.25 * smoothstep(w - 0.1, w - 0.02, abs(p.lf.x));
    k.c = cellColour(p.cell, p.tuv);
    k.c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, p.lf.x);
    k.c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * p.lf.x * p.lf.x) * k.c.a;  // midrib
    k.emissive = 0.0;
    return k;
}

// Stretched along its flight, with its own refraction and highlight: not lit afterwards.
Look drop(PieceFrame p, vec3 env)
{
    vec2 e = p.e;
    vec2 q = vec2(dot(p.dp, e), e.x * p.dp.y - e.y * p.dp.x) / p.sz;
    q.x /= p.along;
    vec3 body = p.terms.rgb;
    vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
    float fr = pow(1.0 - nd.z, 3.0);
    vec3 col = mix(1.05 * body + 0.08, env + 0.6 * body + 0.25, fr)
               + 1.6 * pow(max(dot(reflect(-Lk, nd), VIEW), 0.0), 50.0);
    Look k;
    k.m = 1.0 - smoothstep(0.85, 1.0, length(q));
    k.c = vec4(col, 0.85 + 0.15 * fr);
    k.emissive = 0.0;
    k.thick = 0.0;
    return k;
}

Look puff(PieceFrame p)
{
    vec2 o1 = p.terms.xy, o2 = p.terms.zw;  // the two lobes, turning with age
    vec2 l = p.l;
    float r = length(l);
    Look k;
    k.m = 0.32 * (exp(-2.2 * r * r) + 0.7 * exp(-3.0 * dot(l - o1, l - o1)) + 0.6 * exp(-3.5 * dot(l - o2, l - o2)));
    k.c = vec4(unpm(cellColour(p.cell, clamp(0.15 * l + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
    k.emissive = mAdditive;
    k.thick = 0.0;
    return k;
}

Look glow(PieceFrame p)
{
    vec2 l = p.l;
    float r = length(l);
    Look k;
    k.m = (exp(-14.0 * r * r) + 0.5 * (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y)
                                       + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x)))
          * p.terms.a;  // twinkling
    k.c = vec4(p.terms.rgb, 1.0);
    k.emissive = 1.0;
    k.thick = 0.0;
    return k;
}

// A streak behind the piece that cools from white through orange to red with age.
Look spark(PieceFrame p)
{
    vec2 e = p.e;
    vec2 q = vec2(dot(p.dp, e), e.x * p.dp.y - e.y * p.dp.x) / p.sz;
    float len = p.along, ahead = kShapeAhead[kShapeSpark];
    float along = clamp(q.x / len, -1.0, ahead);
    Look k;
    k.m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, ahead, q.x / len))
          * p.terms.a;  // twinkling
    k.c = vec4(p.terms.rgb, 1.0);  // cooling with age
    k.emissive = 1.0;
    k.thick = 0.0;
    return k;
}

Look grain(PieceFrame p)
{
    Look k;
    k.m = 1.0 - smoothstep(0.7, 1.0, length(p.l));
    k.c = vec4(p.terms.rgb, 1.0);
    k.emissive = 0.0;
    k.thick = 0.0;
    return k;
}

Look pixel(PieceFrame p)
{
    vec2 lq = p.dp / p.sz;
    float edge = max(abs(lq.x), abs(lq.y));
    Look k;
    k.m = step(edge, 0.7);
    k.thick = 0.4 * step(0.55, edge);
    k.c = cellColour(p.cell, clamp(0.5 * lq + 0.5, 0.02, 0.98));
    k.emissive = 0.0;
    return k;
}

Look shapeLook(int shape, PieceFrame p, vec3 env)
{
    if (shape == kShapeFlake) return flake(p);
    if (shape == kShapeShard) return shard(p);
    if (shape == kShapeLeaf) return leaf(p);
    if (shape == kShapeDrop) return drop(p, env);
    if (shape == kShapePuff) return puff(p);
    if (shape == kShapeGlow) return glow(p);
    if (shape == kShapeSpark) return spark(p);
    if (shape == kShapeGrain) return grain(p);
    return pixel(p);
}

// The piece's light (its Light row: diffuse gain, highlight, floor bounce) with the effect
// around the pixel and the floor below; the side in shade. Returns the premultiplied colour.
vec4 lit(Look k, vec4 light, bool shiny, vec3 env, vec3 floorLight)
{
    vec3 alb = unpm(k.c, vec3(0.5));
    vec3 col = alb * light.x + 0.45 * env * alb + floorLight * light.z * alb;
    col = mix(col, 0.55 * col, k.thick);
    if (shiny) col += light.y;
    return vec4(min(col, 1.0) * k.c.a, k.c.a);
}

// Coverage as the piece lives (its Cover row): a puff's mass spread as it grows, melting into
// a blur over its last half, then the piece's gain (fade-in, focus, motion blur).
float agedCoverage(float m, int shape, PieceFrame p, vec4 cover)
{
    m *= cover.w;
    if (shape == kShapeGlow) m += 0.18 / (1.0 + 10.0 * dot(p.l, p.l));
    float rb = length(p.lf);
    float blob = 0.85 * exp(-1.6 * rb * rb);
    float endB = cover.y;
    m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);
    return m * cover.z;
}

// The pieces over this pixel in two layers, in front of the body and behind it, each with
// its glow added on top; and the pieces' shadow on the floor.
struct Layers {
    vec4 front, back;
    vec3 glowF, glowB;
    float floorShadow;
};

void addPiece(inout Layers L, vec4 c, float m, float emissive, bool inFront)
{
    if (emissive > 0.0) {
        if (inFront) L.glowF += c.rgb * m * emissive; else L.glowB += c.rgb * m * emissive;
        c *= 1.0 - emissive;
    }
    c *= m;
    if (inFront) L.front = c + L.front * (1.0 - c.a); else L.back = c + L.back * (1.0 - c.a);
}

// Behind the body, the effect output f, then in front.
vec4 composite(Layers L, vec4 f)
{
    vec4 gB = vec4(L.glowB, clamp(max(L.glowB.r, max(L.glowB.g, L.glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(L.glowF, clamp(max(L.glowF.r, max(L.glowF.g, L.glowF.b)), 0.0, 1.0));
    vec4 behind = L.back + gB * (1.0 - L.back.a);
    behind += vec4(0.0, 0.0, 0.0, L.floorShadow) * (1.0 - behind.a);
    vec4 res = f + behind * (1.0 - f.a);  // the effect output lies over what is behind the body
    vec4 infront = L.front + gF * (1.0 - L.front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    float a = clamp(o.a, 0.0, 1.0);
    return vec4(clamp(o.rgb, vec3(0.0), vec3(a)), a);
}

// A soft dark spot on the floor under a low piece (its Place row: strength and falloff).
float floorShadowOf(float x, vec4 place, vec2 P)
{
    vec2 sp = vec2(P.x - x, 5.0 * (P.y - kFloorHeight));
    float s = exp(-dot(sp, sp) * place.z) * place.y;
    return s >= kShadowCutoff ? s : 0.0;
}

// Light from the effect around this pixel (env) and from the floor below it.
void readLight(out vec3 env, out vec3 floorLight)
{
    vec2 ex = vec2(0.05 / aspect, 0.0), ey = vec2(0.0, 0.05);
    vec4 envS = texture(fxTex, uv + ex) + texture(fxTex, uv - ex) + texture(fxTex, uv + ey)
                + texture(fxTex, uv - ey);
    env = unpm(envS * 0.25, vec3(0.0)) * min(0.25 * envS.a + 0.15, 1.0);
    floorLight = unpm(texture(fxTex, vec2(uv.x, 0.04)), env);
}

void main()
{
    vec4 f = texture(fxTex, uv);
    vec2 P = vec2(uv.x * aspect, uv.y);
    const int shape = kDrawnShape;
    bool shiny = kShapeShiny[shape];

    // The same for every piece, read once: a read behind an if in the loop would run at every
    // piece anyway (README: What llvmpipe charges for).
    vec3 env, floorLight;
    readLight(env, floorLight);

    Layers L = Layers(vec4(0.0), vec4(0.0), vec3(0.0), vec3(0.0), 0.0);

    // Only the pieces of this pixel's bin: a distant piece costs nothing here. In index order.
    vec4 words = useBins > 0.5 ? texelFetch(binTex, ivec2(min(floor(uv * grid), grid - 1.0)), 0)
                               : vec4(float((1 << kPieceWordBits) - 1));
    // Tested at the end, so no masked extra visit (README: What llvmpipe charges for).
    uvec4 pending = uvec4(words);
    do {
        bool none = pending == uvec4(0u);
        int i = takeLowestPiece(pending);
        if (none) break;
        vec4 reach = pieceRow(i, kPieceRowReach), place = pieceRow(i, kPieceRowPlace);
        if (uv.y < kShadowBand) L.floorShadow = max(L.floorShadow, floorShadowOf(reach.x, place, P));
        vec2 dp0 = P - reach.xy;
        vec4 cover = pieceRow(i, kPieceRowCover);
        if (dot(dp0, dp0) > reach.z * reach.z || cover.z <= 0.0) continue;

        vec4 frame = pieceRow(i, kPieceRowFrame), axes = pieceRow(i, kPieceRowAxes), light = pieceRow(i, kPieceRowLight);
        PieceFrame p;
        p.cell = atlasCell(i);
        p.e = axes.xy;
        p.sz = frame.z;
        p.along = frame.w;
        p.terms = pieceRow(i, kPieceRowShapeTerms);
        p.dp = P - frame.xy;
        if (!stretched(shape)) p.dp -= p.e * dot(p.dp, p.e) * frame.w;  // motion blur
        float ca = axes.z, sa = axes.w;
        p.fore = cover.x;
        p.l = vec2(ca * p.dp.x + sa * p.dp.y, -sa * p.dp.x + ca * p.dp.y) / p.sz;
        p.lf = vec2(p.l.x / p.fore, p.l.y);
        p.tuv = clamp(0.5 * p.lf + 0.5, 0.02, 0.98);

        Look k = shapeLook(shape, p, env);
        vec4 c = k.c;
        if (k.emissive < 0.5 && kShapeLit[shape]) c = lit(k, light, shiny, env, floorLight);
        c.rgb *= light.w;
        float m = agedCoverage(k.m, shape, p, cover);
        if (m <= 0.001) continue;
        addPiece(L, c, m, k.emissive, place.x > 0.5);  // flying at the camera, it passes in front of the body
    } while (pending != uvec4(0u));
    fragColor = composite(L, f);
}
)GLSL";

// One instance per patch of kPatchSide x kPatchSide pixels. A patch is drawn when any bin it
// overlaps (up to its edges) lists a piece; every pixel then reads its own bin.
const char* const kPatchVertexBody = R"GLSL(
layout(location = 1) in vec2 vUV;  // the corner of the patch, 0 or 1 on each axis
uniform sampler2D binTex;
uniform float useBins;
uniform vec2 grid;
uniform vec2 viewSize;  // the viewport in pixels
uniform int columns;    // patches across it
out vec2 uv;
void main()
{
    ivec2 patchAt = gridPlace(gl_InstanceID, columns);
    ivec2 first = ivec2(floor(gridCornerUV(patchAt, kPatchSide, viewSize, vec2(0.0)) * grid));
    ivec2 last = ivec2(min(floor(gridCornerUV(patchAt, kPatchSide, viewSize, vec2(1.0)) * grid), grid - 1.0));
    bool drawn = useBins < 0.5;
    for (int y = first.y; y <= last.y; ++y)
        for (int x = first.x; x <= last.x; ++x) drawn = drawn || texelFetch(binTex, ivec2(x, y), 0) != vec4(0.0);
    uv = gridCornerUV(patchAt, kPatchSide, viewSize, vUV);
    gl_Position = gridPosition(uv, drawn);
}
)GLSL";

// Puts kPatchSide in front of the grid placement helpers and kPatchVertexBody as a float literal
// (32 gives "32.0"), so the shader's patches have the size Run counts columns and rows by. Each
// instance scans every bin from its lower corner's bin to its upper corner's, clamped to the grid.
// At 1920 wide the grid has 120 bins across, so patch 0's upper corner maps to 32 / 1920 x 120 =
// 2.0. It therefore reads bins 0 to 2, the last one only touched at its edge.
std::string PatchVertexText() {
  return "#version 410 core\nconst float kPatchSide = " + std::to_string(DebrisDrawPass::kPatchSide) + ".0;\n" +
         ffglex::kGridPlacementGlsl + kPatchVertexBody;
}
}  // namespace

// Builds one shape's draw program. kDrawnShape is a constant, so shapeLook, kShapeShiny[shape] and
// kShapeLit[shape] resolve to that one shape. Returns at once when ready, so
// DebrisDrawPass::Prepare can meet the first shape twice.
ffglex::CompileState DebrisDrawPass::ShapeProgram::Prepare(DebrisShape shape, ffglex::PreparationBudget& budget) {
  if (program.IsReady()) return ffglex::CompileState::Ready;
  // The shape definitions, atlas lookup and piece readers (pieceRow, takeLowestPiece, unpm, the
  // shadow constants) must come before kDrawBody, which calls them. DebrisFragment gets no extra
  // text here, unlike the piece pass's projection.
  const std::string draw = DebrisFragment("") + DebrisShapeGlsl() + DebrisAtlasGlsl() + DebrisPieceReadGlsl() +
                           "const int kDrawnShape = " + std::to_string(int(shape)) + ";\n" + kDrawBody;
  const ffglex::CompileState state =
      program.Prepare(draw.c_str(), {"fxTex", "atlasTex", "pieceTex", "binTex"}, PatchVertexText().c_str(), budget);
  // Until the driver finishes, the locations keep their -1 defaults and the pending or failed
  // state passes up to DebrisDrawPass::Prepare.
  if (state != ffglex::CompileState::Ready) return state;
  // The material floats' locations, found by the first material's value names. SetValues in Run
  // writes in.values.floats through them in the same order.
  values = FindLocations(program, DrawingUniforms(kMaterials[0]).floats);
  aspect = program.Uniform("aspect");
  grid = program.Uniform("grid");
  useBins = program.Uniform("useBins");
  viewSize = program.Uniform("viewSize");
  columns = program.Uniform("columns");
  return state;
}

// Combines the states: Ready only if every program is ready, Pending while any one is, and Failed
// sticks once seen. For example, Ready, Pending, Failed, Pending gives Failed, while Ready,
// Pending, Ready gives Pending.
ffglex::CompileState DebrisDrawPass::Prepare(ffglex::PreparationBudget& budget, DebrisShape firstShape) {
  // Pending as long as one is; Failed at the first failure.
  ffglex::CompileState all = ffglex::CompileState::Ready;
  const auto add = [&all](ffglex::CompileState state) {
    if (all != ffglex::CompileState::Failed && state != ffglex::CompileState::Ready) all = state;
  };
  add(pieces_.Prepare(budget));
  add(bins_.Prepare(budget));
  add(copy_.Prepare(kCopyFragment, {"src"}, kPassVertexShader, budget));
  // The first shape gets the budget before the loop, so the shape about to be drawn compiles
  // first. The loop visits it again, which returns Ready at once when it has compiled.
  add(shapes_[int(firstShape)].Prepare(firstShape, budget));
  for (int shape = 0; shape < kShapeCount; ++shape) add(shapes_[shape].Prepare(DebrisShape(shape), budget));
  // One failure releases every program, including those already ready, so IsReady stays false.
  if (all == ffglex::CompileState::Failed) Release();
  return all;
}

// EffectOutput counts as drawn without the copy program when a blit will do the copy, since the
// program then never runs.
bool DebrisDrawPass::Drawn(Step step, DebrisShape shape, Size effect, Size output) const {
  switch (step) {
    case Step::EffectOutput: return copy_.Drawn() || Blittable(effect, output);
    case Step::Pieces: return pieces_.Drawn();
    case Step::Bins: return bins_.Drawn();
    case Step::Shape: return shapes_[int(shape)].program.Drawn();
  }
  // Reached only for a value outside the enum.
  return false;
}

// Every shape's program must be ready, not only the current one, since Run picks the program from
// in.values.mShape at each call.
bool DebrisDrawPass::IsReady() const {
  for (const ShapeProgram& shape : shapes_)
    if (!shape.program.IsReady()) return false;
  return copy_.IsReady() && pieces_.IsReady() && bins_.IsReady();
}

void DebrisDrawPass::Release() {
  for (ShapeProgram& shape : shapes_) shape.program.Release();
  copy_.Release();
  pieces_.Release();
  bins_.Release();
}

void DebrisDrawPass::Run(const DebrisDrawInputs& in, GLuint framebuffer, const GLint viewport[4],
                         const ffglex::FFGLScreenQuad& quad, Step last) {
  // 0 when the run stops before Pieces or the piece target cannot be made. Every later step then
  // treats the frame as having no pieces.
  const GLuint pieces = last >= Step::Pieces ? pieces_.Run(in, quad) : 0;
  // Also 0 when the bin target fails. The draw then sets useBins to 0: every patch is drawn, and
  // the fragment shader starts from words of (1 << kPieceWordBits) - 1, so every piece is a
  // candidate at every pixel.
  const GLuint bins = pieces && last >= Step::Bins ? bins_.Run(pieces, in.aspect, viewport[2], viewport[3], quad) : 0;
  const ffglex::ScopedScissorTest hostScissor(ffglex::HostScissorTest());  // the final picture, drawn with the host's state
  // With bins, the patches of empty bins keep the effect output drawn first; without, every patch
  // is drawn. Without the piece texture no piece can be drawn: the effect output alone.
  if (bins || !pieces || last != Step::Shape) CopyEffectOutput(in, framebuffer, viewport, quad);
  if (!pieces || last != Step::Shape) return;
  // One instance per patch; at 1920 pixels wide, 60 columns of 32-pixel patches.
  const GLsizei columns = ffglex::GridCount(viewport[2], kPatchSide), rows = ffglex::GridCount(viewport[3], kPatchSide);
  // DrawnShape maps the material's shape just as DebrisPiecePass::Run does for its shape uniform.
  // This keeps the Frame and ShapeTerms rows built for the same shape this program draws.
  const ShapeProgram& shape = shapes_[DrawnShape(in.values.mShape)];
  shape.program.DrawInstancesInto(
      framebuffer, viewport, quad, columns * rows,
      [&] {
        SetValues(shape.values, in.values.floats);
        SetUniform(shape.aspect, in.aspect);
        // The grid the bin pass uses for this viewport size, so floor(uv * grid) lands on the bin
        // that listed this pixel's pieces.
        SetUniform(shape.grid, DebrisBinPass::Grid(viewport[2], viewport[3]));
        SetUniform(shape.viewSize, UniformVec2{float(viewport[2]), float(viewport[3])});
        SetUniformInt(shape.columns, columns);
        // Both shaders read useBins. With 0, the vertex shader draws every patch and the fragment
        // shader treats every piece as listed; binTex is then 0.
        SetUniform(shape.useBins, bins ? 1.f : 0.f);
      },
      SamplerInput{"fxTex", in.fx}, SamplerInput{"atlasTex", in.atlas}, SamplerInput{"pieceTex", pieces},
      SamplerInput{"binTex", bins});
}

// The sizes must match because a blit copies pixel for pixel. GL_SAMPLE_BUFFERS describes the draw
// framebuffer bound at the call, which is why CopyEffectOutput binds its target first.
bool DebrisDrawPass::Blittable(Size effect, Size output) {
  if (effect != output) return false;
  GLint samples = 0;  // a blit cannot write into a multisampled framebuffer
  glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
  return samples == 0;
}

void DebrisDrawPass::CopyEffectOutput(const DebrisDrawInputs& in, GLuint framebuffer, const GLint viewport[4],
                                      const ffglex::FFGLScreenQuad& quad) {
  {
    // The braces end this binding before the copy program's draw below, which takes the
    // framebuffer itself.
    const ffglex::ScopedFBOBinding target(framebuffer);
    if (in.fxTarget && Blittable({in.fxTarget->Width(), in.fxTarget->Height()}, {viewport[2], viewport[3]})) {
      // The same values as the copy program at the same size (a texel centre samples that texel), far cheaper.
      const ffglex::ScopedReadFramebufferBinding source(in.fxTarget->GetGLID());
      // Reads from the effect target's origin and writes at the viewport's x and y. At equal
      // sizes, GL_NEAREST leaves each texel unchanged.
      glBlitFramebuffer(0, 0, viewport[2], viewport[3], viewport[0], viewport[1], viewport[0] + viewport[2],
                        viewport[1] + viewport[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
      return;
    }
  }
  // Used when there is no effect target, when the sizes differ or when the output is multisampled:
  // the copy program samples in.fx over the viewport.
  copy_.DrawInto(framebuffer, viewport, quad, [] {}, SamplerInput{"src", in.fx});
}

}  // namespace kiv
