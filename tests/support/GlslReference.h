/*
 * Mirrors GLSL float math on the CPU so that tests can compare shader output with expected values.
 * Small helpers copy GLSL's fract, mix and smoothstep; the hashes build on HashSeed, VNoise and
 * SNoise build on the hashes and a permutation polynomial, and Fbm2 and Fbm3 sum octaves of them.
 * LinearField samples a float texture the way GL_LINEAR with clamp-to-edge does. BodySlopes,
 * Vol3D, FieldGrad, RimTube3 and Make3DPM light a scene from such fields, and Make3DPM composites
 * its premultiplied layers with Over. Every function is inline and keeps no state.
 */
#pragma once
// C++ versions of the common GLSL library's float math (hashes, noise, fbm, the relief and the
// Studio 3D look), written out independently of the GLSL so a test can compare the two.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kivtest::reference {

using Vec4 = std::array<float, 4>;

// Floor-based like GLSL fract, so negative inputs land in [0, 1): Fract(-0.25) is 0.75.
inline float Fract(float x) { return x - std::floor(x); }
inline float Mix(float a, float b, float t) { return a + (b - a) * t; }
// Clamps t to 0..1 and applies the cubic 3t² − 2t³; at the midpoint of a and b, t is 0.5 and the
// result is 0.5.
inline float SmoothStep(float a, float b, float x) {
  const float t = std::min(std::max((x - a) / (b - a), 0.0f), 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Result lies in [0, 1) because the last step is Fract.
inline float Hash11(float p) {
  p = Fract(p * 0.1031f);
  p *= p + 33.33f;
  p *= p + p;
  return Fract(p);
}

// The three hashes that start from fract((p.x, p.y, p.x) * k) and add one dot product to all of q.
inline std::array<float, 3> HashSeed(float x, float y, std::array<float, 3> k, std::array<int, 3> dotSwizzle) {
  std::array<float, 3> q = {Fract(x * k[0]), Fract(y * k[1]), Fract(x * k[2])};
  const float d = q[0] * (q[dotSwizzle[0]] + 33.33f) + q[1] * (q[dotSwizzle[1]] + 33.33f) +
                  q[2] * (q[dotSwizzle[2]] + 33.33f);
  for (float& c : q) c += d;
  return q;
}
// Hash21 scales all three seeds alike, while Hash22 and Hash32 share the second set.
inline constexpr std::array<float, 3> kHash21Scale = {0.1031f, 0.1031f, 0.1031f};
inline constexpr std::array<float, 3> kHash2xScale = {0.1031f, 0.1030f, 0.0973f};

inline float Hash21(float x, float y) {
  const auto q = HashSeed(x, y, kHash21Scale, {1, 2, 0});
  return Fract((q[0] + q[1]) * q[2]);
}
// Hash22 and Hash32 share seed scales but differ in swizzle, so their first components do not
// match.
inline std::array<float, 2> Hash22(float x, float y) {
  const auto q = HashSeed(x, y, kHash2xScale, {1, 2, 0});
  return {Fract((q[0] + q[1]) * q[2]), Fract((q[0] + q[2]) * q[1])};
}
inline std::array<float, 3> Hash32(float x, float y) {
  const auto q = HashSeed(x, y, kHash2xScale, {1, 0, 2});
  return {Fract((q[0] + q[1]) * q[2]), Fract((q[0] + q[2]) * q[1]), Fract((q[1] + q[2]) * q[0])};
}

// Value noise: the hashes of the four surrounding integer corners are blended bilinearly with
// cubic weights. At an integer point ux and uy are 0, so the result is Hash21(ix, iy), and the
// output stays in [0, 1).
inline float VNoise(float x, float y) {
  const float ix = std::floor(x), iy = std::floor(y);
  const float fx = Fract(x), fy = Fract(y);
  const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
  return Mix(Mix(Hash21(ix, iy), Hash21(ix + 1, iy), ux), Mix(Hash21(ix, iy + 1), Hash21(ix + 1, iy + 1), ux),
             uy);
}

// Keeps x in [0, 289) by subtracting whole multiples of 289.
inline float Mod289(float x) { return x - std::floor(x * (1.0f / 289.0f)) * 289.0f; }
// The polynomial (34x + 1)·x reduced mod 289.
inline float Perm(float x) { return Mod289((x * 34.0f + 1.0f) * x); }

// The simplex noise corner by corner: the GLSL's swizzled vec4 work unrolled per corner.
inline float SNoise(float vx, float vy, float vz) {
  const float v[3] = {vx, vy, vz};
  const float third = 1.0f / 3.0f, sixth = 1.0f / 6.0f;
  // Skews by a third of the coordinate sum to find the lattice cell; unskew below maps the cell
  // back with a sixth of its index sum, and x0 is the offset from the first corner.
  const float skew = vx * third + vy * third + vz * third;
  float base[3], x0[3];
  for (int k = 0; k < 3; ++k) base[k] = std::floor(v[k] + skew);
  const float unskew = base[0] * sixth + base[1] * sixth + base[2] * sixth;
  for (int k = 0; k < 3; ++k) x0[k] = v[k] - base[k] + unskew;

  // Corner offsets: 0, i1, i2, 1 along each axis.
  float g[3], l[3], offset[4][3];
  for (int k = 0; k < 3; ++k) {
    // g marks the axes whose offset is at least the next axis's; min and max with l rotated by two
    // below give the second and third corners' unit steps.
    g[k] = x0[k] >= x0[(k + 1) % 3] ? 1.0f : 0.0f;
    l[k] = 1.0f - g[k];
  }
  for (int k = 0; k < 3; ++k) {
    offset[0][k] = 0.0f;
    offset[1][k] = std::min(g[k], l[(k + 2) % 3]);
    offset[2][k] = std::max(g[k], l[(k + 2) % 3]);
    offset[3][k] = 1.0f;
  }
  // With offset[3] at 1, corner 3 works out as x0 − 1 + 0.5, that is, x0 − 0.5.
  const float cornerShift[4] = {0.0f, sixth, third, 0.5f};

  const float n = 0.142857142857f;
  const float nsx = n * 2.0f, nsy = n * 0.5f - 1.0f, nsz = n;
  float sum = 0.0f;
  for (int c = 0; c < 4; ++c) {
    float x[3];
    for (int k = 0; k < 3; ++k) x[k] = x0[k] - offset[c][k] + cornerShift[c];
    // Hashes the corner's lattice index in z, y, x order, each step feeding the last result into
    // Perm.
    float p = Perm(Mod289(base[2]) + offset[c][2]);
    p = Perm(p + Mod289(base[1]) + offset[c][1]);
    p = Perm(p + Mod289(base[0]) + offset[c][0]);

    // nsz² is 1/49, so j is p mod 49; xi = floor(j/7) and yi = j − 7·xi split it into a 7 × 7 grid
    // of gradient positions.
    const float j = p - 49.0f * std::floor(p * nsz * nsz);
    const float xi = std::floor(j * nsz);
    const float yi = std::floor(j - 7.0f * xi);
    const float gx = xi * nsx + nsy, gy = yi * nsx + nsy;
    const float h = 1.0f - std::fabs(gx) - std::fabs(gy);
    // sh is −1 where h is not positive, which folds gx and gy for those corners, and 0 elsewhere.
    const float sh = h <= 0.0f ? -1.0f : 0.0f;
    float grad[3] = {gx + (std::floor(gx) * 2.0f + 1.0f) * sh, gy + (std::floor(gy) * 2.0f + 1.0f) * sh, h};
    const float len2 = grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2];
    // Scales each gradient by a linear function of its squared length instead of dividing by its
    // length.
    const float norm = 1.79284291400159f - 0.85373472095314f * len2;
    // A falloff of (0.6 − |x|²)⁴, so a corner farther away than √0.6 adds nothing.
    float m = std::max(0.6f - (x[0] * x[0] + x[1] * x[1] + x[2] * x[2]), 0.0f);
    m = m * m;
    sum += m * m * norm * (grad[0] * x[0] + grad[1] * x[1] + grad[2] * x[2]);
  }
  return 42.0f * sum;
}

inline float Fbm2(float x, float y) {
  // Each octave rotates the point by 0.5 radians, scales it by 2.03 and shifts it.
  const float c = std::cos(0.5f), sn = std::sin(0.5f);
  float s = 0.0f, a = 0.5f;
  for (int o = 0; o < 5; ++o) {
    s += a * VNoise(x, y);
    const float rx = c * x - sn * y, ry = sn * x + c * y;
    x = rx * 2.03f + 11.7f;
    y = ry * 2.03f + 11.7f;
    a *= 0.5f;
  }
  // The amplitudes 0.5 + 0.25 + 0.125 + 0.0625 + 0.03125 sum to 0.96875, so dividing keeps the
  // result within VNoise's [0, 1) range.
  return s / 0.96875f;
}

inline float Fbm3(float x, float y, float z) {
  float s = 0.0f, a = 0.5f;
  for (int o = 0; o < 4; ++o) {
    s += a * SNoise(x, y, z);
    x = x * 2.02f + 5.1f;
    y = y * 2.02f + 1.7f;
    z = z * 2.02f + 9.3f;
    a *= 0.5f;
  }
  // The four amplitudes sum to 0.9375; dividing by that and mapping with 0.5 + 0.5·s centres the
  // result on 0.5.
  return 0.5f + 0.5f * s / 0.9375f;
}

// ---- the relief and the Studio 3D look ----

struct V3 {
  float x, y, z;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Component-wise product, used for tinting colours.
inline V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 operator+(V3 a, float s) { return {a.x + s, a.y + s, a.z + s}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Normalize(V3 v) {
  const float l = std::sqrt(Dot(v, v));
  // A vector shorter than 1e-20 maps to +z instead of dividing by zero.
  return l > 1e-20f ? v * (1.0f / l) : V3{0, 0, 1};
}
inline V3 MixV(V3 a, V3 b, float t) { return a + (b - a) * t; }
inline float Clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
// The base is clamped to 1e-30 first, so a zero or negative base never reaches std::pow.
inline float Pow(float x, float y) { return std::pow(std::max(x, 1e-30f), y); }
inline float LumaV(V3 c) { return Dot(c, {0.299f, 0.587f, 0.114f}); }
// Premultiplied "over": with top alpha 0.25, out = top + 0.75·under in every channel, alpha
// included.
inline Vec4 Over(Vec4 top, Vec4 under) {
  Vec4 out;
  for (int ch = 0; ch < 4; ++ch) out[ch] = top[ch] + under[ch] * (1.0f - top[3]);
  return out;
}

// GL_LINEAR with clamp-to-edge over a square RGBA float texture, positions clamped to 0..1 first.
struct LinearField {
  int n;
  std::vector<float> rgba;
  Vec4 At(float u, float v) const {
    auto axis = [&](float t, int& i0, int& i1, float& f) {
      // Texel centres sit at (i + 0.5)/n. With n = 4 and u = 0.5, x is 1.5, which gives i0 = 1, i1
      // = 2 and f = 0.5. At u = 0, x is −0.5, and both indices clamp to 0, which returns the edge
      // texel.
      const float x = Clamp01(t) * n - 0.5f;
      const float base = std::floor(x);
      f = x - base;
      i0 = std::min(std::max(int(base), 0), n - 1);
      i1 = std::min(std::max(int(base) + 1, 0), n - 1);
    };
    int x0, x1, y0, y1;
    float fx, fy;
    axis(u, x0, x1, fx);
    axis(v, y0, y1, fy);
    Vec4 out;
    for (int ch = 0; ch < 4; ++ch) {
      auto t = [&](int x, int y) { return rgba[size_t(y * n + x) * 4 + ch]; };
      out[ch] = Mix(Mix(t(x0, y0), t(x1, y0), fx), Mix(t(x0, y1), t(x1, y1), fx), fy);
    }
    return out;
  }
};

// F is the centre sample; the g fields are central differences of the body blend, alpha and red,
// taken across two texels on each side and not divided by the distance.
struct Slopes {
  Vec4 F;
  float gBx, gBy, gLx, gLy, gMx, gMy;
};
inline Slopes BodySlopes(const LinearField& field, float u, float v, float texel) {
  const float e = texel * 2.0f;
  const Vec4 F = field.At(u, v), x1 = field.At(u + e, v), x0 = field.At(u - e, v), y1 = field.At(u, v + e),
             y0 = field.At(u, v - e);
  auto body = [](const Vec4& s) { return 0.65f * s[2] + 0.35f * s[1]; };
  // The alpha slopes count only where the centre's red channel is at least 0.2.
  const float keep = F[0] >= 0.2f ? 1.0f : 0.0f;
  return {F,
          body(x1) - body(x0),
          body(y1) - body(y0),
          (x1[3] - x0[3]) * keep,
          (y1[3] - y0[3]) * keep,
          x1[0] - x0[0],
          y1[0] - y0[0]};
}

inline V3 Vol3D(const LinearField& field, V3 col, float u, float v, float amt, float texel) {
  // An amount of 0.001 or less returns the colour unchanged without sampling.
  if (amt <= 0.001f) return col;
  const Slopes s = BodySlopes(field, u, v, texel);
  const V3 N = Normalize(
      {-(7.0f * s.gBx + 1.2f * s.gMx + 1.8f * s.gLx), -(7.0f * s.gBy + 1.2f * s.gMy + 1.8f * s.gLy), 1.0f});
  const V3 Ld = Normalize({-0.45f, 0.55f, 0.7f});
  const V3 H = Normalize(Ld + V3{0, 0, 1});
  // flatD and flatS are the diffuse and specular terms of a flat normal (0, 0, 1). For a flat
  // surface dif is therefore 1 and spc and rim are 0, which leaves col unchanged.
  const float flatD = 0.3f + Ld.z, flatS = Pow(H.z, 40.0f);
  const float dif = (0.3f + Clamp01(Dot(N, Ld))) / flatD;
  const float rim = Pow(1.0f - Clamp01(N.z), 1.6f);
  const float spc = std::max(Pow(Clamp01(Dot(N, H)), 40.0f) - flatS, 0.0f);
  // Full occlusion light above 0.98 in blue; below that, it ranges from 0.55 to 1 as blue rises to
  // 0.6.
  const float ao = s.F[2] > 0.98f ? 1.0f : 0.55f + 0.45f * SmoothStep(0.0f, 0.6f, s.F[2]);
  const V3 lit = col * (dif * ao) + (col * 0.6f + 0.4f) * (rim * 0.7f) + V3{1, 1, 1} * (spc * 0.55f);
  return MixV(col, lit, amt * SmoothStep(0.02f, 0.25f, s.F[0] + 0.5f * s.F[1]));
}

inline std::array<float, 2> FieldGrad(const LinearField& field, float u, float v, int ch, float texel) {
  // Central difference over 1.5 texels on each side, divided by the 3-texel span, so the result is
  // per unit of uv.
  const float e = texel * 1.5f;
  return {(field.At(u + e, v)[ch] - field.At(u - e, v)[ch]) / (2.0f * e),
          (field.At(u, v + e)[ch] - field.At(u, v - e)[ch]) / (2.0f * e)};
}

struct Scene {
  LinearField field;
  float texel, resX, resY, time;
  // Scaled by 1.6 in Make3DPM, it tilts the key light against the motion.
  std::array<float, 2> bodyVel;  // physField rg, constant
  LinearField source;            // inputTexture, premultiplied, maxUV = (1, 1)
};

// fbm is the lump noise fbm2(7 pp + (0, 0.1 time)) at this position, as the GL evaluates it.
inline Vec4 RimTube3(const Scene& sc, float u, float v, float fbm, float width, V3 c0, V3 c1, V3 hi, float gloss,
              float inset, float lumpy) {
  // Returns premultiplied colour with alpha; an edge width of 0.001 or less gives transparent.
  if (width <= 0.001f) return {0, 0, 0, 0};
  const float hw = 0.05f + 0.14f * width, cb = 0.5f + 0.2f * inset;
  const float nz = (fbm - 0.5f) * lumpy * 1.2f;
  // A band around blue = cb with half width hw. With width 1 and inset 0, hw is 0.19 and cb is
  // 0.5, so blue 0.6 gives w ≈ 0.47 before the noise term.
  const float w = 1.0f - std::fabs(sc.field.At(u, v)[2] - cb) / hw + nz;
  if (w <= 0.0f) return {0, 0, 0, 0};
  const float e = sc.texel * 1.5f;
  const float wx = std::fabs(sc.field.At(u + e, v)[2] - cb) - std::fabs(sc.field.At(u - e, v)[2] - cb);
  const float wy = std::fabs(sc.field.At(u, v + e)[2] - cb) - std::fabs(sc.field.At(u, v - e)[2] - cb);
  const float prof = std::sqrt(Clamp01(w));
  // k grows as the profile thins, and prof is floored at 0.2, so k is at most 25.
  const float k = 5.0f / std::max(prof, 0.2f);
  const V3 N = Normalize({wx / hw * k + 0.6f * nz, wy / hw * k + 0.6f * nz, 1.0f});
  const V3 Ld = Normalize({-0.4f, 0.6f, 0.7f});
  const float df = std::max(Dot(N, Ld), 0.0f);
  const V3 reflected = N * (2.0f * Dot(N, Ld)) - Ld;  // reflect(-Ld, N)
  const float sp = Pow(std::max(reflected.z, 0.0f), 20.0f + 60.0f * gloss);
  const float fr = Pow(1.0f - N.z, 2.0f);
  const V3 col = MixV(c0, c1, df) * (0.45f + 0.7f * df) + hi * (sp * (0.4f + gloss)) + c1 * (fr * 0.35f);
  // Alpha fades in over the first 0.15 of w, which softens the band's outer edge.
  const float al = SmoothStep(0.0f, 0.15f, w);
  return {col.x * al, col.y * al, col.z * al, al};
}

inline Vec4 Make3DPM(const Scene& sc, float fbm, Vec4 fx, float u, float v, float relief, float edge, float shadow) {
  const Slopes s = BodySlopes(sc.field, u, v, sc.texel);
  const V3 N =
      Normalize({-(7.5f * s.gBx + 2.2f * s.gLx) * relief, -(7.5f * s.gBy + 2.2f * s.gLy) * relief, 1.0f});
  // Un-premultiplies the effect colour; hueC then scales it so its largest channel is 1.
  const V3 c = fx[3] > 1e-4f ? V3{fx[0], fx[1], fx[2]} * (1.0f / fx[3]) : V3{0, 0, 0};
  const float cm = std::max(c.x, std::max(c.y, c.z));
  const V3 hueC = cm > 1e-3f ? c * (1.0f / cm) : V3{1, 1, 1};

  const float bvx = sc.bodyVel[0] * 1.6f, bvy = sc.bodyVel[1] * 1.6f;
  const V3 Lk = Normalize({-0.45f - 0.5f * bvx, 0.62f - 0.5f * bvy, 0.62f});
  const V3 Lr = Normalize({0.75f, 0.25f, -0.35f});
  const V3 Lf = Normalize({0.5f, -0.3f, 0.8f});
  const float dk = std::max(Dot(N, Lk), 0.0f), df = std::max(Dot(N, Lf), 0.0f);
  const float wrapR = Clamp01((Dot(N, Lr) + 0.55f) / 1.55f);
  const float fres = Pow(1.0f - std::max(N.z, 0.0f), 2.5f);
  const V3 Hk = Normalize(Lk + V3{0, 0, 1});
  const float coat = Pow(std::max(Dot(N, Hk), 0.0f), 110.0f), broad = Pow(std::max(Dot(N, Hk), 0.0f), 14.0f);
  const float ao = Mix(0.55f, 1.0f, SmoothStep(0.45f, 0.92f, s.F[2]));
  V3 lit = c * (V3{1.0f, 0.96f, 0.9f} * dk + V3{0.75f, 0.85f, 1.0f} * (df * 0.28f) + 0.4f) * ao +
           V3{1.0f, 0.97f, 0.92f} * (0.95f * coat + 0.18f * broad) +
           MixV({0.65f, 0.8f, 1.0f}, hueC, 0.65f) * (fres * wrapR * 0.9f);
  // 1 − exp(−1.7x) maps non-negative light into [0, 1); the mix with factor 1.18 below then pushes
  // colours away from their grey.
  lit = {1.0f - std::exp(-1.7f * lit.x), 1.0f - std::exp(-1.7f * lit.y), 1.0f - std::exp(-1.7f * lit.z)};
  const float grey = LumaV(lit);
  lit = MixV({grey, grey, grey}, lit, 1.18f);
  // Blends from flat to lit by relief clamped to 1, then premultiplies by the effect's alpha
  // again.
  const V3 body = MixV(c, lit, Clamp01(1.1f * relief)) * fx[3];
  const Vec4 r = {body.x, body.y, body.z, fx[3]};

  const auto g = FieldGrad(sc.field, u, v, 2, sc.texel);
  const float gl = std::sqrt(g[0] * g[0] + g[1] * g[1]);
  // A step of 0.015 uv along the normalised blue gradient, or none where the gradient is nearly
  // flat, picks the source texel that tints the rim.
  const float inx = gl > 1e-3f ? g[0] / gl * 0.015f : 0.0f, iny = gl > 1e-3f ? g[1] / gl * 0.015f : 0.0f;
  const Vec4 s4 = sc.source.At(u + inx, v + iny);
  const V3 tint = fx[3] > 0.25f   ? c
                  : s4[3] > 1e-3f ? V3{s4[0], s4[1], s4[2]} * (1.0f / s4[3])
                                  : V3{0.6f, 0.6f, 0.6f};
  const Vec4 rim =
      RimTube3(sc, u, v, fbm, edge, tint * 0.3f, tint * 1.15f + 0.05f, {1, 1, 1}, 0.9f, 0.35f, 0.55f);
  const Vec4 res = Over(rim, r);
  const float sh = 0.55f * SmoothStep(0.05f, 0.55f, sc.field.At(u - 0.02f, v + 0.032f)[2]) +
                   0.35f * SmoothStep(0.3f, 0.6f, sc.field.At(u - 0.004f, v + 0.006f)[2]);
  // The shadow has alpha capped at 0.9 and covers only what res leaves uncovered, composited under
  // res.
  return Over(res, {0, 0, 0, std::min(std::max(sh * shadow, 0.0f), 0.9f) * (1.0f - res[3])});
}

}  // namespace kivtest::reference
