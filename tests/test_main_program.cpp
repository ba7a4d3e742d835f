// The assembled main program on llvmpipe: it links with the host-side header and vertex stage,
// a broken effect is reported once, and the wrapper main displaces the effect's coordinate.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/QORV_Tolmanet.h"
#include "effects/StarburstBlobs.h"
#include "effects/StarburstSource.h"
#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "ffgl/ScopedBindings.h"
#include "shaders/ShaderAssembly.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/StarburstProgram.h"

namespace {

// The main program's texts exactly as an instance builds them.
class SourceEffect : public FXBase {
 public:
  explicit SourceEffect(const std::string& source) { setup(source, 1, 2, 0); }
};
using kivtest::SetBlobs;
using kivtest::StarburstFragment;
using kivtest::VertexText;
std::string FragmentFor(const std::string& effectSource) {
  return SourceEffect(effectSource).MainFragmentText();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST(MainProgram, StarburstCompilesAndLinksWithoutReports) {
  ASSERT_TRUE(kivtest::SharedContext().Ok());
  ffglex::FFGLShader program;
  testing::internal::CaptureStdout();
  const bool ok = program.Compile(VertexText(), StarburstFragment());
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok) << output;
  EXPECT_EQ(output, "");
  for (const char* uniform : {"inputTexture", "maskField", "physField", "inertiaField", "fxInertiaPre",
                              "blobDisc", "blobCount", "Studio_3D", "Inertia", "Dim"})
    EXPECT_GE(program.FindUniform(uniform), 0) << uniform << " is optimised away or missing";
  program.FreeGLResources();
}

TEST(MainProgram, EffectWithoutExactMainFailsWithOneReport) {
  ASSERT_TRUE(kivtest::SharedContext().Ok());
  ffglex::FFGLShader program;
  kivtest::ExpectedGLMessages compileErrors;
  testing::internal::CaptureStdout();
  const bool ok =
      program.Compile(VertexText(), FragmentFor("\nvoid main ()\n{\n    fragColor = srcPM(i_uv);\n}\n"));
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ok);
  EXPECT_EQ(output.rfind("Fragment Shader error: ", 0), 0u) << output;
  EXPECT_EQ(Count(output, "Fragment Shader error: "), 1u) << output;
  EXPECT_EQ(Count(output, "Vertex Shader error: "), 0u) << output;
  EXPECT_EQ(program.GetGLID(), 0u);
}

// The starburst's own settings for one draw; the defaults pass the input through.
struct EffectSettings {
  float dim = 0.0f, mix = 1.0f, radius = 0.18f;
  int blobCount = 0;
  std::array<float, 4> blobBox = {0, 0, 0, 0}, blobInfo = {0, 0, 0, 0};  // entry 0 only
  float extra = 0.0f;
  float volume3D = 0.0f;
};

// The main program drawn over a small float target with one constant texture per field.
class MainProgramRig : public testing::Test {
 protected:
  static constexpr int kWidth = 8, kHeight = 2, kGradientWidth = 64;

  void SetUp() override {
    ASSERT_TRUE(kivtest::SharedContext().Ok());
    ASSERT_TRUE(program_.Compile(VertexText(), StarburstFragment()));
    ASSERT_TRUE(target_.Create(kWidth, kHeight, GL_RGBA32F));
    ASSERT_TRUE(quad_.Initialise());
    // Red equals the texture coordinate across the input, so a sample reveals where it was taken.
    std::vector<float> gradient;
    for (int x = 0; x < kGradientWidth; ++x)
      gradient.insert(gradient.end(), {(x + 0.5f) / kGradientWidth, 0.5f, 0.25f, 1.0f});
    input_ = kivtest::MakeFloatTexture(kGradientWidth, 1, gradient.data());
    const float flatField[4] = {1.0f, 1.0f, 1.0f, 0.5f};
    maskField_ = kivtest::MakeFloatTexture(1, 1, flatField);
  }

  void TearDown() override {
    for (GLuint texture : {input_, maskField_, inertiaField_, physField_}) kivtest::DeleteTexture(texture);
    quad_.Release();
    target_.Release();
    program_.FreeGLResources();
  }

  void SetDisplacements(std::array<float, 2> lowPassed, std::array<float, 2> raw) {
    kivtest::DeleteTexture(inertiaField_);
    kivtest::DeleteTexture(physField_);
    const float inertia[4] = {lowPassed[0], lowPassed[1], 0.0f, 0.0f};
    const float phys[4] = {0.0f, 0.0f, raw[0], raw[1]};
    inertiaField_ = kivtest::MakeFloatTexture(1, 1, inertia);
    physField_ = kivtest::MakeFloatTexture(1, 1, phys);
  }

