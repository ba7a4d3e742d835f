#include "debris/DebrisDrawPass.h"

#include "ffgl/TileVertex.h"

namespace kiv {

namespace {
// The shape constants (DebrisShapeGlsl) come before this text.
const char* const kDrawBody = R"GLSL(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform sampler2D binTex;
uniform float useBins;  // 0: no bins, every piece is a candidate
uniform float ptime;
uniform float mTwinkle, mAdditive;

const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);
const vec3 VIEW = vec3(0.0, 0.0, 1.0);

vec3 unpm(vec4 c, vec3 d) { return c.a > 1e-3 ? c.rgb / c.a : d; }
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }
vec4 tileColour(vec2 tile, vec2 t) { return texture(atlasTex, (tile + t) / vec2(12.0, 8.0)); }

// One piece around this pixel, in the piece's own frame.
struct PieceFrame {
    int i;
    vec2 tile;   // the piece's cell in the atlas
    vec2 dp;     // this pixel from the piece's centre, after flutter, motion blur and quantising
    vec2 l;      // dp turned into the piece's rotation, in sizes
    vec2 lf;     // l with the tilt's foreshortening
    vec2 tuv;    // lf as a place in the piece's atlas cell
    vec2 vP;     // velocity on the picture
    float sz, spd, blurLen, age, ph, fore;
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
    float th = satan(p.lf.y, p.lf.x);
    float rr = 0.72 + 0.14 * sin(3.0 * th + p.ph) + 0.08 * sin(5.0 * th + 1.7 * p.ph);
    float r = length(p.lf);
    Look k;
    k.m = 1.0 - smoothstep(rr - 0.06, rr, r);
    k.thick = 0.35 * smoothstep(rr - 0.12 - 0.25 * (1.0 - p.fore), rr - 0.04, r);
    k.c = tileColour(p.tile, p.tuv);
    k.emissive = 0.0;
    return k;
}

Look shard(PieceFrame p)
{
    float nn = 3.0 + floor(3.0 * fract(0.37 * p.ph));
    float th = satan(p.lf.y, p.lf.x) + p.ph;
    float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
    float r = length(p.lf);
    Look k;
    k.m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
    k.thick = smoothstep(0.82 * rp - 0.1 - 0.35 * (1.0 - p.fore), 0.82 * rp - 0.02, r);
    k.c = tileColour(p.tile, p.tuv);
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
    k.c = tileColour(p.tile, p.tuv);
    k.c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, p.lf.x);
    k.c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * p.lf.x * p.lf.x) * k.c.a;  // midrib
    k.emissive = 0.0;
    return k;
}

// Stretched along its flight, with its own refraction and highlight: not lit afterwards.
Look drop(PieceFrame p, vec3 env)
{
    vec2 e = p.spd > 1e-4 ? p.vP / p.spd : vec2(0.0, -1.0);
    vec2 q = vec2(dot(p.dp, e), e.x * p.dp.y - e.y * p.dp.x) / p.sz;
    q.x /= dropStretch(p.spd, p.blurLen);
    vec3 body = unpm(tileColour(p.tile, vec2(0.5)), vec3(0.6));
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
    float rot = p.age * (0.6 + 0.4 * fract(p.ph));
    vec2 o1 = 0.45 * vec2(cos(p.ph + rot), sin(p.ph + rot));
    vec2 o2 = 0.4 * vec2(cos(1.7 * p.ph - rot), sin(1.7 * p.ph - rot));
    vec2 l = p.l;
    float r = length(l);
    Look k;
    k.m = 0.32 * (exp(-2.2 * r * r) + 0.7 * exp(-3.0 * dot(l - o1, l - o1)) + 0.6 * exp(-3.5 * dot(l - o2, l - o2)));
    k.c = vec4(unpm(tileColour(p.tile, clamp(0.15 * l + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
    k.emissive = mAdditive;
    k.thick = 0.0;
    return k;
}

Look glow(PieceFrame p)
{
    vec2 l = p.l;
    float r = length(l);
    float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(p.ph)) + 5.0 * p.ph);
    Look k;
    k.m = (exp(-14.0 * r * r) + 0.5 * (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y)
                                       + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x)))
          * mix(1.0, tw, mTwinkle);
    k.c = vec4(1.6 * mix(unpm(tileColour(p.tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35), 1.0);
    k.emissive = 1.0;
    k.thick = 0.0;
    return k;
}

// A streak behind the piece that cools from white through orange to red with age.
Look spark(PieceFrame p)
{
    vec2 e = p.spd > 1e-4 ? p.vP / p.spd : vec2(0.0, 1.0);
    vec2 q = vec2(dot(p.dp, e), e.x * p.dp.y - e.y * p.dp.x) / p.sz;
    float len = sparkLength(p.spd, p.blurLen);
    float along = clamp(q.x / len, -1.0, 0.3);
    float cool = smoothstep(0.0, 1.0, p.age / max(mLife, 1e-3));
    vec3 hot = 1.8 * mix(unpm(tileColour(p.tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4);
    Look k;
    k.m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len))
          * mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * p.ph), mTwinkle);
    k.c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
    k.emissive = 1.0;
    k.thick = 0.0;
    return k;
}

