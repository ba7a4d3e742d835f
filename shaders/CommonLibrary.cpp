/*
 * Assembles at compile time the GLSL library shared by every effect. Nine pieces are joined in
 * order: framework uniforms with clamped reads, the mask rule, coordinate helpers, hashes and
 * noises, colour and premultiplied output, body-field reads, the relief's reach, the relief and
 * Studio 3D shading, and the overlay blend. Thresholds and weights spelled in more than one
 * program come from GlslSnippets, so the GLSL and C++ see the same literal. The reach piece is
 * also exposed alone as kReliefReach.
 */
#include "shaders/CommonLibrary.h"

#include "shaders/GlslSnippets.h"

namespace kiv {

namespace {
// Order matters: GLSL needs every function declared before its first use. Each piece begins
// with a line break and ends with one.

// The framework's uniforms, PI and TAU, and clamped reads of the input and the fields.
constexpr auto kInputs = JoinGlsl(R"GLSL(
// ---- KivFX common ----
uniform vec2 maxUV;
uniform sampler2D maskField;
uniform vec2 fieldTexel;
uniform float beatClock;
uniform sampler2D motionField;
uniform sampler2D physField;

#define PI 3.14159265359
#define TAU 6.28318530718

vec4 motionAt(vec2 p) { return texture(motionField, clamp(p, vec2(0.0), vec2(1.0))); }
vec2 bodyVel(vec2 p) { return texture(physField, clamp(p, vec2(0.0), vec2(1.0))).rg; }
vec2 inertiaD(vec2 p) { return texture(physField, clamp(p, vec2(0.0), vec2(1.0))).ba; }
vec4 srcPM(vec2 p) { return texture(inputTexture, clamp(p, vec2(0.0), vec2(1.0)) * maxUV); }
vec3 srcRGB(vec2 p)
{
    vec4 c = srcPM(p);
    return )GLSL", StraightColourOf("c"), R"GLSL(;
}
)GLSL");

// The mask rule, as the mask pass applies it, for one texel; field() reads the smoothed mask field.
constexpr auto kMask = JoinGlsl(R"GLSL(
// Declared ahead of the colour helpers because maskAt keys on it.
float luma(vec3 c) { return dot(c, )GLSL", kLumaWeights, R"GLSL(); }

float maskAt(vec2 p)
{
    vec4 c = srcPM(p);
    if (Scope < 0.5) return 1.0;
    int m = int(Mask_Source + 0.5);
    if (m == 1) {
        vec3 straight = )GLSL", StraightColourOf("c"), R"GLSL(;
        return smoothstep(Luma_Key - )GLSL", kLumaKeySoftness, ", Luma_Key + ", kLumaKeySoftness,
                                   R"GLSL(, luma(straight)) * step()GLSL", kEmptyAlphaGlsl, R"GLSL(, c.a);
    }
    return c.a;
}

vec4 field(vec2 p) { return texture(maskField, clamp(p, vec2(0.0), vec2(1.0))); }
)GLSL");

// uv (0..1 both ways) and P space (height 1, width = aspect).
constexpr char kCoordinates[] = R"GLSL(
float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
float PX() { return 1.0 / max(resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }
mat2 rot2(float a)
{
    float c = cos(a), s = sin(a);
    return mat2(c, s, -s, c);
}
)GLSL";

// Hashes, value and simplex noise, and their fractal sums.
constexpr auto kNoise = JoinGlsl(R"GLSL(
float hash11(float p)
{
    p = fract(p * )GLSL", kHashScaleGlsl, R"GLSL();
    p *= p + )GLSL", kHashOffsetGlsl, R"GLSL(;
    p *= p + p;
    return fract(p);
}
// The hashes' dot product written out, precise: dot() may round as the driver likes (llvmpipe's
// differs from the written sum in about one case of five), and a hash turns a last-bit
// difference into another value.
float hashDot(vec3 q, vec3 w)
{
    precise float d = q.x * w.x + q.y * w.y + q.z * w.z;
    return d;
}
float hash21(vec2 p)
{
    vec3 q = fract(vec3(p.xyx) * )GLSL", kHashScaleGlsl, R"GLSL();
    q += hashDot(q, q.yzx + )GLSL", kHashOffsetGlsl, R"GLSL();
    return fract((q.x + q.y) * q.z);
}
vec2 hash22(vec2 p)
{
    vec3 q = fract(vec3(p.xyx) * vec3()GLSL", kHashScaleGlsl, R"GLSL(, 0.1030, 0.0973));
    q += hashDot(q, q.yzx + )GLSL", kHashOffsetGlsl, R"GLSL();
    return fract(vec2((q.x + q.y) * q.z, (q.x + q.z) * q.y));
}
vec3 hash32(vec2 p)
{
    vec3 q = fract(vec3(p.xyx) * vec3()GLSL", kHashScaleGlsl, R"GLSL(, 0.1030, 0.0973));
    q += hashDot(q, q.yxz + )GLSL", kHashOffsetGlsl, R"GLSL();
    return fract(vec3((q.x + q.y) * q.z, (q.x + q.z) * q.y, (q.y + q.z) * q.x));
}

float vnoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

vec3 _m289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _m289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _perm(vec4 x) { return _m289(((x * 34.0) + 1.0) * x); }
vec4 _tis(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

// 3D simplex noise after Ashima Arts' webgl-noise.
float snoise(vec3 v)
{
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);

    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);

    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g.xyz, l.zxy);
    vec3 i2 = max(g.xyz, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;

    i = _m289(i);
    vec4 p = _perm(_perm(_perm(i.z + vec4(0.0, i1.z, i2.z, 1.0))
                         + i.y + vec4(0.0, i1.y, i2.y, 1.0))
                   + i.x + vec4(0.0, i1.x, i2.x, 1.0));

    float n_ = 0.142857142857;
    vec3 ns = n_ * D.wyz - D.xzx;
    vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
    vec4 x_ = floor(j * ns.z);
    vec4 y_ = floor(j - 7.0 * x_);
    vec4 x = x_ * ns.x + ns.yyyy;
    vec4 y = y_ * ns.x + ns.yyyy;
    vec4 h = 1.0 - abs(x) - abs(y);

    vec4 b0 = vec4(x.xy, y.xy);
    vec4 b1 = vec4(x.zw, y.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));
    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
    vec3 g0 = vec3(a0.xy, h.x);
    vec3 g1 = vec3(a0.zw, h.y);
    vec3 g2 = vec3(a1.xy, h.z);
    vec3 g3 = vec3(a1.zw, h.w);

