// Switching Studio 3D or Volume_3D between frames swaps the main program for another variant;
// every frame must be the picture an instance that stayed at that setting draws.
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

// Each look that picks a variant: Studio 3D (the relief) and Volume_3D (the effect's lighting).
TEST_F(MainVariants, SwitchingALookDrawsWhatAnUnswitchedInstanceDraws) {
  constexpr int kW = 64, kH = 48;
  constexpr float kAmount = 0.8f;
  kivtest::SpotScene scene{kW, kH, {{8, 10, 16, 20, 2, 24}, {40, 6, 10, 12}}};
  for (const char* look : {"Studio_3D", "Volume_3D"}) {
    SCOPED_TRACE(look);
    kivtest::EffectInstance switched(kW, kH), flat(kW, kH), lit(kW, kH);
    ASSERT_TRUE(switched.ok && flat.ok && lit.ok);
    lit.Set(look, kAmount);
    kivtest::HostFrame host(kW, kH, scene.Frame(0), kW, kH);

    // On, off, on twice (the variant stays), off: each switch and a repeat of each setting.
    const float settings[] = {0.f, kAmount, 0.f, kAmount, kAmount, 0.f};
    double time = 1.0;
    int frame = 0;
    for (float amount : settings) {
      SCOPED_TRACE("frame " + std::to_string(frame) + ", amount " + std::to_string(amount));
      host.SetInput(scene.Frame(frame++));
      time += 1.0 / 30.0;
      switched.Set(look, amount);
      std::vector<float> outputs[2];
      kivtest::EffectInstance* unswitched = amount > 0.f ? &lit : &flat;
      kivtest::EffectInstance* order[] = {&switched, unswitched};
      for (int i = 0; i < 2; ++i) {
        order[i]->fx.SetTime(time);
        ASSERT_EQ(order[i]->Frame(host), FF_SUCCESS);
        outputs[i] = host.Output();
      }
      EXPECT_EQ(MaxDifference(outputs[0], outputs[1]), 0.f);
      // The instance not drawn this frame keeps pace, so all three share one history.
      kivtest::EffectInstance& idle = amount > 0.f ? flat : lit;
      idle.fx.SetTime(time);
      ASSERT_EQ(idle.Frame(host), FF_SUCCESS);
      EXPECT_GT(MaxDifference(host.Output(), outputs[1]), 0.02f) << "the look must show";
    }
  }
}

}  // namespace
