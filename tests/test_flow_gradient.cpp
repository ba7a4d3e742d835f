// The flow gradient pass and the physics window that reads it, against a single-pass flow that
// takes the differences from the mask field itself, kept here as the reference. Both run the same frames
// of moving spots (one crossing the field's edge, where clamp-to-edge reads differ most) with
// their own body and spring history, and must agree in both targets on every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "pipeline/FieldMath.h"
#include "pipeline/PhysicsPass.h"
#include "shaders/PassProgram.h"
#include "tests/support/FieldTestSupport.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/PhysicsTestSupport.h"
#include "tests/support/SpotScene.h"

namespace {

// Kept on purpose: the independent reference this test compares the product against, the
// differences taken in the window itself (6 filtered reads a window point) where the product
// reads them from the flow gradient field; the rest is the physics pass's own text.
const char* const kSinglePassWindow = R"GLSL(
float signalAt(vec2 p)
{
    vec4 f = texture(fieldTex, p);
    return 0.75 * f.g + 0.25 * f.a;
}

float previousSignalAt(vec2 p)
{
    vec4 v = texture(physVTex, p);
    return 0.75 * v.b + 0.25 * v.a;
}

vec2 opticalFlow(vec2 e, out float structure)
{
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec2 g = vec2((signalAt(q + vec2(e.x, 0.0)) - signalAt(q - vec2(e.x, 0.0))) / (2.0 * e.x),
                          (signalAt(q + vec2(0.0, e.y)) - signalAt(q - vec2(0.0, e.y))) / (2.0 * e.y));
            float t = (signalAt(q) - previousSignalAt(q)) / dt;
            float w = exp(-float(i * i + j * j) * 0.25);
            sxx += g.x * g.x * w;
            sxy += g.x * g.y * w;
            syy += g.y * g.y * w;
            sxt += g.x * t * w;
            syt += g.y * t * w;
        }
    }
    return flowFromSums(sxx, sxy, syy, sxt, syt, structure);
}
)GLSL";

class SinglePassPhysics {
 public:
  bool Compile() {
    static const std::string fragment = kiv::PhysicsFragment(kSinglePassWindow);
    if (!program_.Compile(fragment.c_str(), {"fieldTex", "physTex", "physVTex"})) return false;
    fieldTexel_ = program_.Uniform("fieldTexel");
    dt_ = program_.Uniform("dt");
    warm_ = program_.Uniform("warm");
    inertia_ = program_.Uniform("inertia");
    return true;
  }
  void Release() { program_.Release(); }
  void Run(const kiv::PhysicsInputs& in, const ffglex::FFGLFBO& spring, const ffglex::FFGLFBO& body,
           const ffglex::FFGLScreenQuad& quad) const {
    kiv::PhysicsFramebuffer both;
    ASSERT_TRUE(both.Attach({&spring, &body}));
    const GLint whole[4] = {0, 0, both.Width(), both.Height()};
    program_.DrawInto(
        both.GetGLID(), whole, quad,
        [&] {
          kiv::SetUniform(fieldTexel_, in.fieldTexel);
          kiv::SetUniform(dt_, in.dt);
          kiv::SetUniform(warm_, in.warm);
          kiv::SetUniform(inertia_, in.inertia);
        },
        kiv::SamplerInput{"fieldTex", in.maskField}, kiv::SamplerInput{"physTex", in.bodyField},
        kiv::SamplerInput{"physVTex", in.springField});
    both.Release();
  }

 private:
  kiv::PassProgram program_;
  GLint fieldTexel_ = -1, dt_ = -1, warm_ = -1, inertia_ = -1;
};

constexpr int kW = 64, kH = 36;

// Float targets: in half floats a difference of 1e-7 can round to a whole half step
// (5e-4 near 1) and hide what the two flows really differ by.
struct FloatTarget {
  FloatTarget() {
    EXPECT_TRUE(fbo.Create(kW, kH, GL_RGBA32F));
    fbo.Clear();
  }
  FloatTarget(const FloatTarget&) = delete;
  FloatTarget& operator=(const FloatTarget&) = delete;
  ~FloatTarget() { fbo.Release(); }
  ffglex::FFGLFBO fbo;
};

// One flow's body and spring history, flipped and warmed up as the frame does it.
template <typename Run>
class History {
 public:
  explicit History(Run run) : run_(run) {}
  void Step(GLuint mask, float dt, float inertia) {
    const kiv::PhysicsInputs in{mask,
                                body_[current_].fbo.GetTextureID(),
                                spring_[current_].fbo.GetTextureID(),
                                {1.f / kW, 1.f / kH},
                                dt,
                                kiv::WarmFlag(warmup_),
                                inertia};
    run_(in, spring_[1 - current_].fbo, body_[1 - current_].fbo);
    current_ = 1 - current_;
    warmup_ = std::max(0, warmup_ - 1);
  }
  std::vector<float> Body() const { return kivtest::ReadPixels(body_[current_].fbo); }
  std::vector<float> Spring() const { return kivtest::ReadPixels(spring_[current_].fbo); }