    vec4 norm = _tis(vec4(dot(g0, g0), dot(g1, g1), dot(g2, g2), dot(g3, g3)));
    g0 *= norm.x;
    g1 *= norm.y;
    g2 *= norm.z;
    g3 *= norm.w;

    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(g0, x0), dot(g1, x1), dot(g2, x2), dot(g3, x3)));
}

// Amplitudes 0.5 .. 1/32 sum to 0.96875, so the result stays below 1.
float fbm2(vec2 p)
{
    float s = 0.0, a = 0.5;
    for (int o = 0; o < 5; ++o) {
        s += a * vnoise(p);
        p = rot2(0.5) * p * 2.03 + 11.7;
        a *= 0.5;
    }
    return s / 0.96875;
}
float fbm3(vec3 p)
{
    float s = 0.0, a = 0.5;
    for (int o = 0; o < 4; ++o) {
        s += a * snoise(p);
        p = p * 2.02 + vec3(5.1, 1.7, 9.3);
        a *= 0.5;
    }
    return 0.5 + 0.5 * s / 0.9375;
}
)GLSL");

// Colour ramps and premultiplied output.
constexpr char kColour[] = R"GLSL(
vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d)
{
    t = clamp(t, 0.0, 1.0) * 3.0;
    if (t < 1.0) return mix(a, b, t);
    if (t < 2.0) return mix(b, c, t - 1.0);
    return mix(c, d, t - 2.0);
}
vec3 hex(int h) { return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0; }

