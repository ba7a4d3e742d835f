// 100 instances made, run with every feature on, and destroyed one after another: afterwards no
// GL object of theirs is alive and the heap has not grown. Debris draws the output in place of
// the scaled blit, so every other instance runs debris and the rest blit. One instance is kept
// alive beside them so the shared programs stay compiled (as in a host with a clip always loaded)
// and the cycles test what an instance itself makes and frees; the last destruction then frees
// the shared rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "debris/DebrisAtlasPass.h"
#include "ffgl/ScopedBindings.h"
#include "tests/support/EveryFeature.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/HeapUsage.h"
#include "tests/support/HostFrame.h"
#include "tests/support/PlugMainLibrary.h"
#include "tests/support/SpotScene.h"

namespace {

using kivtest::PlugMainLibrary;

constexpr int kWarmCycles = 10;               // caches in the driver settle in these
constexpr int kWindow = 30;                    // cycles whose heap figures are compared
constexpr size_t kHeapTolerance = 256 * 1024;  // the median level creeps by ~140 bytes a cycle

using kivtest::kEveryFeature;
using kivtest::kNoMaterial;

// Live 2D textures of the debris piece atlas's size: an instance with debris has one.
int LiveAtlases() {
  int n = 0;
  for (GLuint name = 1; name < 4096; ++name) {
    if (glIsTexture(name) != GL_TRUE) continue;
    GLint w = 0, h = 0;
    ffglex::ScopedTextureBinding bind(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    n += w == kiv::kAtlasWidth && h == kiv::kAtlasHeight;
  }
  while (glGetError() != GL_NO_ERROR) {
  }  // names of other targets do not bind to GL_TEXTURE_2D
  return n;
}

// KIV_LEAK_CYCLES=<n> runs n cycles instead of 100.
int Cycles() {
  const char* v = std::getenv("KIV_LEAK_CYCLES");
  const int n = v ? std::atoi(v) : 0;
  return n >= kWarmCycles + 2 * kWindow ? n : 100;
}

// The driver's heap sits on one level after an instance with debris and on another, megabytes
// apart, after one without, and single figures jump by megabytes either way (its caches); after
// one kind of instance the level can wander by a megabyte for hundreds of cycles. So the figure
// compared is the median over the cycles of one kind in a window, and the smaller growth of the
// two kinds counts: a leak stays in the heap and lifts both by its size times the cycles between
// the windows, the driver's wandering lifts one.
size_t HeapGrowth(const std::vector<size_t>& heapBeforeCycle, int firstEarly, int firstLate, int window) {
  auto median = [&](int first, int parity) {
    std::vector<size_t> figures;
    for (int c = first; c < first + window; ++c)
      if (c % 2 == parity) figures.push_back(heapBeforeCycle[c]);
    std::nth_element(figures.begin(), figures.begin() + figures.size() / 2, figures.end());
    return figures[figures.size() / 2];
  };
  size_t growth = SIZE_MAX;
  for (int parity = 0; parity < 2; ++parity) {
    const size_t early = median(firstEarly, parity), late = median(firstLate, parity);
    growth = std::min(growth, late > early ? late - early : 0);
  }
  return growth;
}

// A person-shaped opaque region that moves, on a transparent background.
std::vector<uint8_t> Scene(int w, int h, int frame) {
  kivtest::SpotScene scene{w, h, {{10, 8, 16, h - 14, 3, 20}}};
  scene.spot = 230;
  scene.background = scene.backgroundAlpha = 0;
  return scene.Frame(frame);
}

void RunFrames(const PlugMainLibrary& lib, void* instance, kivtest::HostFrame& host, double& time, int w, int h) {
  // The second frame collects the first one's readback.
  for (int f = 0; f < 2; ++f) {
    host.SetInput(Scene(w, h, f));
    time += 1.0 / 30.0;
    EXPECT_EQ(lib.CallP(ffcode::SetTime, &time, instance), FF_SUCCESS);
    host.Begin();
    EXPECT_EQ(lib.CallP(ffcode::ProcessOpenGL, host.Record(), instance), FF_SUCCESS);
    host.End();
  }
}

TEST(LeakCycles, HundredInstancesLeaveNoObjectAndNoHeap) {
  setenv("FX_DEMO_CLOCK", "1", 1);
  kivtest::SharedContext();
  const int w = 64, h = 36;
  kivtest::HostFrame host(w, h, Scene(w, h, 0), w, h);
  const kivtest::LiveGLObjects baseline = kivtest::CountLiveGLObjects();
  PlugMainLibrary lib(KIV_PLUGIN_PATH);
  ASSERT_TRUE(lib.Ok());
  std::vector<std::pair<uint32_t, float>> settings;
  for (const auto& [name, value] : kEveryFeature) settings.emplace_back(lib.ParamIndex(name), value);
  const uint32_t material = lib.ParamIndex("Material");
  double time = 0;

  void* keeper = lib.Instantiate(w, h);
  ASSERT_NE(keeper, nullptr);
  for (const auto& [index, value] : settings) lib.SetParam(keeper, index, value);
  RunFrames(lib, keeper, host, time, w, h);
  const kivtest::LiveGLObjects withKeeper = kivtest::CountLiveGLObjects();
  const int keeperAtlases = LiveAtlases();
  EXPECT_EQ(keeperAtlases, 1) << "the keeper runs debris";

  const int kCycles = Cycles();
  std::vector<size_t> heapBeforeCycle;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    glFinish();  // the driver's frames in flight hold memory of their own, more of it under load
    heapBeforeCycle.push_back(kivtest::HeapBytesInUse());
    void* instance = lib.Instantiate(w, h);
    ASSERT_NE(instance, nullptr) << "cycle " << cycle;
    for (const auto& [index, value] : settings) EXPECT_EQ(lib.SetParam(instance, index, value), FF_SUCCESS);
    const bool debris = cycle % 2 == 0;
    if (!debris) {
      EXPECT_EQ(lib.SetParam(instance, material, kNoMaterial), FF_SUCCESS);
    }
    RunFrames(lib, instance, host, time, w, h);
    EXPECT_EQ(kivtest::HostStateViolations(), "") << "cycle " << cycle;
    if (cycle < 2) {
      EXPECT_EQ(LiveAtlases(), keeperAtlases + (debris ? 1 : 0)) << "cycle " << cycle;
    }
    EXPECT_EQ(lib.Deinstantiate(instance), FF_SUCCESS);
    if (cycle % 25 == 0 || cycle == kCycles - 1) {
      ASSERT_EQ(kivtest::CountLiveGLObjects(), withKeeper) << "after cycle " << cycle;
    }
  }
  const size_t growth = HeapGrowth(heapBeforeCycle, kWarmCycles, kCycles - kWindow, kWindow);
  EXPECT_LE(growth, kHeapTolerance) << "the heap grew by " << growth << " bytes between cycles " << kWarmCycles
                                    << "-" << kWarmCycles + kWindow - 1 << " and the last " << kWindow;
  std::printf("%d cycles; median heap growth from cycles %d-%d to the last %d: %zu bytes\n", kCycles, kWarmCycles,
              kWarmCycles + kWindow - 1, kWindow, growth);

  EXPECT_EQ(lib.Deinstantiate(keeper), FF_SUCCESS);
  EXPECT_EQ(lib.CallU(ffcode::Deinitialise), FF_SUCCESS);
  EXPECT_EQ(kivtest::CountLiveGLObjects(), baseline);
  EXPECT_EQ(kivtest::HostStateViolations(), "");
}

}  // namespace
