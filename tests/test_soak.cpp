// Eight instances on one context, every frame a random parameter of each set to a random value
// (NaN, infinities and huge values included): every output pixel stays valid premultiplied
// colour, the host's GL state is untouched and the heap stays flat.
// The suite runs 25 frames of each instance (the field passes are 480 texels wide whatever the
// output size, so a frame costs llvmpipe about 0.1-0.4 s on 2 cores);
// KIV_SOAK_FRAMES=2000 build/tests/test_soak runs the full soak, larger values a night's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/GLTestContext.h"
#include "tests/support/HeapUsage.h"
#include "tests/support/HostFrame.h"
#include "tests/support/PlugMainLibrary.h"
#include "tests/support/SpotScene.h"

namespace {

using kivtest::PlugMainLibrary;

constexpr int kInstances = 8;
constexpr int kDefaultFrames = kInstances * 25;  // frames over all instances
constexpr size_t kHeapTolerance = 256 * 1024;    // bytes the heap may drift once warm

int SoakFrames() {
  const char* v = std::getenv("KIV_SOAK_FRAMES");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : kDefaultFrames;
}

float HostileValue(std::mt19937& rng) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  static const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                   inf,
                                   -inf,
                                   3e38f,
                                   -3e38f,
                                   1e-38f,
                                   -1.f,
                                   0.f,
                                   1.f,
                                   2.f,
                                   3.f,
                                   16.f,
                                   1000.f};
  std::uniform_int_distribution<int> pick(0, 2 * int(std::size(specials)) - 1);
  const int i = pick(rng);
  if (i < int(std::size(specials))) return specials[i];
  return std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
}

// Bright squares that wander over a dark picture, with some transparency.
std::vector<uint8_t> Scene(int w, int h, int frame) {
  kivtest::SpotScene scene{w, h, {{-5, h / 2 - 5, 11, 11, 2, w}}};
  scene.background = 40;
  scene.translucentColumns = w / 4;
  return scene.Frame(frame);
}

// Colour is premultiplied when no channel exceeds alpha (one 8-bit step of rounding allowed).
std::string InvalidPixel(const std::vector<float>& rgba) {
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const float a = rgba[i + 3];
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(rgba[i + c]) || rgba[i + c] < 0.f || rgba[i + c] > 1.f) return "pixel " + std::to_string(i / 4);
    for (int c = 0; c < 3; ++c)
      if (rgba[i + c] > a + 1.5f / 255.f)
        return "pixel " + std::to_string(i / 4) + " channel " + std::to_string(c) + " " +
               std::to_string(rgba[i + c]) + " over alpha " + std::to_string(a);
  }
  return "";
}

TEST(Soak, EightInstancesUnderHostileParameters) {
  setenv("FX_DEMO_CLOCK", "1", 1);
  kivtest::SharedContext();
  const int w = 48, h = 27;
  const int frames = SoakFrames();
  kivtest::HostFrame host(w, h, Scene(w, h, 0), w, h);
  PlugMainLibrary lib(KIV_PLUGIN_PATH);
  ASSERT_TRUE(lib.Ok());
  const uint32_t params = lib.CallU(ffcode::GetNumParameters);
  std::vector<void*> instances;
  for (int i = 0; i < kInstances; ++i) {
    instances.push_back(lib.Instantiate(w, h));
    ASSERT_NE(instances.back(), nullptr);
  }
  std::mt19937 rng;
  std::uniform_int_distribution<uint32_t> pickParam(0, params - 1);
  double time = 0;
  // The same hostile run again and again, and the lowest heap figure of its last frames each
  // time: the first two leave the driver's caches holding every program and state the run
  // reaches (the effect makes its programs ready over many frames, and draws some for the first
  // time only when the same setting comes round again), and a leak grows the heap again in the
  // third. On a loaded machine the caches can still be settling there, growing by less each run:
  // up to two more runs decide, as a leak grows the heap in every one.
  const int window = std::max(frames / 5, 1);
  constexpr int kFirstJudged = 2, kMostRuns = 5;
  std::vector<size_t> heapEnd;
  auto grewInLastRun = [&] { return heapEnd.back() > heapEnd[heapEnd.size() - 2] + kHeapTolerance; };
  for (int run = 0; run < kMostRuns && (run <= kFirstJudged || grewInLastRun()); ++run) {
    heapEnd.push_back(SIZE_MAX);
    rng.seed(1234);
    for (int frame = 0; frame < frames; ++frame) {
      const size_t heap = kivtest::HeapBytesInUse();
      if (frame >= frames - window) heapEnd[run] = std::min(heapEnd[run], heap);
      void* instance = instances[frame % kInstances];
      if (frame % kInstances == 0) {
        host.SetInput(Scene(w, h, frame / kInstances));
        time += 1.0 / 30.0;
      }
      const uint32_t index = pickParam(rng);
      const float value = HostileValue(rng);
      ASSERT_EQ(lib.SetParam(instance, index, value), FF_SUCCESS);
      ASSERT_EQ(lib.CallP(ffcode::SetTime, &time, instance), FF_SUCCESS);
      host.Begin();
      ASSERT_EQ(lib.CallP(ffcode::ProcessOpenGL, host.Record(), instance), FF_SUCCESS) << "frame " << frame;
      host.End();
      ASSERT_EQ(kivtest::HostStateViolations(), "") << "frame " << frame;
      ASSERT_EQ(InvalidPixel(host.Output()), "")
          << "frame " << frame << " after parameter " << index << " = " << value;
    }
  }
  std::string ends;
  for (size_t end : heapEnd) ends += (ends.empty() ? "" : ", ") + std::to_string(end);
  std::printf("%d frames on %d instances, %zu times; lowest heap in use in the last %d frames: %s bytes\n", frames,
              kInstances, heapEnd.size(), window, ends.c_str());
  EXPECT_FALSE(grewInLastRun()) << "the heap grew in every run from the third: " << ends;
  for (void* instance : instances) EXPECT_EQ(lib.Deinstantiate(instance), FF_SUCCESS);
  EXPECT_EQ(lib.CallU(ffcode::Deinitialise), FF_SUCCESS);
}

}  // namespace