vec4 outPM(vec3 c, float a)
{
    a = clamp(a, 0.0, 1.0);
    return vec4(clamp(c, 0.0, 1.0) * a, a);
}
// Last guard of an effect: hosts blend premultiplied, so rgb above alpha would glow.
vec4 safePM(vec4 c)
{
    if (any(isnan(c)) || any(isinf(c))) return vec4(0.0);
    c = clamp(c, 0.0, 1.0);
    return vec4(min(c.rgb, vec3(c.a)), c.a);
}
vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }
)GLSL";

// Body velocity and inertia in P space, and the mask field's slope.
constexpr auto kBodyFields = JoinGlsl(R"GLSL(
vec2 bodyVelP(vec2 p)
{
    vec2 v = bodyVel(p) * )GLSL", kBodyVelocityGain, R"GLSL(;
    return vec2(v.x * ASPECT(), v.y);
}
vec2 inertiaP(vec2 p)
{
    vec2 d = inertiaD(p);
    return vec2(d.x * ASPECT(), d.y) * Inertia;
}

// Blurred channels rise towards the inside of the person, so their gradient points inwards.
vec2 fieldGrad(vec2 p, int ch)
{
    vec2 e = fieldTexel * 1.5;
    return vec2(field(p + vec2(e.x, 0.0))[ch] - field(p - vec2(e.x, 0.0))[ch],
                field(p + vec2(0.0, e.y))[ch] - field(p - vec2(0.0, e.y))[ch]) / (2.0 * e);
}
)GLSL");

// Where the relief's field reads reach, and where a rim tube can show: it follows the blurred
// mask's level cb, hw wide, and its lumps shift it by up to 0.6 |lumpy| (the fractal noise
// stays within [0, 1]).
constexpr auto kReliefReachText = JoinGlsl(R"GLSL(
const float kReliefSlopeStep = 2.0;
const vec2 kStudioShadowFar = vec2(-0.02, 0.032);
const vec2 kStudioShadowNear = vec2(-0.004, 0.006);
float _tubeHalfWidth(float width) { return 0.05 + 0.14 * width; }
float _tubeLevel(float inset) { return 0.5 + 0.2 * inset; }
bool tubeMayShow(float b, float width, float inset, float lumpy)
{
    return width > 0.001 && 1.0 - abs(b - _tubeLevel(inset)) / _tubeHalfWidth(width) + 0.6 * abs(lumpy) > 0.0;
}
const float kStudioTubeInset = 0.35;
const float kStudioTubeLumps = 0.55;
bool studioTubeMayShow(float b, float studio3D)
{
    return tubeMayShow(b, studio3D * )GLSL", kStudioTubeWidthGlsl, R"GLSL(, kStudioTubeInset, kStudioTubeLumps);
}
)GLSL");

// Relief shading of the body, the tube rim and the Studio 3D look.
constexpr auto kStudio3D = JoinGlsl(R"GLSL(
// Field slopes for the relief normals, plain differences over +-2 texels: gB of body depth
// (0.65 b + 0.35 g), gL of luma inside the mask (r >= 0.2), gM of the silhouette; F = field(uv).
// A program built with FX_FIELD_SLOPES 0 draws only where the field is constant over every
// read here and in the drop shadow (the main pass's flat tiles): there they are all F.
#ifndef FX_FIELD_SLOPES
#define FX_FIELD_SLOPES 1
#endif
void _bodySlopes(vec2 uv, out vec4 F, out vec2 gB, out vec2 gL, out vec2 gM)
{
    F = field(uv);
#if !FX_FIELD_SLOPES
    gB = vec2(0.0);
    gL = vec2(0.0);
    gM = vec2(0.0);
#else
    vec2 e = fieldTexel * kReliefSlopeStep;
    vec4 Fx1 = field(uv + vec2(e.x, 0.0));
    vec4 Fx0 = field(uv - vec2(e.x, 0.0));
    vec4 Fy1 = field(uv + vec2(0.0, e.y));
    vec4 Fy0 = field(uv - vec2(0.0, e.y));
    gB = vec2((0.65 * Fx1.b + 0.35 * Fx1.g) - (0.65 * Fx0.b + 0.35 * Fx0.g),
              (0.65 * Fy1.b + 0.35 * Fy1.g) - (0.65 * Fy0.b + 0.35 * Fy0.g));
    gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * step(0.2, F.r);
    gM = vec2(Fx1.r - Fx0.r, Fy1.r - Fy0.r);
#endif
}

// Lighting is normalised against a flat normal, so an unkeyed or full-frame picture keeps its colour.
vec3 vol3D(vec3 col, vec2 uv, float amt)
{
    if (amt <= 0.001) return col;
    vec4 F;
    vec2 gB, gL, gM;
    _bodySlopes(uv, F, gB, gL, gM);

    vec3 N = normalize(vec3(-(7.0 * gB + 1.2 * gM + 1.8 * gL), 1.0));
    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
    float flatD = 0.3 + Ld.z;
    float flatS = pow(H.z, 40.0);

    float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    float ao = F.b > 0.98 ? 1.0 : 0.55 + 0.45 * smoothstep(0.0, 0.6, F.b);

    vec3 lit = col * dif * ao + (0.6 * col + 0.4) * rim * 0.7 + spc * 0.55;
    return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + 0.5 * F.g));
}
vec4 vol3DPM(vec4 pm, vec2 uv, float amt)
{
    vec3 straight = )GLSL", StraightColourOf("pm"), R"GLSL(;
    return vec4(vol3D(straight, uv, amt) * pm.a, pm.a);
}

