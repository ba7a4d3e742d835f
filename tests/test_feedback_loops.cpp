// No draw of a frame reads a texture that is attached to the framebuffer it draws into (a
// feedback loop: undefined in GL, although Mesa happens to give a result). The tracer checks
// every draw of the first frames and of warm ones, with every feature on, debris included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "ffgl/GL.h"
#include "ffgl/ScopedBindings.h"
#include "pipeline/FieldVertexShader.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/HostFrame.h"
#include "tests/support/PlugMainLibrary.h"
#include "tests/support/SpotScene.h"
#include "tests/trace/GLCallTrace.h"

namespace {

using kivtest::PlugMainLibrary;

const std::vector<std::pair<std::string, float>> kEveryFeature = {
    {"Scope", 1.f},     {"Edge_Smooth", 0.8f}, {"Blob_Source", 0.f}, {"Max_Blobs", 16.f},
    {"Render_Scale", 3.f /* 50%: the scaled copy runs */},            {"Studio_3D", 0.7f},
    {"Volume_3D", 0.8f}, {"Inertia", 1.5f},    {"Material", 9.f /* Sparks */},
    {"Debris", 1.f},    {"Collide", 1.f},      {"Ground", 1.f},      {"Extra", 1.f}};

// A bright body that moves, on a transparent background.
std::vector<uint8_t> Scene(int w, int h, int frame) {
  kivtest::SpotScene scene{w, h, {{6, 8, 14, h - 14, 3, 30}}};
  scene.spot = 240;
  scene.background = scene.backgroundAlpha = 0;
  return scene.Frame(frame);
}

// A draw that samples the texture of the framebuffer it draws into, and one that samples
// another texture: the tracer must tell them apart, or a passing frame test would prove nothing.
TEST(FeedbackLoops, TracerSeesALoopAndOnlyALoop) {
  kivtest::SharedContext();
  ffglex::FFGLFBO target, other;
  ASSERT_TRUE(target.Create(4, 4, GL_RGBA16F) && other.Create(4, 4, GL_RGBA16F));
  ffglex::FFGLShader shader;
  ASSERT_TRUE(shader.Compile(kiv::kFieldVertexShader, R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D picture;
void main() { fragColor = texture(picture, uv); }
)GLSL"));
  ffglex::FFGLScreenQuad quad;
  ASSERT_TRUE(quad.Initialise());
  for (const ffglex::FFGLFBO* sampled : {&other, &target}) {
    kivtrace::StartTrace();
    {
      ffglex::ScopedFBOBinding fbo(target.GetGLID());
      ffglex::ScopedViewport viewport(0, 0, 4, 4);
      ffglex::ScopedShaderBinding program(shader.GetGLID());
      ffglex::ScopedTextureBinding texture(GL_TEXTURE_2D, sampled->GetTextureID());
      glUniform1i(glGetUniformLocation(shader.GetGLID(), "picture"), 0);
      quad.Draw();
    }
    kivtrace::StopTrace();
    const kivtrace::DrawChecks checks = kivtrace::CheckedDraws();
    EXPECT_EQ(checks.draws, 1);
    EXPECT_EQ(checks.feedbackLoops, sampled == &target ? 1 : 0) << checks.loops;
  }
  quad.Release();
  shader.FreeGLResources();
  target.Release();
  other.Release();
}

TEST(FeedbackLoops, NoDrawOfAFrameWithEveryFeatureSamplesItsOwnTarget) {
  setenv("FX_DEMO_CLOCK", "1", 1);
  kivtest::SharedContext();
  const int w = 96, h = 54;
  kivtest::HostFrame host(w, h, Scene(w, h, 0), w, h);
  PlugMainLibrary lib(KIV_PLUGIN_PATH);
  ASSERT_TRUE(lib.Ok());
  void* instance = lib.Instantiate(w, h);
  ASSERT_NE(instance, nullptr);
  for (const auto& [name, value] : kEveryFeature)
    EXPECT_EQ(lib.SetParam(instance, lib.ParamIndex(name), value), FF_SUCCESS) << name;
  const int frames = 40;
  double time = 0;
  kivtrace::StartTrace();
  for (int frame = 0; frame < frames; ++frame) {
    host.SetInput(Scene(w, h, frame));
    time += 1.0 / 30.0;
    lib.CallP(ffcode::SetTime, &time, instance);
    host.Begin();
    EXPECT_EQ(lib.CallP(ffcode::ProcessOpenGL, host.Record(), instance), FF_SUCCESS);
    host.End();
  }
  kivtrace::StopTrace();
  const kivtrace::DrawChecks checks = kivtrace::CheckedDraws();
  EXPECT_EQ(checks.feedbackLoops, 0) << checks.loops;
  // Fields, main pass, debris simulation and drawing, the scaled copy: well over ten a frame.
  EXPECT_GE(checks.draws, 10 * frames);
  std::printf("%d frames, %d draws checked, %d feedback loops\n", frames, checks.draws, checks.feedbackLoops);
  EXPECT_EQ(lib.Deinstantiate(instance), FF_SUCCESS);
}

}  // namespace