Look grain(PieceFrame p)
{
    Look k;
    k.m = 1.0 - smoothstep(0.7, 1.0, length(p.l));
    k.c = vec4(unpm(tileColour(p.tile, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h(float(p.i), 3.0)), 1.0);
    k.emissive = 0.0;
    k.thick = 0.0;
    return k;
}

// The whole pixel piece blinks off now and then.
bool pixelBlinksOff(int i) { return h(float(i), floor(15.0 * ptime)) < 0.18; }

Look pixel(PieceFrame p)
{
    vec2 lq = p.dp / p.sz;
    float edge = max(abs(lq.x), abs(lq.y));
    Look k;
    k.m = step(edge, 0.7);
    k.thick = 0.4 * step(0.55, edge);
    k.c = tileColour(p.tile, clamp(0.5 * lq + 0.5, 0.02, 0.98));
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

// Diffuse light from one side, the effect around the pixel and the floor below, the side in
// shade, and a highlight on shiny shapes. Returns the premultiplied colour.
vec4 lit(Look k, vec3 n, float dif, float backside, bool shiny, float height, vec3 env, vec3 floorLight)
{
    vec3 alb = unpm(k.c, vec3(0.5));
    float nearFloor = exp(-10.0 * max(height - 0.03, 0.0));
    vec3 floorBounce = floorLight * 0.25 * nearFloor;
    vec3 col = alb * (0.34 + 0.8 * dif) * backside + 0.45 * env * alb + floorBounce * alb;
    col = mix(col, 0.55 * col, k.thick);
    if (shiny) col += 0.8 * pow(max(dot(reflect(-Lk, n), VIEW), 0.0), 40.0);
    return vec4(min(col, 1.0) * k.c.a, k.c.a);
}

// Coverage as the piece lives: melting into a blur over its last half, softer out of focus,
// fading in, and thinner when motion-blurred.
float agedCoverage(float m, int shape, PieceFrame p, float life, float endB, float dz)
{
    if (shape == kShapePuff) {
        float grow = 1.0 + mExpand * (1.0 - life);
        m /= grow * grow;  // the same mass over a bigger area
    }
    if (shape == kShapeGlow) m += 0.18 / (1.0 + 10.0 * dot(p.l, p.l));
    float rb = length(p.lf);
    float blob = 0.85 * exp(-1.6 * rb * rb);
    m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);
    float dof = clamp(0.35 * abs(dz), 0.0, 0.6);
    m *= 1.0 - 0.35 * dof;
    m *= smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * p.blurLen);
    return m;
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

// A soft dark spot on the floor under a low piece, weaker the higher it flies.
float floorShadowOf(Projected pr, int i, vec2 P)
{
    float hgt = pr.S0.g - 0.03;
    float alive = step(0.001, texelFetch(s1Tex, ivec2(i, 0), 0).r);
    vec2 sp = vec2(P.x - pr.cp.x, 5.0 * (P.y - 0.03));
    return exp(-dot(sp, sp) / max(2.0 * pr.sz0 * pr.sz0, 1e-6)) * exp(-12.0 * max(hgt, 0.0)) * alive * 0.5;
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
    vec2 C = vec2(aspect * 0.5, 0.5);
    const int shape = kDrawnShape;
    bool shiny = shape == kShapeShard || shape == kShapeDrop || shape == kShapePixel;

    // The same for every piece, read once. Only tiles with pieces are drawn, and a read behind
    // an if in the loop would run at every piece anyway: a branch runs under a mask.
    vec3 env, floorLight;
    readLight(env, floorLight);

    Layers L = Layers(vec4(0.0), vec4(0.0), vec3(0.0), vec3(0.0), 0.0);

    // Only the pieces of this pixel's bin: a distant piece costs nothing here. In index order.
    vec4 words = useBins > 0.5 ? texelFetch(binTex, ivec2(min(floor(uv * grid), grid - 1.0)), 0)
                               : vec4(16777215.0);
    // Tested at the end: this rasteriser runs a loop's body once more under a mask to find
    // that no lane goes on, which at one visit per pixel doubles the work.
    uvec4 pending = uvec4(words);
    do {
        bool none = pending == uvec4(0u);
        int i = takeLowestPiece(pending);
        if (none) break;
        Projected pr = project(i, P, C);
        if (castsShadow(pr) && uv.y < kShadowBand) L.floorShadow = max(L.floorShadow, floorShadowOf(pr, i, P));
        if (dot(pr.dp0, pr.dp0) > pr.ext * pr.ext) continue;
        vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
        if (S1.r <= 0.0) continue;

        PieceFrame p;
        p.i = i;
        p.tile = vec2(float(i % 12), float(i / 12));
        p.vP = pr.vP;
        p.spd = pr.spd;
        Aged a = aged(pr, S1.r);
        p.age = a.age;
        p.ph = pr.S2.g;
        float endB = a.endB;
        p.sz = a.sz;
        p.dp = pr.dp0 - a.flutter;
        p.blurLen = a.blurLen;
        if (shape != kShapeDrop && shape != kShapeSpark && p.spd > 1e-4) {
            vec2 e = p.vP / p.spd;
            p.dp -= e * dot(p.dp, e) * (1.0 - 1.0 / (1.0 + p.blurLen));
        }
        if (mQuant > 0.5) {
            float q = max(p.sz, 0.004);
            p.dp = P - (floor(pr.cp / q) + 0.5) * q;
        }
        float ang = S1.b, tilt = pr.S3.b;
        if (mFlutW > 0.0) {
            ang += 0.7 * sin(mFlutW * p.age + 1.3 * p.ph);
            tilt += 0.9 * sin(0.7 * mFlutW * p.age + p.ph);
        }
        float ct = cos(tilt);
        p.fore = max(abs(ct), shape == kShapeLeaf ? 0.38 : 0.2);  // leaves glide mostly face-on
        float ca = cos(ang), sa = sin(ang);
        p.l = vec2(ca * p.dp.x + sa * p.dp.y, -sa * p.dp.x + ca * p.dp.y) / p.sz;
        p.lf = vec2(p.l.x / p.fore, p.l.y);
        p.tuv = clamp(0.5 * p.lf + 0.5, 0.02, 0.98);

        if (shape == kShapePixel && pixelBlinksOff(i)) continue;
        Look k = shapeLook(shape, p, env);
        vec4 c = k.c;
        if (k.emissive < 0.5 && shape != kShapeDrop) {
            vec3 n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
            float backside = ct < 0.0 ? 0.62 : 1.0;
            c = lit(k, n, abs(dot(n, Lk)), backside, shiny, pr.S0.g, env, floorLight);
        }
        c.rgb *= 0.72 + 0.56 * fract(3.17 * p.ph);
        float dz = pr.S3.r;
        if (dz > 0.0) c.rgb *= 1.0 - clamp(0.18 * dz, 0.0, 0.45);  // far pieces are hazier
        float m = agedCoverage(k.m, shape, p, S1.r, endB, dz);
        if (m <= 0.001) continue;
        addPiece(L, c, m, k.emissive, dz < -0.05);  // flying at the camera, it passes in front of the body
    } while (pending != uvec4(0u));
    fragColor = composite(L, f);
}
)GLSL";