  // Ambient bursts off; by default no blobs, no darkening and a full wet mix, so the effect passes
  // the input through.
  std::vector<float> Draw(float inertia, float inertiaPre, float studio3D = 0.0f,
                          const EffectSettings& effect = {}) {
    {
      ffglex::ScopedFBOBinding fbo(target_.GetGLID());
      ffglex::ScopedViewport viewport(0, 0, kWidth, kHeight);
      ffglex::FFGLShader& program = *drawn_;
      ffglex::ScopedShaderBinding bound(program.GetGLID());
      program.Set("resolution", float(kWidth), float(kHeight));
      program.Set("maxUV", 0.5f, 1.0f);  // the picture is the left half of the input texture
      program.Set("fieldTexel", 1.0f / kWidth, 1.0f / kHeight);
      program.Set("blobCount", effect.blobCount);
      SetBlobs(program, 1, effect.blobBox.data(), effect.blobInfo.data(), effect.radius);
      program.Set("time", 0.0f);
      program.Set("Volume_3D", effect.volume3D);
      program.Set("Extra", effect.extra);
      program.Set("Dim", effect.dim);
      program.Set("Mix", effect.mix);
      program.Set("Radius", effect.radius);
      program.Set("Spikes", 30.0f);
      program.Set("Inertia", inertia);
      program.Set("fxInertiaPre", inertiaPre);
      program.Set("Studio_3D", studio3D);
      const std::pair<const char*, GLuint> samplers[] = {{"inputTexture", input_},
                                                         {"maskField", maskField_},
                                                         {"inertiaField", inertiaField_},
                                                         {"physField", physField_},
                                                         {"motionField", maskField_}};
      std::vector<std::unique_ptr<ffglex::ScopedUnitTexture>> units;
      for (GLuint unit = 0; unit < 5; ++unit) {
        units.push_back(std::make_unique<ffglex::ScopedUnitTexture>(unit, samplers[unit].second));
        program.Set(samplers[unit].first, int(unit));
      }
      quad_.Draw();
    }
    return kivtest::ReadPixels(target_);
  }

  ffglex::FFGLShader program_;  // the complete program
  ffglex::FFGLShader* drawn_ = &program_;
  ffglex::FFGLFBO target_;
  ffglex::FFGLScreenQuad quad_;
  GLuint input_ = 0, maskField_ = 0, inertiaField_ = 0, physField_ = 0;
};

// A variant draws exactly what the complete program draws while the settings it compiles out are
// off, or where what it leaves out cannot show: every variant, on a displaced picture with a blob
// over a sloped mask (a constant one for the variants without the field slopes), so each switch
// shows.
TEST_F(MainProgramRig, EveryVariantDrawsWhatTheCompleteProgramDrawsWithItsSettingsOff) {
  SetDisplacements({0.004f, -0.003f}, {-0.002f, 0.005f});
  kivtest::DeleteTexture(maskField_);
  std::vector<float> slope;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kGradientWidth; ++x) {
      const float m = std::clamp(3.0f * (x + 0.5f) / kGradientWidth - (y + 0.5f) / kHeight, 0.0f, 1.0f);
      slope.insert(slope.end(), {m, m, m, 0.5f});
    }
  const GLuint sloped = kivtest::MakeFloatTexture(kGradientWidth, kHeight, slope.data());
  const float flatLevel = 0.9f;  // outside the tube's band
  const float flatTexel[4] = {flatLevel, 0.8f, flatLevel, 0.5f};
  const GLuint flat = kivtest::MakeFloatTexture(1, 1, flatTexel);
  EffectSettings effect{0.5f, 0.9f, 0.3f, 1, {0.3f, 0.2f, 0.6f, 0.9f}, {1.0f, 3.0f, 0.1f, 5.0f}};
  const QORV_Tolmanet starburst;
  for (size_t i = 1; i < starburst.MainVariantCount(); ++i) {
    SCOPED_TRACE("variant " + std::to_string(i));
    const kiv::MainSwitches on = kiv::MainVariantSwitches(i);
    using kiv::MainSwitch;
    const float inertia = on.Has(MainSwitch::kInertia) ? 1.0f : 0.0f,
                pre = on.Has(MainSwitch::kInertiaFilter) ? 0.0f : 1.0f,
                studio3D = on.Has(MainSwitch::kRelief) ? 0.6f : 0.0f;
    effect.volume3D = on.Has(MainSwitch::kVolume) ? 0.7f : 0.0f;
    const bool slopes = on.Has(MainSwitch::kSlopes);
    maskField_ = slopes ? sloped : flat;
    ffglex::FFGLShader variant;
    ASSERT_TRUE(variant.Compile(VertexText(), starburst.MainFragmentText(i)));
    const std::vector<float> complete = Draw(inertia, pre, studio3D, effect);
    drawn_ = &variant;
    const std::vector<float> switched = Draw(inertia, pre, studio3D, effect);
    drawn_ = &program_;
    variant.FreeGLResources();
    ASSERT_EQ(switched.size(), complete.size());
    for (size_t k = 0; k < complete.size(); ++k) {
      // Without the tube, the pixels whose blurred mask lies in its band (with a margin) differ.
      const int x = int(k / 4) % kWidth, y = int(k / 4) / kWidth;
      const float m =
          slopes ? std::clamp(3.0f * (x + 0.5f) / kWidth - (y + 0.5f) / kHeight, 0.0f, 1.0f) : flatLevel;
      const float halfWidth = 0.05f + 0.14f * 0.6f * studio3D, level = 0.5f + 0.2f * 0.35f;
      if (on.Has(MainSwitch::kRelief) && !on.Has(MainSwitch::kTube) &&
          std::fabs(m - level) < halfWidth * (1.0f + 0.6f * 0.55f) + 0.02f)
        continue;
      EXPECT_EQ(switched[k], complete[k]) << "value " << k;
    }
  }
  maskField_ = 0;
  kivtest::DeleteTexture(sloped);
  kivtest::DeleteTexture(flat);
}

