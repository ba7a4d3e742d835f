// A warm frame never makes the render thread wait for the GPU: 100 frames with every feature on
// (blob readback included) are traced at the GL entry points for the calls that block. Every GL
// call of those frames is counted too (printed by name), and none may upload to a uniform the
// program does not use.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/GL.h"
#include "tests/support/EveryFeature.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/HostFrame.h"
#include "tests/support/PlugMainLibrary.h"
#include "tests/support/SpotScene.h"
#include "tests/trace/GLCallCount.h"
#include "tests/trace/GLCallTrace.h"

namespace {

using kivtest::PlugMainLibrary;


std::vector<uint8_t> Scene(int w, int h, int frame) { return kivtest::WalkingBodyScene(w, h).Frame(frame); }

// The tracer must see what it counts, or a passing test would prove nothing.
TEST(SteadyFrameCalls, TracerSeesBlockingCalls) {
  kivtest::SharedContext();
  kivtrace::StartTrace();
  glFinish();
  float pixel[4];
  {
    kivtest::ExpectedGLMessages noDefaultFramebuffer;  // see below
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel);
  }
  GLuint query = 0;
  glGenQueries(1, &query);
  glBeginQuery(GL_TIME_ELAPSED, query);
  glEndQuery(GL_TIME_ELAPSED);
  GLuint64 ns = 0;
  glGetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
  glDeleteQueries(1, &query);
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
  glDeleteSync(fence);
  const kivtrace::BlockingCalls c = kivtrace::StopTrace();
  // Reading the surfaceless context's default framebuffer fails; a host with that error pending
  // would have the plugin keep it for it every frame, which the frames below must not count.
  while (glGetError() != GL_NO_ERROR) {
  }
  EXPECT_EQ(c.finish, 1);
  EXPECT_EQ(c.clientReadPixels, 1);
  EXPECT_EQ(c.blockingQueryReads, 1);
  EXPECT_EQ(c.waits, 1);
}

TEST(SteadyFrameCalls, WarmFramesNeverWait) {
  setenv("FX_DEMO_CLOCK", "1", 1);
  kivtest::SharedContext();
  const int w = 64, h = 36;
  kivtest::HostFrame host(w, h, Scene(w, h, 0), w, h);
  PlugMainLibrary lib(KIV_PLUGIN_PATH);
  ASSERT_TRUE(lib.Ok());
  void* instance = lib.Instantiate(w, h);
  ASSERT_NE(instance, nullptr);
  for (const auto& [name, value] : kivtest::kEveryFeature)
    EXPECT_EQ(lib.SetParam(instance, lib.ParamIndex(name), value), FF_SUCCESS);
  double time = 0;
  kivtrace::BlockingCalls calls;
  kivtrace::GLCallCounts counts;  // of the frame calls alone
  for (int frame = 0; frame < 110; ++frame) {
    host.SetInput(Scene(w, h, frame));
    time += 1.0 / 30.0;
    lib.CallP(ffcode::SetTime, &time, instance);
    host.Begin();
    if (frame == 10) kivtrace::StartTrace();
    const kivtrace::GLCallCounts before = kivtrace::CountGLCalls();
    EXPECT_EQ(lib.CallP(ffcode::ProcessOpenGL, host.Record(), instance), FF_SUCCESS);
    if (frame >= 10) counts = counts + (kivtrace::CountGLCalls() - before);
    if (frame == 109) calls = kivtrace::StopTrace();
    host.End();
  }
  EXPECT_EQ(calls.Blocking(), 0) << kivtrace::Describe(calls);
  EXPECT_GT(calls.packReadPixels, 0) << "the blob readback should run: " << kivtrace::Describe(calls);
  EXPECT_GT(calls.maps, 0) << kivtrace::Describe(calls);
  EXPECT_GT(counts.byName["glDrawArrays"], 0) << "the call count should see the frames' draws";
  EXPECT_EQ(counts.uniformsToNoLocation, 0) << "uploads to uniforms the programs do not use";
  std::printf("100 warm frames: %s\n", kivtrace::Describe(calls).c_str());
  std::printf("GL calls per warm frame: %.1f, of them uniform uploads to location -1: %.1f\n", counts.total / 100.0,
              counts.uniformsToNoLocation / 100.0);
  for (const auto& [name, n] : counts.byName) std::printf("  %s %.1f\n", name.c_str(), n / 100.0);
  EXPECT_EQ(lib.Deinstantiate(instance), FF_SUCCESS);
}

}  // namespace