// One instance per tile of kTileSide x kTileSide pixels. A tile is drawn when any bin it
// overlaps (up to its edges) lists a piece; every pixel then reads its own bin.
const char* const kTileVertexBody = R"GLSL(
layout(location = 1) in vec2 vUV;  // the corner of the tile, 0 or 1 on each axis
uniform sampler2D binTex;
uniform float useBins;
uniform vec2 grid;
uniform vec2 viewSize;  // the viewport in pixels
out vec2 uv;
void main()
{
    ivec2 tile = tilePlace(gl_InstanceID, kTileSide, viewSize);
    ivec2 first = ivec2(floor(tileCornerUV(tile, kTileSide, viewSize, vec2(0.0)) * grid));
    ivec2 last = ivec2(min(floor(tileCornerUV(tile, kTileSide, viewSize, vec2(1.0)) * grid), grid - 1.0));
    bool drawn = useBins < 0.5;
    for (int y = first.y; y <= last.y; ++y)
        for (int x = first.x; x <= last.x; ++x) drawn = drawn || texelFetch(binTex, ivec2(x, y), 0) != vec4(0.0);
    uv = tileCornerUV(tile, kTileSide, viewSize, vUV);
    gl_Position = tilePosition(uv, drawn);
}
)GLSL";

std::string TileVertexText() {
  return "#version 410 core\nconst float kTileSide = " + std::to_string(DebrisDrawPass::kTileSide) + ".0;\n" +
         ffglex::kTilePlacementGlsl + kTileVertexBody;
}
}  // namespace