// Divides by resolution.y unguarded: the output height is never 0 while drawing.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset, float lumpy)
{
    if (width <= 0.001) return vec4(0.0);
    float hw = _tubeHalfWidth(width);
    float cb = _tubeLevel(inset);
    vec2 pp = uv * vec2(resolution.x / resolution.y, 1.0);
    float nz = (fbm2(7.0 * pp + vec2(0.0, 0.1 * time)) - 0.5) * lumpy * 1.2;

    float b = field(uv).b;
    float w = 1.0 - abs(b - cb) / hw + nz;
    if (w <= 0.0) return vec4(0.0);

    vec2 e = fieldTexel * 1.5;
    float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
    float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);
    float prof = sqrt(clamp(w, 0.0, 1.0));
    vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + 0.6 * vec2(nz, nz), 1.0));

    vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
    float df = max(dot(N, Ld), 0.0);
    float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
    float fr = pow(1.0 - N.z, 2.0);
    vec3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;

    float al = smoothstep(0.0, 0.15, w);
    return vec4(col * al, al);
}

// The Studio 3D look in three parts: the lit relief, the rim tube over it, a drop shadow under
// both. F = field(uv) from the relief, for the others.
vec4 _studioRelief(vec4 fx, vec2 uv, float relief, out vec4 F)
{
    vec2 gB, gL, gM;  // gM unused: the studio relief ignores the silhouette slope
    _bodySlopes(uv, F, gB, gL, gM);
    vec3 N = normalize(vec3(-(7.5 * gB + 2.2 * gL) * relief, 1.0));

    vec3 c = )GLSL", StraightColourOf("fx"), R"GLSL(;
    float cm = max(c.r, max(c.g, c.b));
    vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0);

    // The key light swings with the body, so highlights slide as on a turning object.
    vec2 bv = bodyVel(uv) * )GLSL", kBodyVelocityGain, R"GLSL(;
    vec3 V = vec3(0.0, 0.0, 1.0);
    vec3 Lk = normalize(vec3(-0.45 - 0.5 * bv.x, 0.62 - 0.5 * bv.y, 0.62));
    vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
    vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));

    float dk = max(dot(N, Lk), 0.0);
    float df = max(dot(N, Lf), 0.0);
    float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    float fres = pow(1.0 - max(N.z, 0.0), 2.5);
    vec3 Hk = normalize(Lk + V);
    // The highlight's powers 14 and 110 = 64 + 32 + 14 by squaring: a dozen products where two
    // pow calls cost a logarithm and an exponential each.
    float h = max(dot(N, Hk), 0.0);
    float h2 = h * h, h4 = h2 * h2, h8 = h4 * h4, h32 = (h8 * h8) * (h8 * h8);
    float broad = h8 * h4 * h2;
    float coat = h32 * h32 * h32 * broad;
    float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, F.b));

    vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * df * 0.28 + 0.4) * ao
             + vec3(1.0, 0.97, 0.92) * (0.95 * coat + 0.18 * broad)
             + mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;
    lit = 1.0 - exp(-1.7 * lit);
    lit = mix(vec3(luma(lit)), lit, 1.18);
    return vec4(mix(c, lit, clamp(1.1 * relief, 0.0, 1.0)) * fx.a, fx.a);
}
vec4 _studioTube(vec4 fx, vec2 uv, float edge, float b)
{
    vec4 rim = vec4(0.0);
    if (tubeMayShow(b, edge, kStudioTubeInset, kStudioTubeLumps)) {
        // Thin effect colour near the outline borrows its tint from the picture just inside.
        vec3 c = )GLSL", StraightColourOf("fx"), R"GLSL(;
        vec2 g = fieldGrad(uv, 2);
        vec2 inw = length(g) > 1e-3 ? normalize(g) * 0.015 : vec2(0.0);
        vec4 s4 = srcPM(uv + inw);
        vec3 tint = fx.a > 0.25 ? c : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));
        rim = rimTube3(uv, edge, 0.3 * tint, 1.15 * tint + 0.05, vec3(1.0), 0.9, kStudioTubeInset, kStudioTubeLumps);
    }
    return rim;
}
vec4 _studioShadow(vec4 res, vec2 uv, float shadow)
{
#if FX_FIELD_SLOPES
    float far = field(uv + kStudioShadowFar).b, near = field(uv + kStudioShadowNear).b;
#else
    float far = field(uv).b, near = far;
#endif
    float sh = 0.55 * smoothstep(0.05, 0.55, far) + 0.35 * smoothstep(0.3, 0.6, near);
    return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
}

vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow)
{
    vec4 F;
    vec4 r = _studioRelief(fx, uv, relief, F);
    return _studioShadow(over(_studioTube(fx, uv, edge, F.b), r), uv, shadow);
}
// make3DPM where studioTubeMayShow(field(uv).b, edge) is false, as the main pass's tiles without
// the tube know: the same result without the tube's code.
vec4 make3DPMNoTube(vec4 fx, vec2 uv, float relief, float shadow)
{
    vec4 F;
    return _studioShadow(_studioRelief(fx, uv, relief, F), uv, shadow);
}
)GLSL");

// A premultiplied overlay over a straight colour and its alpha (an empty result keeps its
// colour), then the marker that ends the library.
constexpr auto kHud = JoinGlsl(R"GLSL(
void hudOver(inout vec3 col, inout float alpha, vec4 hud)
{
    float na = hud.a + alpha * (1.0 - hud.a);
    if (na > )GLSL", kEmptyAlphaGlsl, R"GLSL() col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
    alpha = na;
}
// ---- end common ----
)GLSL");

// The order follows GLSL's declare-before-use rule. kMask reads srcPM from kInputs. kBodyFields
// needs ASPECT and field. kStudio3D calls fbm2, over, luma, fieldGrad and tubeMayShow from the
// pieces before it. Moving kReliefReachText after kStudio3D, for example, would leave tubeMayShow
// undeclared at its first use. Since each piece starts and ends with a line break, they join
// without separators. The result's size is the parts' sizes summed, minus one terminator per part,
// plus one.
constexpr auto kCommonLibraryText =
    JoinGlsl(kInputs, kMask, kCoordinates, kNoise, kColour, kBodyFields, kReliefReachText, kStudio3D, kHud);
}  // namespace

// The pointer refers to a constexpr object with static storage and a zero-filled final element, so
// it is a terminated string that is valid before any constructor runs and for the whole program.
const char* const kCommonLibrary = kCommonLibraryText.c_str();
// The reach piece declares only its own constants and functions, so it can stand alone. Worked
// through for Studio_3D = 1: width 0.6 gives a half width of 0.05 + 0.14 * 0.6 = 0.134 and a level
// of 0.5 + 0.2 * 0.35 = 0.57. The lumps add 0.6 * 0.55 = 0.33, so the tube may show where |b -
// 0.57| < 1.33 * 0.134, that is b between about 0.392 and 0.748.
const char* const kReliefReach = kReliefReachText.c_str();

}  // namespace kiv
