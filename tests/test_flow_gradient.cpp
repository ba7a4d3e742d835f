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

// Kept on purpose: the independent reference this test compares the product against.
// 5 x 5 window of central differences of bilinear reads, 6 filtered reads a window point.
const char* const kSinglePassPhysicsFragment = R"GLSL(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 springOut;
layout(location = 1) out vec4 bodyOut;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;

const float kStiffness = 101.0;
const float kDamping = 2.0 * 0.35 * sqrt(kStiffness);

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
    structure = sxx + syy;
    float lambda = 0.02 * structure + 0.001;
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    return vn * smoothstep(0.03, 0.09, length(vn));
}

// Points inside the body weigh more, so a limb moves as a whole.
vec2 neighbourVelocity(vec2 e)
{
    vec2 sum = vec2(0.0);
    float weight = 0.0;
    for (int k = 0; k < 8; ++k) {
        float a = 6.2831853 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(a), sin(a)) * e * 2.5;
        float m = 0.3 + texture(fieldTex, q).g;
        sum += m * texture(physTex, q).rg;
        weight += m;
    }
    return sum / weight;
}

void main()
{
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 P = texture(physTex, uv);
    vec4 V = texture(physVTex, uv);

    float structure;
    vec2 vn = opticalFlow(e, structure);
    float wc = smoothstep(20.0, 200.0, structure) * warm;

    // Remembered velocity fades at 1.5/s inside the body and 4/s in empty space.
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * (4.0 + (1.5 - 4.0) * inside));
    vec2 vel = (((0.65 * neighbourVelocity(e) + 0.35 * P.rg) * keep) * (1.0 - 0.6 * wc) + vn * 0.6 * wc) * warm;

    vec2 acc = clamp((vel - P.rg) / dt, -6.0, 6.0);
    vec2 sv = V.rg + (-kStiffness * P.ba - kDamping * V.rg - 3.0 * inertia * acc) * dt;
    vec2 D = clamp(P.ba + sv * dt, -0.08, 0.08);

    springOut = storable(vec4(sv * warm, F.g, F.a));
    bodyOut = storable(vec4(vel, D * warm));
}
)GLSL";

class SinglePassPhysics {
 public:
  bool Compile() {
    if (!program_.Compile(kSinglePassPhysicsFragment, {"fieldTex", "physTex", "physVTex"})) return false;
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
        in.maskField, in.bodyField, in.springField);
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