bool DebrisDrawPass::ShapeProgram::Compile(DebrisShape shape) {
  const std::string draw = DebrisFragment(DebrisProjectionText()) + DebrisShapeGlsl() +
                           "const int kDrawnShape = " + std::to_string(int(shape)) + ";\n" + kDrawBody;
  if (!program.Compile(draw.c_str(), {"fxTex", "atlasTex", "s0Tex", "s1Tex", "s2Tex", "s3Tex", "binTex"},
                       TileVertexText().c_str()))
    return false;
  values = FindLocations(program, DrawingUniforms(kMaterials[0]).floats);
  lastDt = program.Uniform("lastDt");
  aspect = program.Uniform("aspect");
  ptime = program.Uniform("ptime");
  grid = program.Uniform("grid");
  useBins = program.Uniform("useBins");
  viewSize = program.Uniform("viewSize");
  return true;
}

bool DebrisDrawPass::Compile() {
  bool ok = bins_.Compile() && copy_.Compile(kCopyFragment, {"src"});
  for (int shape = 0; ok && shape < kShapeCount; ++shape) ok = pieces_[shape].Compile(DebrisShape(shape));
  if (!ok) Release();
  return ok;
}

bool DebrisDrawPass::IsReady() const {
  for (const ShapeProgram& shape : pieces_)
    if (!shape.program.IsReady()) return false;
  return copy_.IsReady() && bins_.IsReady();
}

void DebrisDrawPass::Release() {
  for (ShapeProgram& shape : pieces_) shape.program.Release();
  copy_.Release();
  bins_.Release();
}

void DebrisDrawPass::Run(const DebrisDrawInputs& in, GLuint framebuffer, const GLint viewport[4],
                         const ffglex::FFGLScreenQuad& quad) {
  const GLuint bins = bins_.Run(in.state, in.values, in.lastDt, in.aspect, viewport[2], viewport[3], quad);
  const ffglex::ScopedScissorTest hostScissor(ffglex::HostScissorTest());  // the final picture, drawn with the host's state
  // With bins, the tiles of empty bins keep the effect output drawn first; without, every tile is drawn.
  if (bins) CopyEffectOutput(in, framebuffer, viewport, quad);
  const GLsizei columns = (viewport[2] + kTileSide - 1) / kTileSide, rows = (viewport[3] + kTileSide - 1) / kTileSide;
  const ShapeProgram& pieces = pieces_[DrawnShape(in.values.mShape)];
  pieces.program.DrawInstancesInto(
      framebuffer, viewport, quad, columns * rows,
      [&] {
        SetValues(pieces.values, in.values.floats);
        SetUniform(pieces.lastDt, in.lastDt);
        SetUniform(pieces.aspect, in.aspect);
        SetUniform(pieces.ptime, in.ptime);
        SetUniform(pieces.grid, DebrisBinPass::Grid(viewport[2], viewport[3]));
        SetUniform(pieces.viewSize, UniformVec2{float(viewport[2]), float(viewport[3])});
        SetUniform(pieces.useBins, bins ? 1.f : 0.f);
      },
      in.fx, in.atlas, in.state.s[0], in.state.s[1], in.state.s[2], in.state.s[3], bins);
}

bool DebrisDrawPass::Blittable(const DebrisDrawInputs& in, const GLint viewport[4]) {
  if (!in.fxTarget || in.fxTarget->Width() != viewport[2] || in.fxTarget->Height() != viewport[3]) return false;
  GLint samples = 0;  // a blit cannot write into a multisampled framebuffer
  glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
  return samples == 0;
}

void DebrisDrawPass::CopyEffectOutput(const DebrisDrawInputs& in, GLuint framebuffer, const GLint viewport[4],
                                      const ffglex::FFGLScreenQuad& quad) {
  {
    const ffglex::ScopedFBOBinding target(framebuffer);
    if (Blittable(in, viewport)) {
      // The same values as the copy program at the same size (a texel centre samples that texel), far cheaper.
      const ffglex::ScopedReadFramebufferBinding source(in.fxTarget->GetGLID());
      glBlitFramebuffer(0, 0, viewport[2], viewport[3], viewport[0], viewport[1], viewport[0] + viewport[2],
                        viewport[1] + viewport[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
      return;
    }
  }
  copy_.DrawInto(framebuffer, viewport, quad, [] {}, in.fx);
}

}  // namespace kiv