// The frame picks its variant with the same conditions the program tests, NaN included: were
// they to differ, a frame would draw with the wrong program.
TEST(MainSwitchConditions, TheCppConditionsAgreeWithTheGlslOnesOnTheSameValues) {
  ASSERT_TRUE(kivtest::SharedContext().Ok());
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {-1.f, -0.f, 0.f, 1e-30f, 0.0005f, kiv::kReliefAbove,
                                     std::nextafter(kiv::kReliefAbove, 1.f), 0.5f, inf, -inf,
                                     std::numeric_limits<float>::quiet_NaN()};
  const std::string source = std::string(R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform float values[)GLSL") + std::to_string(values.size()) + R"GLSL(];
void main()
{
    float v = values[int(gl_FragCoord.x)];
    float Studio_3D = v, Volume_3D = v, Inertia = v;
    fragColor = vec4()GLSL" + kiv::kReliefRunsGlsl.c_str() + " ? 1.0 : 0.0, " + kiv::kVolumeRunsGlsl.c_str() +
                             " ? 1.0 : 0.0, " + kiv::kInertiaRunsGlsl.c_str() + R"GLSL( ? 1.0 : 0.0, 1.0);
}
)GLSL";
  struct Values : kivtest::ProgramBinder {
    const std::vector<float>* values;
    void Bind(GLuint program) override {
      glUniform1fv(glGetUniformLocation(program, "values"), GLsizei(values->size()), values->data());
    }
  } bind;
  bind.values = &values;
  const std::vector<float> got = kivtest::RenderFragment(source, int(values.size()), 1, &bind);
  ASSERT_EQ(got.size(), 4 * values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(values[i]));
    EXPECT_EQ(got[4 * i + 0] > 0.5f, kiv::ReliefRuns(values[i])) << "relief";
    EXPECT_EQ(got[4 * i + 1] > 0.5f, kiv::VolumeRuns(values[i])) << "volume";
    EXPECT_EQ(got[4 * i + 2] > 0.5f, kiv::InertiaRuns(values[i])) << "inertia";
  }
}

