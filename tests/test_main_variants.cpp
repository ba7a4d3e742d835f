// Switching Studio 3D or Volume_3D between frames swaps the main program for another variant;
// every frame must be the picture an instance that stayed at that setting draws. And whatever
// variant an instance picks for its settings and output size, it draws what the complete
// program draws with the same values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pipeline/FrameParameters.h"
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

// Always the complete program, whatever the frame's switches: the reference for the variants.
class CompleteProgramEffect : public QORV_Tolmanet {
 private:
  ffglex::FFGLShader& MainProgram(kiv::MainSwitches) override { return SelectMainVariant(0); }
};

struct Looks {
  float inertia, studio3D, volume3D;
};

// The last of a few frames of a body moving right (a transparent picture around it), drawn
// into a float output so that a look at a sliver above its threshold still shows.
template <class Effect>
std::vector<float> MovingBodyPicture(const Looks& looks, int outWidth, int outHeight) {
  constexpr int kW = 64, kH = 48, kFrames = 5;
  kivtest::SpotScene scene{kW, kH, {{6, 12, 18, 22, 8}}};
  scene.background = 0;
  scene.backgroundAlpha = 0;
  kivtest::BasicEffectInstance<Effect> instance(outWidth, outHeight);
  EXPECT_TRUE(instance.ok);
  if (!instance.ok) return {};
  instance.Set("Inertia", looks.inertia);
  instance.Set("Studio_3D", looks.studio3D);
  instance.Set("Volume_3D", looks.volume3D);
  instance.Set("Render_Scale", 1.f);  // "Full": the output size is the drawn size
  kivtest::HostFrame host(kW, kH, scene.Frame(0), outWidth, outHeight, GL_RGBA32F);
  for (int frame = 0; frame < kFrames; ++frame) {
    host.SetInput(scene.Frame(frame));
    instance.fx.SetTime(1.0 + frame / 30.0);
    EXPECT_EQ(instance.Frame(host), FF_SUCCESS);
  }
  return host.Output();
}

// Each case names the one look it probes; the complete program with that look at 0 must draw
// another picture whenever the program runs the look at the case's value.
TEST_F(MainVariants, ChosenVariantDrawsWhatTheCompleteProgramDraws) {
  const float nan = std::nanf("");
  enum Probe { kInertia, kStudio, kVolume };
  struct Case {
    const char* what;
    Looks looks;
    int width, height;
    Probe probe;
    bool shows;  // the probed look changes the picture
  } cases[] = {
      {"everything off", {0.f, 0.f, 0.f}, 64, 48, kInertia, false},
      {"Inertia just above 0", {0.1f, 0.f, 0.f}, 64, 48, kInertia, true},
      {"Inertia 0.4", {0.4f, 0.f, 0.f}, 64, 48, kInertia, true},
      {"Inertia NaN", {nan, 0.f, 0.f}, 64, 48, kInertia, false},
      {"Studio 3D at its threshold", {1.f, 0.001f, 0.f}, 64, 48, kStudio, false},
      {"Studio 3D just above its threshold", {1.f, 0.0012f, 0.f}, 64, 48, kStudio, true},
      {"Studio 3D 0.4", {1.f, 0.4f, 0.f}, 64, 48, kStudio, true},
      {"Studio 3D NaN", {1.f, nan, 0.f}, 64, 48, kStudio, false},
      {"Volume 3D at its threshold", {1.f, 0.f, 0.001f}, 64, 48, kVolume, false},
      {"Volume 3D just above its threshold", {1.f, 0.f, 0.0012f}, 64, 48, kVolume, true},
      {"Volume 3D 0.4", {0.4f, 0.4f, 0.4f}, 64, 48, kVolume, true},
      {"Volume 3D NaN", {1.f, 0.f, nan}, 64, 48, kVolume, true},
      // Above 4,000,000 pixels the low-passed field stands in for the per-pixel filter.
      {"above 4 MP, Inertia 0.4", {0.4f, 0.4f, 0.4f}, 4000, 1001, kInertia, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> chosen = MovingBodyPicture<QORV_Tolmanet>(c.looks, c.width, c.height);
    const std::vector<float> complete = MovingBodyPicture<CompleteProgramEffect>(c.looks, c.width, c.height);
    ASSERT_FALSE(complete.empty());
    // Where the field is flat the variant's normal is a constant, so its lighting folds at
    // compile time; the complete program's run-time powers of the same numbers differ in the
    // last bits (seen: 3e-8).
    EXPECT_LE(MaxDifference(chosen, complete), 1e-6f);
    Looks off = c.looks;
    (c.probe == kInertia ? off.inertia : c.probe == kStudio ? off.studio3D : off.volume3D) = 0.f;
    const float toOff =
        MaxDifference(MovingBodyPicture<CompleteProgramEffect>(off, c.width, c.height), complete);
    if (c.shows)
      EXPECT_GT(toOff, 0.f) << "the look does not show: the case proves nothing";
    else
      EXPECT_EQ(toOff, 0.f);
  }
}

}  // namespace
