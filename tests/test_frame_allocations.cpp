// Once warm, a frame allocates nothing on the heap: every target, list and cache keeps its
// storage. Counted at the C++ allocation functions, which all of our code goes through.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "diagnostics/PassTimes.h"
#include "diagnostics/PerfLog.h"
#include "effects/QORV_Tolmanet.h"
#include "ffgl/GLEntryPoints.h"
#include "tests/support/FakePerfInputs.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/SpotScene.h"
#include "tests/support/HostFrame.h"
#include "tests/support/KivhostRunner.h"
#include "tests/support/TestPeer.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms too (the GL driver uses them): each must pair with the replaced deletes.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Dark picture with two bright squares that move: blobs are found and tracked every frame.
std::vector<uint8_t> Picture(int w, int h, int frame) {
  kivtest::SpotScene scene{w, h, {{8, 6, 12, 12, 1, 6}, {60, 20, 12, 10}}};
  scene.background = 30;
  return scene.Frame(frame);
}

struct Options {
  const char* what;
  float renderScale;  // option index: 2 is 75%, where the scaled target and the blit run
  bool debris;        // "Sparks" at full amount: the fx target and the debris stage run
};

// Allocations over eight warm frames after six to warm up.
long WarmFrameAllocations(const Options& o) {
  setenv("FX_DEMO_CLOCK", "1", 1);
  kivtest::SharedContext();
  EXPECT_TRUE(ffglex::LoadGLEntryPoints());
  const int w = 96, h = 54;
  kivtest::EffectInstance effect(w, h);
  EXPECT_TRUE(effect.ok);
  effect.Set("Max_Blobs", 16.f);
  effect.Set("Render_Scale", o.renderScale);
  if (o.debris) {
    effect.Set("Mask_Source", 1.f);  // luma key: the bright squares are the body and shed pieces
    effect.Set("Material", 9.f);
    effect.Set("Debris", 1.f);
  }
  const std::vector<uint8_t> pictures[2] = {Picture(w, h, 0), Picture(w, h, 3)};
  kivtest::HostFrame host(w, h, pictures[0], w, h);
  double time = 0;
  const auto frame = [&](int i) {
    host.SetInput(pictures[i % 2]);
    effect.fx.SetTime(time += 1.0 / 30.0);
    EXPECT_EQ(effect.Frame(host), FF_SUCCESS);
    host.WaitForGpu();
  };
  for (int i = 0; i < 6; ++i) frame(i);
  EXPECT_FALSE(effect.fx.Tracker().Tracks().empty()) << o.what << ": the scene should keep the blob work busy";
  if (o.debris) {
    EXPECT_GT(kiv::TestPeer::DebrisSteps(effect.fx), 0) << "debris did not run";
  }

  const long before = g_allocations.load();
  for (int i = 6; i < 14; ++i) frame(i);
  return g_allocations.load() - before;
}

TEST(FrameAllocations, WarmFramesAllocateNothing) {
  for (const Options& o : {Options{"75%, scaled target and blit", 2.f, false},
                           Options{"debris on", 0.f, true}})
    EXPECT_EQ(WarmFrameAllocations(o), 0) << o.what;
}

// With the diagnostics on, the frames that check the switch and write a line allocate nothing
// either once their buffers have grown.
TEST(FrameAllocations, DiagnosticsAllocateNothingOnceWarm) {
  kivtest::SharedContext();
  ASSERT_TRUE(ffglex::LoadGLEntryPoints());
  kivtest::FakePerfInputs inputs;
  kivtest::ScratchDir scratch("frame_allocations");
  ASSERT_TRUE(scratch.ok());
  inputs.folders.push_back(scratch.Path("missing") + "/");
  inputs.folders.push_back(scratch.Folder("KivFX") + "/");
  std::ofstream(scratch.Path("KivFX/perf_on")) << "";
  kiv::PerfSwitch perfSwitch(inputs);
  kiv::PerfLog log(perfSwitch);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  kiv::PassTimes times(true, out);
  const auto frame = [&] {
    log.BeginPerfFrame();
    for (int k = 0; k < kiv::kPassBuckets; ++k) times.BeginBucket(kiv::PassBucket(k));
    times.Collect(&log);  // the instance using the queries
    inputs.now += 0.25;
    log.EndPerfFrame(96, 54, 1.f);
  };
  for (int i = 0; i < 24; ++i) frame();  // two checks and a line
  const long before = g_allocations.load();
  for (int i = 0; i < 48; ++i) frame();  // four checks, two lines, pass-time prints
  EXPECT_EQ(g_allocations.load() - before, 0);
  EXPECT_TRUE(log.Active());
  std::ifstream written(scratch.Path("KivFX/perf.log"));
  int lines = 0;
  for (std::string line; std::getline(written, line);) ++lines;
  EXPECT_EQ(lines, 3);
  log.Release();
  std::fclose(out);
}

}  // namespace