 private:
  Run run_;
  FloatTarget body_[2], spring_[2];
  int current_ = 0;
  int warmup_ = 2;
};
template <typename Run>
History(Run) -> History<Run>;

// The mask field of a spot frame as the mask pass makes it: g the picture's grey under the
// small blur (a Gaussian of 2 texels, edge texels repeated), a the grey itself, hard-edged.
std::vector<float> MaskField(const kivtest::SpotScene& scene, int frame) {
  const std::vector<uint8_t> picture = scene.Frame(frame);
  std::vector<float> grey(size_t(kW) * kH), across(grey.size()), field;
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = picture[i * 4] / 255.f;
  const auto blur = [](const std::vector<float>& in, std::vector<float>& out, int dx, int dy) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        float sum = 0.f, weight = 0.f;
        for (int i = -4; i <= 4; ++i) {
          const float w = std::exp(-float(i * i) / 8.f);
          sum += w * in[size_t(std::clamp(y + i * dy, 0, kH - 1)) * kW + std::clamp(x + i * dx, 0, kW - 1)];
          weight += w;
        }
        out[size_t(y) * kW + x] = sum / weight;
      }
  };
  std::vector<float> blurred(grey.size());
  blur(grey, across, 1, 0);
  blur(across, blurred, 0, 1);
  for (size_t i = 0; i < grey.size(); ++i) field.insert(field.end(), {1.f, blurred[i], 0.f, grey[i]});
  return field;
}

float MaxDifference(const std::vector<float>& a, const std::vector<float>& b, int channel) {
  float m = 0.f;
  for (size_t i = channel; i < a.size(); i += 4) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

float MaxVelocity(const std::vector<float>& body) {
  float m = 0.f;
  for (size_t i = 0; i < body.size(); i += 4) m = std::max({m, std::fabs(body[i]), std::fabs(body[i + 1])});
  return m;
}

class FlowGradientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kivtest::SharedContext().Ok()) GTEST_SKIP() << "no headless OpenGL 4.1 context";
    ASSERT_TRUE(quad_.Initialise());
    ASSERT_TRUE(twoPass_.Compile());
    ASSERT_TRUE(reference_.Compile());
  }
  void TearDown() override {
    twoPass_.Release();
    reference_.Release();
    quad_.Release();
  }

  ffglex::FFGLScreenQuad quad_;
  kivtest::PhysicsPasses twoPass_;
  SinglePassPhysics reference_;
};

TEST_F(FlowGradientTest, TwoPassFlowAgreesWithSinglePassOnMovingSpots) {
  kivtest::SpotScene scene;
  scene.width = kW;
  scene.height = kH;
  scene.spots = {{20, 8, 14, 12, 2, 0},    // steady to the right, inside
                 {-6, 22, 12, 10, 3, 70},  // enters over the left edge, leaves over the right
                 {40, 0, 10, 6, -1, 0}};   // along the bottom edge, to the left
  const float intervals[] = {1.f / 60.f, 1.f / 15.f, 1.f / 240.f, 1.f / 30.f};

  History reference([&](const kiv::PhysicsInputs& in, const ffglex::FFGLFBO& spring,
                        const ffglex::FFGLFBO& body) { reference_.Run(in, spring, body, quad_); });
  History twoPass(
      [&](const kiv::PhysicsInputs& in, const ffglex::FFGLFBO& spring, const ffglex::FFGLFBO& body) {
        kivtest::RunPhysics(twoPass_, in, spring, body, quad_);
      });
  float largestVelocity = 0.f, worst = 0.f;
  for (int frame = 0; frame < 16; ++frame) {
    scene.spots[0].y = 8 + frame / 2;  // and up, every other frame
    kivtest::Texture mask(kW, kH, MaskField(scene, frame));
    const float dt = intervals[frame % 4], inertia = frame < 8 ? 1.f : 2.f;
    reference.Step(mask.id, dt, inertia);
    twoPass.Step(mask.id, dt, inertia);

    const auto body = twoPass.Body(), spring = twoPass.Spring();
    const auto referenceBody = reference.Body(), referenceSpring = reference.Spring();
    largestVelocity = std::max(largestVelocity, MaxVelocity(referenceBody));
    for (int c = 0; c < 4; ++c) {
      const float bodyDifference = MaxDifference(referenceBody, body, c);
      const float springDifference = MaxDifference(referenceSpring, spring, c);
      worst = std::max({worst, bodyDifference, springDifference});
      EXPECT_LE(bodyDifference, 1e-4f) << "frame " << frame << ", body channel "
                                       << "rgba"[c];
      EXPECT_LE(springDifference, 1e-4f) << "frame " << frame << ", spring channel "
                                         << "rgba"[c];
    }
  }
  std::printf("largest difference over all frames and channels: %.3g\n", worst);
  // Agreement means something only if the spots made the flow move the body.
  EXPECT_GT(largestVelocity, 0.5f);
}

}  // namespace
