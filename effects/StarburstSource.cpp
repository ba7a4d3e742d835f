/*
 * Builds the starburst fragment shader as one string at compile time. The string holds general
 * helpers, the blob uniforms, and a main that darkens the source by Dim and adds burst light. Each
 * pixel first scans which blob discs and which of the 3 x 3 ambient cells around it reach it, and
 * records them as bits of one int. It then evaluates burst() only for those bits and keeps the
 * brightest result. The CPU fills the blob discs once per frame. Ambient cells come from a hash of
 * the cell id and change every two seconds. finish() applies Volume_3D and Mix to the result.
 */
#include "effects/StarburstSource.h"

#include "blobs/BlobTypes.h"
#include "shaders/GlslSnippets.h"
#include "shaders/MainSwitches.h"

namespace kiv {

namespace {
// The burst scan marks what reaches a pixel in one int: bit i for blob i, then one bit per cell
// of the 3 x 3 ambient neighbourhood; the sign bit stays clear.
constexpr int kAmbientCellBits = 9;
// The highest bit used is kMaxBlobCount + 8. Keeping the total at 31 or less keeps 1 << bit out of
// the sign bit, so the loop's reached != 0 test and findLSB work on a non-negative mask. For
// instance, 16 blobs plus 9 cells would use bits 0..24.
static_assert(kMaxBlobCount + kAmbientCellBits <= 31, "the burst scan's bits do not fit one int");

// An ambient cell's bit is MAXB + 3(oy+1) + ox + 1, and main decodes it with %3 and /3. For
// example, offset (1, -1) gives MAXB + 2, and 2 % 3 - 1 = 1 and 2 / 3 - 1 = -1 recover it. Each
// pass clears the lowest set bit with reached &= reached - 1, so the loop runs once per burst. A
// cell's disc centre lies 0.2..0.8 of cs into its cell, and its radius is at most Radius, which is
// cs / 2.2, about 0.45 cs. A disc therefore never reaches past the neighbouring cells. A cell
// bursts only when h.z <= 0.35 * Extra, which is 0.175 at Extra 0.5.
constexpr auto kStarburstText = JoinGlsl(R"GLSL(
// ---- QORV helpers ----
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = )GLSL", StraightColourOf("s4"), R"GLSL(; float L = luma(s);

vec3 S(vec2 p) { return srcRGB(p); }
float LU(vec2 p) { return luma(srcRGB(p)); }
float tick(float r) { return floor(time * r); }
float grain(float amt) { return (hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0) - 0.5) * amt; }

vec3 rgb2hsv(vec3 c)
{
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}
vec3 hsv2rgb(vec3 c)
{
    vec3 p = abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}
vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }
float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

float edgeMag(vec2 uv, float r)
{
    vec2 o = r / resolution;
    float tl = LU(uv + vec2(-o.x, o.y)), tc = LU(uv + vec2(0.0, o.y)), tr = LU(uv + vec2(o.x, o.y));
    float ml = LU(uv + vec2(-o.x, 0.0)), mr = LU(uv + vec2(o.x, 0.0));
    float bl = LU(uv + vec2(-o.x, -o.y)), bc = LU(uv + vec2(0.0, -o.y)), br = LU(uv + vec2(o.x, -o.y));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
    return length(vec2(gx, gy));
}

vec3 blurR(vec2 uv, float r)
{
    vec3 sum = 2.0 * S(uv);
    float weight = 2.0;
    for (int i = 0; i < 8; ++i) {
        float angle = float(i) * 0.785398 + 0.39;
        vec2 d = vec2(cos(angle), sin(angle)) / resolution;
        sum += S(uv + d * r) + 1.5 * S(uv + 0.5 * d * r);
        weight += 2.5;
    }
    return sum / weight;
}

vec2 vor(vec2 q)
{
    vec2 c0 = floor(q);
    float d1 = 9.0, d2 = 9.0;
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            vec2 id = c0 + vec2(float(ox), float(oy));
            float d = length(q - id - hash22(id));
            if (d < d1) {
                d2 = d1;
                d1 = d;
            } else if (d < d2) {
                d2 = d;
            }
        }
    }
    return vec2(d1, d2);
}

vec4 finish(vec3 col, float alpha, vec2 uv)
{
    vec4 o = srcPM(uv);
    vec3 orig = )GLSL", StraightColourOf("o"), R"GLSL(;
    // vol3D returns its colour unchanged at an amount <= 0.001. Compiled out while Volume_3D is
    // off: switched-off code still costs (README: What llvmpipe charges for).
    vec3 lit = clamp(col, 0.0, 1.0);
#if )GLSL", kVolumeDefine, R"GLSL(
    for (int once = )GLSL", kVolumeRunsGlsl, R"GLSL( ? 1 : 0; once > 0; --once) lit = vol3D(lit, uv, Volume_3D);
#endif
    vec3 c = mix(orig, clamp(lit, 0.0, 1.0), Mix);
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * aa, aa));
}
// ---- end QORV helpers ----