TEST_F(MainProgramRig, GenericInertiaShiftsTheEffectCoordinate) {
  struct Case {
    const char* what;
    std::array<float, 2> lowPassed, raw;
    float inertia, pre, shift;  // shift in picture uv along x
  };
  const float fadeAt3e3 = 0.39358600f;  // smoothstep(0.0015, 0.005, 0.003)
  const Case cases[] = {
      {"off", {0.01f, 0.0f}, {0.03f, 0.0f}, 0.0f, 1.0f, 0.0f},
      {"low-passed field", {0.01f, 0.0f}, {0.03f, 0.0f}, 1.0f, 1.0f, 0.01f},
      {"scaled by Inertia", {0.01f, 0.0f}, {0.03f, 0.0f}, 2.0f, 1.0f, 0.02f},
      {"filtered in place, clamped to 0.02", {0.01f, 0.0f}, {0.03f, 0.0f}, 1.0f, 0.0f, 0.02f},
      {"filtered in place", {0.0f, 0.0f}, {0.01f, 0.0f}, 1.0f, 0.0f, 0.01f},
      {"length clamped to 0.02", {0.05f, 0.0f}, {0.0f, 0.0f}, 1.0f, 1.0f, 0.02f},
      {"clamped along the diagonal", {0.03f, 0.04f}, {0.0f, 0.0f}, 1.0f, 1.0f, 0.012f},
      {"at rest below 0.0015", {0.001f, 0.0f}, {0.0f, 0.0f}, 1.0f, 1.0f, 0.0f},
      {"faded in between", {0.003f, 0.0f}, {0.0f, 0.0f}, 1.0f, 1.0f, 0.003f * fadeAt3e3},
  };
  for (const Case& c : cases) {
    SetDisplacements(c.lowPassed, c.raw);
    const std::vector<float> px = Draw(c.inertia, c.pre);
    ASSERT_EQ(px.size(), size_t(kWidth * kHeight * 4));
    for (int x = 1; x < kWidth - 1; ++x) {
      const float u = (x + 0.5f) / kWidth;
      const float* texel = &px[size_t(x) * 4];
      EXPECT_NEAR(texel[0], 0.5f * (u - c.shift), 2e-5f)
          << c.what << " at x=" << x;  // picture is half the texture
      EXPECT_NEAR(texel[1], 0.5f, 1e-6f) << c.what;
      EXPECT_NEAR(texel[3], 1.0f, 1e-6f) << c.what;
    }
  }
}

TEST_F(MainProgramRig, Studio3DRunsAfterTheEffectOnlyAboveItsThreshold) {
  SetDisplacements({0.0f, 0.0f}, {0.0f, 0.0f});
  const std::vector<float> plain = Draw(0.0f, 1.0f, 0.0f);
  const std::vector<float> belowThreshold = Draw(0.0f, 1.0f, 0.001f);
  const std::vector<float> lit = Draw(0.0f, 1.0f, 1.0f);
  ASSERT_EQ(plain.size(), lit.size());
  float change = 0.0f;
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(belowThreshold[i], plain[i]);
    change = std::max(change, std::abs(lit[i] - plain[i]));
  }
  EXPECT_GT(change, 0.05f) << "the Studio 3D look left the picture unchanged";
}

// Dim darkens the straight colour, Mix blends back to the input, and a burst is drawn only for a
// blob entry below blobCount with presence. The input is half covered; the blob sits on pixel
// (4, 1), where with Dim 1 anything that is not black is a burst.
TEST_F(MainProgramRig, StarburstDimsMixesAndDrawsOnlyLiveBlobs) {
  SetDisplacements({0.0f, 0.0f}, {0.0f, 0.0f});
  kivtest::DeleteTexture(input_);
  std::vector<float> halfCovered;  // straight colour (texture u, 0.5, 0.25) at alpha 0.5
  for (int x = 0; x < kGradientWidth; ++x)
    halfCovered.insert(halfCovered.end(), {0.5f * (x + 0.5f) / kGradientWidth, 0.25f, 0.125f, 0.5f});
  input_ = kivtest::MakeFloatTexture(kGradientWidth, 1, halfCovered.data());

  const std::array<float, 4> box = {0.5f, 0.5f, 0.625f, 1.0f};  // centre uv (0.5625, 0.75)
  const std::array<float, 4> live = {1.0f, 3.0f, 0.1f, 5.0f}, absent = {0.0f, 3.0f, 0.1f, 5.0f};
  struct Case {
    const char* what;
    EffectSettings effect;
    float keep;  // the share of the input's colour that remains away from bursts
    bool burst;
  };
  const Case cases[] = {
      {"half dim", {0.5f, 1.0f}, 0.5f, false},
      {"full dim", {1.0f, 1.0f}, 0.0f, false},
      {"half wet", {0.8f, 0.5f}, 0.6f, false},
      {"blob beyond blobCount", {1.0f, 1.0f, 0.18f, 0, box, live}, 0.0f, false},
      {"blob without presence", {1.0f, 1.0f, 0.18f, 1, box, absent}, 0.0f, false},
      {"live blob", {1.0f, 1.0f, 0.18f, 1, box, live}, 0.0f, true},
      {"live blob, dry: the input unchanged", {1.0f, 0.0f, 0.18f, 1, box, live}, 1.0f, false},
  };
  for (const Case& c : cases) {
    const std::vector<float> px = Draw(0.0f, 1.0f, 0.0f, c.effect);
    ASSERT_EQ(px.size(), size_t(kWidth * kHeight * 4));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const float* texel = &px[size_t(y * kWidth + x) * 4];
        if (c.burst && x == 4 && y == 1) {
          EXPECT_GT(texel[0] + texel[1] + texel[2], 0.5f) << c.what;
          EXPECT_GT(texel[3], 0.75f) << c.what << ": bursts cover transparent parts too";
          continue;
        }
        const float u = (x + 0.5f) / kWidth;
        EXPECT_NEAR(texel[0], 0.25f * u * c.keep, 2e-5f) << c.what << " at " << x << "," << y;
        EXPECT_NEAR(texel[1], 0.25f * c.keep, 1e-6f) << c.what << " at " << x << "," << y;
        EXPECT_NEAR(texel[2], 0.125f * c.keep, 1e-6f) << c.what << " at " << x << "," << y;
        EXPECT_NEAR(texel[3], 0.5f, 1e-6f) << c.what << " keeps the input's coverage";
      }
  }
}

