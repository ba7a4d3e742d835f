// Once an instance has drawn its first frame, no frame waits for the driver's compiler: a
// program is compiled in one frame and drawn from a later one, no compile or link status is
// read before the driver says it has finished, and at most the budget's first draws fall in
// one frame (a driver may generate a program's machine code at its first draw), through every
// look, render scale and debris material switched on and off.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "ffgl/PreparationBudget.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/LiveEffectTest.h"
#include "tests/support/SpotScene.h"
#include "tests/support/TestPeer.h"
#include "tests/trace/GLCallTrace.h"

namespace {

class ProgramPreparation : public kivtest::LiveEffectTest {};

struct Setting {
  const char* name;
  float value;
};

// Each setting is held for kHold frames; what one switches on the next switches off again.
constexpr int kHold = 8;
const Setting kSchedule[] = {
    {"Studio_3D", 1.f}, {"Volume_3D", 1.f}, {"Studio_3D", 0.f}, {"Inertia", 0.f},  {"Volume_3D", 0.f},
    {"Inertia", 2.f},   {"Render_Scale", 3.f}, {"Render_Scale", 0.f}, {"Debris", 1.f}, {"Material", 1.f},
    {"Material", 2.f},  {"Material", 3.f},  {"Material", 4.f},  {"Material", 5.f},  {"Material", 6.f},
    {"Material", 7.f},  {"Material", 8.f},  {"Material", 9.f},  {"Material", 10.f}, {"Material", 11.f},
    {"Studio_3D", 1.f}, {"Material", 0.f},
};

TEST_F(ProgramPreparation, NoFrameWaitsForACompileOrDrawsMoreFirstTimeProgramsThanTheBudget) {
  constexpr int kW = 96, kH = 64;
  const kivtest::SpotScene scene = kivtest::WalkingBodyScene(kW, kH);
  kivtrace::StartTrace();
  kivtest::EffectInstance effect(kW, kH, kivtest::Preparation::InFrames);
  ASSERT_TRUE(effect.ok);
  kivtest::HostFrame host(kW, kH, scene.Frame(0), kW, kH);
  int frame = 0;
  const auto draw = [&] {
    kivtrace::BeginFrame();
    host.SetInput(scene.Frame(frame));
    effect.fx.SetTime(1.0 + frame++ / 30.0);
    ASSERT_EQ(effect.Frame(host), FF_SUCCESS);
  };
  draw();  // the first frame prepares what it draws, as GL initialisation does
  kivtrace::JudgeFromNextFrame();
  long long debrisSteps = 0;
  for (const Setting& setting : kSchedule) {
    SCOPED_TRACE(std::string(setting.name) + " = " + std::to_string(setting.value));
    effect.Set(setting.name, setting.value);
    for (int i = 0; i < kHold; ++i) draw();
    std::printf("%s = %g: frames up to %d\n", setting.name, setting.value, frame);
    if (setting.name == std::string("Material") && setting.value > 0.f) {
      EXPECT_GT(kiv::TestPeer::DebrisSteps(effect.fx), debrisSteps) << "debris must start within " << kHold
                                                                     << " frames";
      debrisSteps = kiv::TestPeer::DebrisSteps(effect.fx);
    }
  }
  const kivtrace::ProgramChecks checks = kivtrace::CheckedPrograms();
  kivtrace::StopTrace();
  EXPECT_EQ(checks.statusWaits, 0) << checks.notes;
  EXPECT_EQ(checks.drawnWhereLinked, 0) << checks.notes;
  EXPECT_LE(checks.mostFirstDrawsInAFrame, ffglex::PreparationBudget::kFirstDrawsPerFrame) << checks.notes;
  // The work was done in these frames, not skipped: variants and debris were compiled and drawn.
  EXPECT_GT(checks.links, 20);
  EXPECT_GT(checks.firstDraws, 20);
  EXPECT_TRUE(effect.fx.MainVariantsCompiled());
}

// The checks above see a program compiled and drawn in one frame, as a compile on demand does.
TEST_F(ProgramPreparation, TheChecksSeeAProgramDrawnInTheFrameItWasCompiled) {
  kivtrace::StartTrace();
  kivtrace::BeginFrame();
  kivtrace::JudgeFromNextFrame();
  kivtrace::BeginFrame();
  ffglex::FFGLScreenQuad quad;
  ffglex::FFGLFBO target;
  ffglex::FFGLShader shader;
  ASSERT_TRUE(quad.Initialise() && target.Create(4, 4, GL_RGBA8));
  ASSERT_TRUE(shader.Compile(kiv::kPassVertexShader, kiv::kCopyFragment));
  {
    ffglex::ScopedFBOBinding framebuffer(target.GetGLID());
    ffglex::ScopedViewport viewport(0, 0, 4, 4);
    ffglex::ScopedShaderBinding program(shader.GetGLID());
    quad.Draw();
  }
  const kivtrace::ProgramChecks checks = kivtrace::CheckedPrograms();
  kivtrace::StopTrace();
  shader.FreeGLResources();
  target.Release();
  quad.Release();
  EXPECT_EQ(checks.links, 1);
  EXPECT_EQ(checks.firstDraws, 1);
  EXPECT_EQ(checks.drawnWhereLinked, 1);
}

}  // namespace