// ---- blob inputs ----
#define MAXB )GLSL", kMaxBlobCountGlsl, R"GLSL(
uniform vec4 blobDisc[MAXB];  // burst centre in uv, radius in P: made once per frame on the CPU
uniform vec4 blobInfo[MAXB];
uniform int blobCount;

// ---- starburst ----
// Intensity of one burst at offset d (P space) from its centre: three layers of spikes, each
// spike with its own length, plus a bright core.
float burst(vec2 d, float R, float n, float seed)
{
    float r = length(d);
    if (r > R) return 0.0;
    float an = atan(d.y, d.x) / TAU;
    float acc = 0.0;
    for (int l = 0; l < 3; ++l) {
        float layer = float(l);
        float nn = n * (1.0 + 0.37 * layer);
        float k = an * nn + 3.1 * seed + 0.4 * vnoise(vec2(30.0 * r, layer + seed));
        float sp = exp(-abs(fract(k) - 0.5) * (30.0 + 40.0 * r / R));
        float len = R * (0.45 + 0.55 * vnoise(vec2(1.7 * floor(k), seed + layer)));
        acc = max(acc, sp * (1.0 - smoothstep(0.6 * len, len, r)));
    }
    return acc + 0.8 * exp(-r / (0.06 * R));
}

// A burst reaches only the pixels of its disc; burst() is 0 outside it.
bool reaches(vec2 d, float R) { return !(length(d) > R); }

// A blob keeps its spike pattern for as long as its id lives.
void blobBurstDisc(int i, out vec2 c, out float R)
{
    c = toP(blobDisc[i].xy);
    R = blobDisc[i].z;
}

// Ambient bursts: sparse per cell, re-seeded every two seconds; cells of size cs in P.
vec3 cellHash(vec2 id) { return hash32(id + 0.13 * floor(time * 0.5)); }
void cellDisc(vec2 id, vec3 h, float cs, out vec2 c, out float R)
{
    c = (id + 0.2 + 0.6 * h.xy) * cs;
    R = Radius * (0.5 + 0.5 * h.x);
}

void main()
{
    SETUP
    vec3 col = s * (1.0 - Dim);

    // A cheap scan marks the bursts that reach this pixel, then one loop draws only those: a
    // group of pixels pays for every burst any of them draws (README: What llvmpipe charges for).
    // Bit i < MAXB: blob i; bit MAXB + 3 (oy + 1) + ox + 1: the ambient cell at offset (ox, oy).
    int reached = 0;
    for (int i = 0; i < min(blobCount, MAXB); ++i) {
        vec2 c;
        float R;
        blobBurstDisc(i, c, R);
        if (reaches(P - c, R)) reached |= 1 << i;
    }

    // The 3 x 3 search draws bursts that straddle a cell border whole.
    // "Extra" at 0 or not finite draws none: a cell whose hash is exactly 0 must not burst.
    bool ambient = Extra > 0.0 && !isnan(Extra) && !isinf(Extra);
    float cs = Radius * 2.2;
    vec2 cid = floor(P / cs);
    for (int oy = -1; ambient && oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            vec2 id = cid + vec2(float(ox), float(oy));
            vec3 h = cellHash(id);
            if (h.z > 0.35 * Extra) continue;
            vec2 c;
            float R;
            cellDisc(id, h, cs, c, R);
            if (reaches(P - c, R)) reached |= 1 << (MAXB + 3 * (oy + 1) + ox + 1);
        }
    }

    // burst() written once: every instance of it costs each group that runs the loop.
    float I = 0.0;
    while (reached != 0) {
        int k = findLSB(reached);
        reached &= reached - 1;
        vec2 c;
        float R, spikes, seed, gain, pulse;
        if (k < MAXB) {
            blobBurstDisc(k, c, R);
            spikes = Spikes;
            seed = blobInfo[k].y;
            gain = blobInfo[k].x;
            pulse = 1.0;
        } else {
            vec2 id = cid + vec2(float((k - MAXB) % 3 - 1), float((k - MAXB) / 3 - 1));
            vec3 h = cellHash(id);
            cellDisc(id, h, cs, c, R);
            spikes = 0.8 * Spikes;
            seed = 10.0 * h.y;
            gain = smoothstep(0.1, 0.5, field(toUV(c)).a + 0.2);
            pulse = 0.6 + 0.4 * sin(2.0 * time + 20.0 * h.x);
        }
        I = max(I, burst(P - c, R, spikes, seed) * gain * pulse);
    }

    vec3 fc = mix(hueRGB(Hue, 0.75), vec3(1.0), smoothstep(0.5, 1.0, I)) + 0.2 * hueRGB(Hue + 0.12, 0.6);
    col += 1.2 * fc * I;
    // Bursts also cover transparent parts of the input.
    fragColor = finish(col, max(a, clamp(I, 0.0, 1.0)), uv);
}
)GLSL");
}  // namespace

// kStarburstText is a namespace-scope constexpr object, so the pointer stays valid for the whole
// run of the program.
const char* const kStarburstSource = kStarburstText.c_str();

}  // namespace kiv
