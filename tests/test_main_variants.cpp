// Switching Studio 3D between frames swaps the main program for another variant; every frame
// must be the picture an instance that stayed at that setting draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/support/EffectInstance.h"
#include "tests/support/LiveEffectTest.h"
#include "tests/support/SpotScene.h"

namespace {

class MainVariants : public kivtest::LiveEffectTest {};

float MaxDifference(const std::vector<float>& a, const std::vector<float>& b) {
  float worst = a.size() == b.size() ? 0.f : INFINITY;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

TEST_F(MainVariants, SwitchingStudio3DDrawsWhatAnUnswitchedInstanceDraws) {
  constexpr int kW = 64, kH = 48;
  constexpr float kRelief = 0.8f;
  kivtest::SpotScene scene{kW, kH, {{8, 10, 16, 20, 2, 24}, {40, 6, 10, 12}}};
  kivtest::EffectInstance switched(kW, kH), flat(kW, kH), relief(kW, kH);
  ASSERT_TRUE(switched.ok && flat.ok && relief.ok);
  relief.Set("Studio_3D", kRelief);
  kivtest::HostFrame host(kW, kH, scene.Frame(0), kW, kH);

  // On, off, on twice (the variant stays), off: each switch and a repeat of each setting.
  const float settings[] = {0.f, kRelief, 0.f, kRelief, kRelief, 0.f};
  double time = 1.0;
  int frame = 0;
  for (float studio3D : settings) {
    SCOPED_TRACE("frame " + std::to_string(frame) + ", Studio_3D " + std::to_string(studio3D));
    host.SetInput(scene.Frame(frame++));
    time += 1.0 / 30.0;
    switched.Set("Studio_3D", studio3D);
    std::vector<float> outputs[2];
    kivtest::EffectInstance* unswitched = studio3D > 0.f ? &relief : &flat;
    kivtest::EffectInstance* order[] = {&switched, unswitched};
    for (int i = 0; i < 2; ++i) {
      order[i]->fx.SetTime(time);
      ASSERT_EQ(order[i]->Frame(host), FF_SUCCESS);
      outputs[i] = host.Output();
    }
    EXPECT_EQ(MaxDifference(outputs[0], outputs[1]), 0.f);
    // The instance not drawn this frame keeps pace, so all three share one history.
    kivtest::EffectInstance& idle = studio3D > 0.f ? flat : relief;
    idle.fx.SetTime(time);
    ASSERT_EQ(idle.Frame(host), FF_SUCCESS);
    EXPECT_GT(MaxDifference(host.Output(), outputs[1]), 0.02f) << "the relief must show";
  }
}

}  // namespace