// The ambient cell at the origin hashes to exactly 0 for the first two seconds, so it is the one
// cell that an "Extra" of 0 could still light; with "Radius" 0.5 pixel (0, 0) lies on its burst,
// 0.042 from its centre. With Dim 1 the picture is black wherever no burst lies.
TEST_F(MainProgramRig, ExtraAtZeroOrNotFiniteDrawsNoAmbientBurst) {
  SetDisplacements({0.0f, 0.0f}, {0.0f, 0.0f});
  const auto brightness = [](const std::vector<float>& px, size_t texel) {
    return px[texel * 4] + px[texel * 4 + 1] + px[texel * 4 + 2];
  };
  EffectSettings settings;
  settings.dim = 1.0f;
  settings.radius = 0.5f;
  settings.extra = 1.0f;
  ASSERT_GT(brightness(Draw(0.0f, 1.0f, 0.0f, settings), 0), 0.05f) << "the origin cell carries no burst";

  const float inf = std::numeric_limits<float>::infinity();
  for (const float extra : {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
    settings.extra = extra;
    const std::vector<float> px = Draw(0.0f, 1.0f, 0.0f, settings);
    for (size_t texel = 0; texel < px.size() / 4; ++texel)
      EXPECT_EQ(brightness(px, texel), 0.0f) << "Extra " << extra << ", texel " << texel;
  }
}

// The Studio 3D relief's saturation and highlights must not leave colour above alpha, below 0 or
// above 1: saturated colours at full and partial coverage, on a field with a silhouette edge.
TEST_F(MainProgramRig, Studio3DKeepsValidPremultipliedColour) {
  SetDisplacements({0.0f, 0.0f}, {0.0f, 0.0f});
  kivtest::DeleteTexture(maskField_);
  std::vector<float> edge;  // the mask rises to the right and falls upwards: the relief tilts to the light
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kGradientWidth; ++x) {
      const float m =
          std::clamp(4.0f * (x + 0.5f) / kGradientWidth - 2.0f * (y + 0.5f) / kHeight, 0.0f, 1.0f);
      edge.insert(edge.end(), {m, m, m, 0.5f});
    }
  maskField_ = kivtest::MakeFloatTexture(kGradientWidth, kHeight, edge.data());
  const std::array<float, 4> colours[] = {{1.0f, 0.0f, 0.0f, 1.0f},   {0.0f, 0.9f, 0.1f, 1.0f},
                                          {0.05f, 0.05f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f, 1.0f},
                                          {0.2f, 0.2f, 0.2f, 0.2f},   {0.0f, 0.0f, 0.0f, 0.0f},
                                          {0.3f, 0.1f, 0.0f, 0.3f}};
  for (const auto& colour : colours) {
    kivtest::DeleteTexture(input_);
    std::vector<float> flat;
    for (int x = 0; x < kGradientWidth; ++x) flat.insert(flat.end(), colour.begin(), colour.end());
    input_ = kivtest::MakeFloatTexture(kGradientWidth, 1, flat.data());
    for (const float studio3D : {0.3f, 1.0f}) {
      const std::vector<float> px = Draw(0.0f, 1.0f, studio3D);
      for (size_t i = 0; i < px.size(); i += 4) {
        const float a = px[i + 3];
        EXPECT_TRUE(a >= 0.0f && a <= 1.0f) << "alpha " << a << " at texel " << i / 4;
        for (int c = 0; c < 3; ++c)
          EXPECT_TRUE(px[i + c] >= 0.0f && px[i + c] <= a)
              << "channel " << c << " = " << px[i + c] << " with alpha " << a << " at texel " << i / 4
              << ", colour (" << colour[0] << ", " << colour[1] << ", " << colour[2] << ", " << colour[3]
              << "), Studio_3D " << studio3D;
      }
    }
  }
}

}  // namespace
