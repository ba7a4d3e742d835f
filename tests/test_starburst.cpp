// The starburst effect on llvmpipe: its burst, its blob discs and its whole program against a
// C++ transcription, and the burst culling against the same program without it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blobs/BlobTypes.h"
#include "effects/StarburstBlobs.h"
#include "effects/StarburstSource.h"
#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "ffgl/ScopedBindings.h"
#include "shaders/CommonLibrary.h"
#include "shaders/FxWrappers.h"
#include "shaders/MainSwitches.h"
#include "shaders/ShaderAssembly.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/GlslReference.h"
#include "tests/support/LibraryEvaluation.h"
#include "tests/support/StarburstProgram.h"

namespace {

using namespace kivtest::library;
using namespace kivtest::reference;
using kivtest::SetBlobs;
using kivtest::StarburstFragment;
using kivtest::VertexText;

// ---- the starburst's burst against a C++ version ----

constexpr float kTau = 6.28318530718f;

// kShift moves every spike coordinate k, to measure how steep the result is at a point.
float Burst(float dx, float dy, float R, float n, float seed, float kShift = 0.0f) {
  const float r = std::sqrt(dx * dx + dy * dy);
  if (r > R) return 0.0f;
  const float an = (std::fabs(dx) < 1e-20f && std::fabs(dy) < 1e-20f) ? 0.0f : std::atan2(dy, dx) / kTau;
  float acc = 0.0f;
  for (int l = 0; l < 3; ++l) {
    const float nn = n * (1.0f + 0.37f * l);
    const float k = an * nn + 3.1f * seed + 0.4f * VNoise(30.0f * r, l + seed) + kShift;
    const float sp = std::exp(-std::fabs(Fract(k) - 0.5f) * (30.0f + 40.0f * r / R));
    const float len = R * (0.45f + 0.55f * VNoise(1.7f * std::floor(k), seed + l));
    acc = std::max(acc, sp * (1.0f - SmoothStep(0.6f * len, len, r)));
  }
  return acc + 0.8f * std::exp(-r / (0.06f * R));
}

TEST(StarburstBurst, MatchesAtSeveralOffsets) {
  struct Offset {
    float dx, dy, R, n, seed;
  };
  const Offset offsets[] = {
      {0.0f, 0.0f, 0.18f, 30.0f, 3.0f},    // centre: spikes plus the 0.8 core
      {0.03f, 0.01f, 0.18f, 30.0f, 3.0f},  // inside, near a spike
      {-0.05f, 0.07f, 0.2f, 24.0f, 7.5f}, {0.11f, -0.02f, 0.15f, 50.0f, 1.25f},
      {0.0f, -0.09f, 0.12f, 6.0f, 0.0f},  {0.3f, 0.0f, 0.18f, 30.0f, 3.0f},  // outside the radius
  };
  Program program;
  // As the switch block would: the effect's lighting compiled in.
  program.header += std::string("#define ") + kiv::kVolumeDefine + " 1\n";
  program.header += "vec2 fxUV;\nuniform float Radius, Spikes, Hue, Extra, Dim, Volume_3D, Mix;\n";
  program.afterLibrary = kiv::PrepareEffectSource(kiv::kStarburstSource);
  std::vector<Case> cases;
  for (const Offset& o : offsets) {
    const float b = Burst(o.dx, o.dy, o.R, o.n, o.seed);
    cases.push_back({"vec4(burst(vec2(" + Lit(o.dx) + ", " + Lit(o.dy) + "), " + Lit(o.R) + ", " + Lit(o.n) +
                         ", " + Lit(o.seed) + "))",
                     {b, b, b, b}});
  }
  Inputs in = DefaultInputs();
  ExpectCases(cases, 1e-4f, in, program);
}

// The blob discs the effect makes once per frame, so that no pixel has to, are float for float
// what the formula gives per pixel from blobBox, blobInfo and Radius in a program.
TEST(StarburstBlobDiscs, AreTheFloatsTheProgramMadePerPixel) {
  constexpr int n = kiv::kMaxBlobCount;
  const float ids[n] = {0.0f,  1.0f,   2.0f,   3.0f,    5.0f,    8.0f,     13.0f,     21.0f,
                        99.0f, 100.0f, 257.0f, 1000.0f, 4097.0f, 65535.0f, 123457.0f, 16777215.0f};
  std::vector<Vec4> boxes, infos;
  for (int i = 0; i < n; ++i) {
    const float x0 = 0.061f * float(i), y0 = 0.9f - 0.05f * float(i);
    boxes.push_back({x0, y0, x0 + 0.013f * float(i + 1), y0 + 0.1f / float(i + 1)});
    infos.push_back({1.0f, ids[i], 0.1f, 2.0f});
  }
  Program program;
  program.afterLibrary = "uniform float Radius;\nuniform vec4 blobBox[16];\nuniform vec4 blobInfo[16];\n";
  std::vector<std::string> expressions;
  for (int i = 0; i < n; ++i) {
    const std::string at = "[" + std::to_string(i) + "]";
    expressions.push_back("vec4((blobBox" + at + ".xy + blobBox" + at +
                          ".zw) * 0.5, Radius * (0.8 + 0.4 * hash11(blobInfo" + at + ".y)), 0.0)");
  }
  for (const float radius : {0.03f, 0.18f, 0.2345f, 0.5f}) {
    Inputs in = DefaultInputs();
    in.floats["Radius"] = radius;
    in.vec4Arrays["blobBox"] = boxes;
    in.vec4Arrays["blobInfo"] = infos;
    const std::vector<Vec4> gl = Evaluate(expressions, in, program);
    ASSERT_EQ(gl.size(), size_t(n)) << "the program did not compile or render";
    float discs[n * 4];
    kiv::StarburstBlobDiscs(boxes[0].data(), infos[0].data(), radius, discs);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(discs[i * 4 + c], gl[size_t(i)][c])
            << "radius " << radius << ", id " << ids[i] << ", component " << c;
  }
}

// ---- the whole starburst program against a C++ transcription ----

V3 HueRGB(float h, float sat) {
  h = Fract(h);
  auto channel = [&](float offset) {
    const float p = std::fabs(Fract(h + offset) * 6.0f - 3.0f);
    return Mix(1.0f, Clamp01(p - 1.0f), sat);
  };
  return {channel(0.0f), channel(2.0f / 3.0f), channel(1.0f / 3.0f)};
}

struct StarburstSettings {
  const char* what;
  float radius, spikes, hue, extra, dim, mix, volume, time;
  int blobCount;
  std::vector<Vec4> boxes, infos;  // entries beyond blobCount must be ignored
};

struct StarburstScene {
  LinearField input;  // premultiplied picture, maxUV = (1, 1)
  LinearField field;  // mask field: only the luma (a) gates ambient bursts; vol3D reads the rest
  float texel, resX, resY;
  // The GL's own hash32 per ambient cell of the current settings: one rounding step of a cell
  // hash moves a spike by more than the comparison tolerates, since the seed is 10 h.y.
  std::map<std::pair<int, int>, std::array<float, 3>> cellHash;
  std::map<float, float> idHash;  // the GL's hash11 per blob id, for the same reason
};

struct StarburstSample {
  Vec4 colour;
  float blobI = 0.0f, ambientI = 0.0f;
  bool fragile = false;  // an ambient cell sits on its draw threshold: float hashing decides
};

StarburstSample Starburst(const StarburstScene& sc, const StarburstSettings& st, float u, float v,
                          float kShift = 0.0f) {
  StarburstSample out;
  const float aspect = sc.resX / std::max(sc.resY, 1.0f);
  const float Px = u * aspect, Py = v;
  const Vec4 s4 = sc.input.At(u, v);
  const float a = s4[3];
  const V3 s = a > 1e-4f ? V3{s4[0] / a, s4[1] / a, s4[2] / a} : V3{0, 0, 0};
  V3 col = s * (1.0f - st.dim);

  float I = 0.0f;
  for (int i = 0; i < st.blobCount; ++i) {
    const Vec4& box = st.boxes[size_t(i)];
    const float cx = (box[0] + box[2]) * 0.5f * aspect, cy = (box[1] + box[3]) * 0.5f;
    const float id = st.infos[size_t(i)][1];
    const float b =
        Burst(Px - cx, Py - cy, st.radius * (0.8f + 0.4f * sc.idHash.at(id)), st.spikes, id, kShift);
    out.blobI = std::max(out.blobI, b * st.infos[size_t(i)][0]);
  }
  I = out.blobI;

  const float cs = st.radius * 2.2f;
  const float cidx = std::floor(Px / cs), cidy = std::floor(Py / cs);
  for (int oy = -1; oy <= 1; ++oy)
    for (int ox = -1; ox <= 1; ++ox) {
      const float idx = cidx + float(ox), idy = cidy + float(oy);
      const auto h = sc.cellHash.at({int(idx), int(idy)});
      if (std::fabs(h[2] - 0.35f * st.extra) < 1e-4f) out.fragile = true;
      if (!(h[2] < 0.35f * st.extra)) continue;
      const float cx = (idx + 0.2f + 0.6f * h[0]) * cs, cy = (idy + 0.2f + 0.6f * h[1]) * cs;
      const float bright = SmoothStep(0.1f, 0.5f, sc.field.At(cx / aspect, cy)[3] + 0.2f);
      const float pulse = 0.6f + 0.4f * std::sin(2.0f * st.time + 20.0f * h[0]);
      const float b =
          Burst(Px - cx, Py - cy, st.radius * (0.5f + 0.5f * h[0]), 0.8f * st.spikes, 10.0f * h[1], kShift);
      out.ambientI = std::max(out.ambientI, b * bright * pulse);
    }
  I = std::max(I, out.ambientI);

  const V3 fc =
      MixV(HueRGB(st.hue, 0.75f), {1, 1, 1}, SmoothStep(0.5f, 1.0f, I)) + HueRGB(st.hue + 0.12f, 0.6f) * 0.2f;
  col = col + fc * (1.2f * I);

  // finish: relief, dry/wet mix, premultiplied guard.
  const V3 orig = s;  // srcPM(uv) is the same sample as SETUP's
  const V3 clamped = {Clamp01(col.x), Clamp01(col.y), Clamp01(col.z)};
  const V3 relief = Vol3D(sc.field, clamped, u, v, st.volume, sc.texel);
  const V3 c = MixV(orig, {Clamp01(relief.x), Clamp01(relief.y), Clamp01(relief.z)}, st.mix);
  const float aa = Mix(a, Clamp01(std::max(a, Clamp01(I))), st.mix);
  const V3 pm = c * aa;
  out.colour = {std::min(Clamp01(pm.x), aa), std::min(Clamp01(pm.y), aa), std::min(Clamp01(pm.z), aa), aa};
  return out;
}

// A picture that is opaque at the left, fades out towards the right and is transparent in the
// last column, so bursts show both on the picture and where they supply the coverage.
std::vector<float> StarburstPicture(int n) {
  std::vector<float> rgba;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float u = (x + 0.5f) / n, v = (y + 0.5f) / n, a = x == n - 1 ? 0.0f : 1.0f - 0.8f * u;
      rgba.insert(rgba.end(), {(0.2f + 0.6f * v) * a, (0.7f - 0.4f * u) * a, 0.35f * a, a});
    }
  return rgba;
}

