// No draw of a frame reads a texture that is attached to the framebuffer it draws into (a
// feedback loop: undefined in GL, although Mesa happens to give a result). The tracer checks
// every draw of the first frames and of warm ones, with every feature on, debris on and off.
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
#include "shaders/PassVertexShader.h"
#include "tests/support/EveryFeature.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/HostFrame.h"
#include "tests/support/PlugMainLibrary.h"
#include "tests/support/SpotScene.h"
#include "tests/trace/GLCallTrace.h"

namespace {

using kivtest::PlugMainLibrary;

std::vector<uint8_t> Scene(int w, int h, int frame) { return kivtest::WalkingBodyScene(w, h).Frame(frame); }

// A draw that samples the texture of the framebuffer it draws into, and one that samples
// another texture: the tracer must tell them apart, or a passing frame test would prove nothing.
TEST(FeedbackLoops, TracerSeesALoopAndOnlyALoop) {
  kivtest::SharedContext();
  ffglex::FFGLFBO target, other;
  ASSERT_TRUE(target.Create(4, 4, GL_RGBA16F) && other.Create(4, 4, GL_RGBA16F));
  ffglex::FFGLShader shader;
  ASSERT_TRUE(shader.Compile(kiv::kPassVertexShader, R"GLSL(#version 410 core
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

// With debris the frame ends in the debris composite, without it in the scaled copy: both ways.
TEST(FeedbackLoops, NoDrawOfAFrameWithEveryFeatureSamplesItsOwnTarget) {
  setenv("FX_DEMO_CLOCK", "1", 1);
  kivtest::SharedContext();
  const int w = 96, h = 54;
  for (const float material : {kivtest::kEveryFeatureMaterial, kivtest::kNoMaterial}) {
    SCOPED_TRACE(material == kivtest::kNoMaterial ? "debris off" : "debris on");
    kivtest::HostFrame host(w, h, Scene(w, h, 0), w, h);
    PlugMainLibrary lib(KIV_PLUGIN_PATH);
    ASSERT_TRUE(lib.Ok());
    void* instance = lib.Instantiate(w, h);
    ASSERT_NE(instance, nullptr);
    for (const auto& [name, value] : kivtest::kEveryFeature)
      EXPECT_EQ(lib.SetParam(instance, lib.ParamIndex(name), value), FF_SUCCESS) << name;
    EXPECT_EQ(lib.SetParam(instance, lib.ParamIndex("Material"), material), FF_SUCCESS);
    const int frames = 30;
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
    // Stabiliser, fields, main pass and the last pass: more than ten a frame either way.
    EXPECT_GE(checks.draws, 10 * frames);
    std::printf("%s: %d frames, %d draws checked, %d feedback loops\n",
                material == kivtest::kNoMaterial ? "debris off" : "debris on", frames, checks.draws,
                checks.feedbackLoops);
    EXPECT_EQ(lib.Deinstantiate(instance), FF_SUCCESS);
  }
}

}  // namespace
