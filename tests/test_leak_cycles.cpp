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
constexpr int kWindow = 20;                    // cycles whose heap floor is taken; four in a run
constexpr size_t kHeapTolerance = 128 * 1024;  // the floor creeps by ~100 bytes a cycle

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
  return n >= kWarmCycles + 4 * kWindow ? n : 100;
}

// The driver's heap sits on one level after an instance with debris and on another, megabytes
// apart, after one without, and single figures jump by megabytes either way (its caches) above a
// floor that mostly holds still. Once in a few hundred cycles that floor itself steps up by
// about a megabyte and stays (a table of the driver's growing), and after instances with debris
// it can rise and fall back by a megabyte. A leak lifts the floor after every instance. So per
// kind of cycle the floor (the lowest figure) of each window is taken, the steps from one window
// to the next of both kinds are pooled, and the growth over the run is the lower median step
// times the steps of one kind: one step of the driver's, up or down, moves that median little,
// a leak lifts every step.
using Floors = std::vector<std::vector<size_t>>;  // [kind of cycle][window]

Floors WindowFloors(const std::vector<size_t>& heapBeforeCycle, int firstCycle, int window) {
  const int windows = (int(heapBeforeCycle.size()) - firstCycle) / window;
  Floors floors(2, std::vector<size_t>(size_t(windows), SIZE_MAX));
  for (int c = firstCycle; c < firstCycle + windows * window; ++c) {
    size_t& lowest = floors[size_t(c % 2)][size_t((c - firstCycle) / window)];
    lowest = std::min(lowest, heapBeforeCycle[c]);
  }
  return floors;
}

size_t HeapGrowth(const Floors& floors) {
  std::vector<double> steps;
  for (const auto& kind : floors)
    for (size_t w = 1; w < kind.size(); ++w) steps.push_back(double(kind[w]) - double(kind[w - 1]));
  std::nth_element(steps.begin(), steps.begin() + (steps.size() - 1) / 2, steps.end());
  return size_t(std::max(0.0, steps[(steps.size() - 1) / 2] * double(floors[0].size() - 1)));
}

std::string Describe(const Floors& floors) {
  std::string text;
  for (size_t kind = 0; kind < floors.size(); ++kind) {
    text += kind == 0 ? "\nfloors before debris cycles:" : "\nfloors before blit cycles:";
    for (size_t lowest : floors[kind]) text += " " + std::to_string(lowest);
  }
  return text;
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

  std::vector<size_t> heapBeforeCycle;
  auto runCycles = [&](int cycles) {
    for (int n = 0; n < cycles; ++n) {
      const int cycle = int(heapBeforeCycle.size());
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
      if (cycle % 25 == 0 || n == cycles - 1) {
        ASSERT_EQ(kivtest::CountLiveGLObjects(), withKeeper) << "after cycle " << cycle;
      }
    }
  };

  const int cycles = Cycles();
  runCycles(cycles);
  if (HasFatalFailure()) return;
  int firstJudged = kWarmCycles;
  Floors floors = WindowFloors(heapBeforeCycle, firstJudged, kWindow);
  size_t growth = HeapGrowth(floors);
  if (growth > kHeapTolerance) {
    // On some machines the driver's caches are still settling here; a leak keeps lifting the
    // floor, so twice as many cycles more decide.
    std::printf("heap floor growth %zu bytes from cycle %d;%s\nconfirming over %d more cycles\n", growth,
                firstJudged, Describe(floors).c_str(), 2 * cycles);
    runCycles(2 * cycles);
    if (HasFatalFailure()) return;
    firstJudged = cycles;
    floors = WindowFloors(heapBeforeCycle, firstJudged, kWindow);
    growth = HeapGrowth(floors);
  }
  EXPECT_LE(growth, kHeapTolerance) << "the heap's floor grew by " << growth << " bytes from cycle " << firstJudged
                                  << Describe(floors);
  std::printf("%d cycles; heap floor growth from cycle %d, windows of %d: %zu bytes\n", int(heapBeforeCycle.size()),
              firstJudged, kWindow, growth);

  EXPECT_EQ(lib.Deinstantiate(keeper), FF_SUCCESS);
  EXPECT_EQ(lib.CallU(ffcode::Deinitialise), FF_SUCCESS);
  EXPECT_EQ(kivtest::CountLiveGLObjects(), baseline);
  EXPECT_EQ(kivtest::HostStateViolations(), "");
}

}  // namespace