// Luma low enough that the ambient bursts' brightness gate is between its edges over most of
// the picture; mask and blurs shaped as a body so the relief has slopes to light.
std::vector<float> StarburstField(int n) {
  std::vector<float> rgba = SoftBlobField(n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      rgba[size_t(y * n + x) * 4 + 3] = 0.02f + 0.3f * (x + 0.5f) / n + 0.1f * (y + 0.5f) / n;
  return rgba;
}

// Every pixel of a small render of the effect's main against the transcription, for parameter
// sets that cover blob bursts (sizes by id, presence, entries past blobCount), ambient cells
// in three re-seed periods (times just after and just before a re-seed), spike counts, hues, dim, the dry/wet
// mix and the relief.
TEST(StarburstProgram, MatchesTheReferenceAtEveryPixel) {
  kivtest::SharedContext();
  const int W = 64, H = 32, n = 16;
  StarburstScene sc{{n, StarburstPicture(n)}, {n, StarburstField(n)}, 1.0f / n, float(W), float(H), {}, {}};
  FieldTexture input(n, n, sc.input.rgba), field(n, n, sc.field.rgba);

  const std::vector<Vec4> boxes = {
      {0.15f, 0.3f, 0.35f, 0.7f}, {0.6f, 0.1f, 0.8f, 0.5f}, {0.4f, 0.55f, 0.5f, 0.8f}};
  const std::vector<Vec4> infos = {
      {1.0f, 3.0f, 0.1f, 2.0f}, {0.6f, 7.0f, 0.05f, 1.0f}, {1.0f, 12.0f, 0.02f, 0.5f}};
  const StarburstSettings sets[] = {
      {"defaults, two blobs, a third past blobCount, second period", 0.18f, 30.0f, 0.8f, 1.0f, 0.78f, 1.0f,
       0.0f, 2.1f, 2, boxes, infos},
      {"large sparse bursts, half wet, first period", 0.3f, 12.0f, 0.1f, 0.75f, 0.4f, 0.7f, 0.0f, 0.7f, 1,
       boxes, infos},
      {"small dense bursts with relief, third period", 0.08f, 60.0f, 0.55f, 0.9f, 1.0f, 1.0f, 0.6f, 5.1f, 3,
       boxes, infos},
      {"every blob, mid hue, late in the second period", 0.12f, 20.0f, 0.35f, 0.7f, 0.6f, 0.9f, 0.3f, 3.9f, 3,
       boxes, infos},
      // Few broad spikes over a blacked-out picture: smooth enough to see the hue mix closely.
      {"few broad spikes, fully dimmed", 0.25f, 8.0f, 0.1f, 0.9f, 1.0f, 1.0f, 0.0f, 0.3f, 2, boxes, infos},
  };
  Program program;
  // As the switch block would: the effect's lighting compiled in.
  program.header += std::string("#define ") + kiv::kVolumeDefine + " 1\n";
  program.header += "vec2 fxUV;\nuniform float Radius, Spikes, Hue, Extra, Dim, Volume_3D, Mix;\n";
  const std::string body =
      kiv::PrepareEffectSource(kiv::kStarburstSource) +
      "\nvec4 starburstAt(vec2 p) { fxUV = p * maxUV; fxMainKiv(); return fragColor; }\n"
      "void main() { vec4 r = starburstAt(gl_FragCoord.xy / resolution); fragColor = r; }\n";
  const std::string source =
      program.header + kiv::kFxWrapperLibrary + kiv::RewriteBuiltins(kiv::kCommonLibrary + body);

  for (const StarburstSettings& st : sets) {
    SCOPED_TRACE(st.what);
    Inputs in = DefaultInputs();
    in.vec2s["resolution"] = {sc.resX, sc.resY};
    in.vec2s["fieldTexel"] = {sc.texel, sc.texel};
    in.floats.insert({{"Radius", st.radius},
                      {"Spikes", st.spikes},
                      {"Hue", st.hue},
                      {"Extra", st.extra},
                      {"Dim", st.dim},
                      {"Mix", st.mix},
                      {"Volume_3D", st.volume}});
    in.floats["time"] = st.time;
    in.ints["blobCount"] = st.blobCount;
    std::vector<Vec4> boxes = st.boxes, infos = st.infos;
    std::vector<Vec4> discs(static_cast<size_t>(kiv::kMaxBlobCount));
    boxes.resize(discs.size());
    infos.resize(discs.size());
    kiv::StarburstBlobDiscs(boxes[0].data(), infos[0].data(), st.radius, discs[0].data());
    in.vec4Arrays["blobDisc"] = discs;
    in.vec4Arrays["blobInfo"] = infos;
    in.samplers = {{"inputTexture", input.id}, {"maskField", field.id}};

    // The cells any pixel's 3 x 3 search reaches, hashed by the GL with the shader's arithmetic.
    const float cs = st.radius * 2.2f;
    std::vector<std::pair<int, int>> cells;
    std::vector<std::string> hashes;
    for (int cy = -1; cy <= int(1.0f / cs) + 1; ++cy)
      for (int cx = -1; cx <= int(sc.resX / sc.resY / cs) + 1; ++cx) {
        cells.push_back({cx, cy});
        hashes.push_back("vec4(hash32(vec2(" + std::to_string(cx) + ".0, " + std::to_string(cy) +
                         ".0) + 0.13 * floor(time * 0.5)), 0.0)");
      }
    for (const Vec4& info : st.infos) hashes.push_back("vec4(hash11(" + Lit(info[1]) + "))");
    const std::vector<Vec4> h = Evaluate(hashes, in);
    ASSERT_EQ(h.size(), cells.size() + st.infos.size());
    for (size_t i = 0; i < st.infos.size(); ++i) sc.idHash[st.infos[i][1]] = h[cells.size() + i][0];
    sc.cellHash.clear();
    for (size_t i = 0; i < cells.size(); ++i) sc.cellHash[cells[i]] = {h[i][0], h[i][1], h[i][2]};

    const std::vector<float> px = kivtest::RenderFragment(source, W, H, &in);
    ASSERT_EQ(px.size(), size_t(W * H * 4)) << "the program did not compile or render";

    int compared = 0, blobPixels = 0, ambientPixels = 0, mismatches = 0;
    float maxErr = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const float u = (x + 0.5f) / W, v = (y + 0.5f) / H;
        const StarburstSample ref = Starburst(sc, st, u, v);
        if (ref.fragile) continue;
        // The GL's atan and noise put the spike coordinate within about 2e-4 of the
        // reference's; on a spike's flank that moves the result, so the tolerance follows the
        // result's change over that distance.
        const Vec4 early = Starburst(sc, st, u, v, -2e-4f).colour,
                   late = Starburst(sc, st, u, v, 2e-4f).colour;
        ++compared;
        blobPixels += ref.blobI > 0.05f;
        ambientPixels += ref.ambientI > 0.05f;
        for (int ch = 0; ch < 4; ++ch) {
          const float got = px[size_t(y * W + x) * 4 + ch];
          const float steep =
              std::max(std::fabs(early[ch] - ref.colour[ch]), std::fabs(late[ch] - ref.colour[ch]));
          maxErr = std::max(maxErr, std::fabs(got - ref.colour[ch]) - steep);
          if (std::fabs(got - ref.colour[ch]) > 2e-3f + 2.0f * steep && ++mismatches <= 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " I " << ref.blobI << "/" << ref.ambientI
                          << " channel " << ch << ": GL " << got << ", reference " << ref.colour[ch];
        }
      }
    EXPECT_EQ(mismatches, 0) << "largest excess over the steepness " << maxErr;
    EXPECT_GT(compared, W * H * 9 / 10);
    // The sets must really draw both kinds of burst, or they would test nothing.
    EXPECT_GT(blobPixels, 10);
    EXPECT_GT(ambientPixels, 10);
  }
}

// A pixel evaluates only the bursts whose disc reaches it. Against the same program with that
// test always true, on a wide frame (discs are round in picture space, not in uv) with blobs of
// different ids (radii), two of them overlapping, one cut by the frame edge, and ambient bursts.
TEST(BurstCulling, KeepsEveryBurstThatReachesAPixel) {
  ASSERT_TRUE(kivtest::SharedContext().Ok());
  const std::string culled = StarburstFragment();
  const std::string cullTest = "bool reaches(vec2 d, float R) { return !(length(d) > R); }";
  std::string uncull = culled;
  ASSERT_NE(uncull.find(cullTest), std::string::npos);
  uncull.replace(uncull.find(cullTest), cullTest.size(), "bool reaches(vec2 d, float R) { return true; }");

  constexpr int kW = 96, kH = 24;
  ffglex::FFGLFBO target;
  ffglex::FFGLScreenQuad quad;
  ASSERT_TRUE(target.Create(kW, kH, GL_RGBA32F));
  ASSERT_TRUE(quad.Initialise());
  const float grey[4] = {0.4f, 0.4f, 0.4f, 1.0f}, field[4] = {1.0f, 1.0f, 1.0f, 0.6f}, still[4] = {0, 0, 0, 0};
  const GLuint input = kivtest::MakeFloatTexture(1, 1, grey), mask = kivtest::MakeFloatTexture(1, 1, field),
               zero = kivtest::MakeFloatTexture(1, 1, still);
  // x0, y0, x1, y1 in uv; alpha, id, area, age.
  const float boxes[16] = {0.20f, 0.3f, 0.30f, 0.7f, 0.24f, 0.2f, 0.32f, 0.6f,
                           0.95f, 0.0f, 1.05f, 0.4f, 0.60f, 0.5f, 0.64f, 0.9f};
  constexpr float radius = 0.3f;
  const float infos[16] = {1.0f, 3.0f, 0.1f, 5.0f, 0.8f, 11.0f, 0.1f, 5.0f,
                           1.0f, 7.0f, 0.1f, 5.0f, 0.6f, 19.0f, 0.1f, 5.0f};

  const auto draw = [&](const std::string& fragment) {
    ffglex::FFGLShader program;
    EXPECT_TRUE(program.Compile(VertexText(), fragment));
    {
      ffglex::ScopedFBOBinding fbo(target.GetGLID());
      ffglex::ScopedViewport viewport(0, 0, kW, kH);
      ffglex::ScopedShaderBinding bound(program.GetGLID());
      program.Set("resolution", float(kW), float(kH));
      program.Set("maxUV", 1.0f, 1.0f);
      program.Set("fieldTexel", 1.0f / kW, 1.0f / kH);
      program.Set("blobCount", 4);
      SetBlobs(program, 4, boxes, infos, radius);
      for (const auto& [name, value] : {std::pair{"Dim", 1.0f},
                                        {"Mix", 1.0f},
                                        {"Radius", radius},
                                        {"Spikes", 30.0f},
                                        {"Extra", 1.0f},
                                        {"Hue", 0.8f},
                                        {"time", 0.7f}})
        program.Set(name, value);
      const std::pair<const char*, GLuint> samplers[] = {
          {"inputTexture", input}, {"maskField", mask}, {"inertiaField", zero}, {"physField", zero}, {"motionField", zero}};
      std::vector<std::unique_ptr<ffglex::ScopedUnitTexture>> units;
      for (GLuint unit = 0; unit < 5; ++unit) {
        units.push_back(std::make_unique<ffglex::ScopedUnitTexture>(unit, samplers[unit].second));
        program.Set(samplers[unit].first, int(unit));
      }
      quad.Draw();
    }
    program.FreeGLResources();
    return kivtest::ReadPixels(target);
  };
  const std::vector<float> expected = draw(uncull), got = draw(culled);

  ASSERT_EQ(got.size(), expected.size());
  int lit = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i], expected[i], 1e-6f) << "texel " << (i / 4) % kW << "," << (i / 4) / kW << " channel " << i % 4;
    lit += i % 4 == 0 && expected[i] > 0.01f;
  }
  EXPECT_GT(lit, kW * kH / 16) << "too few burst pixels for the comparison to mean much";
  for (GLuint texture : {input, mask, zero}) kivtest::DeleteTexture(texture);
  quad.Release();
  target.Release();
}

}  // namespace
