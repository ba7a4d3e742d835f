// The framework parameters a frame reads: each value from the parameter of its own name.
#include <gtest/gtest.h>

#include <utility>

#include "effects/QORV_Tolmanet.h"
#include "pipeline/FrameParameters.h"

namespace {

// Sets every framework parameter by name on a fresh effect, then checks that ReadFrameParameters
// puts each value in its own field. A value that came from a neighbour would fail, because no two
// sent values are equal.
TEST(FrameParameters, EachValueComesFromItsOwnParameter) {
  QORV_Tolmanet fx;
  // Distinct values away from every default, so a value read under a neighbour's name shows.
  const struct {
    const char* name;
    float value;
  } sent[] = {{"Edge_Smooth", 0.31f}, {"Scope", 0.f},          {"Mask_Source", 1.f}, {"Luma_Key", 0.44f},
              {"Motion_Sens", 0.27f}, {"Motion_Decay", 0.53f}, {"Inertia", 1.7f},    {"Render_Scale", 2.f},
              {"Debris", 0.66f},      {"Collide", 0.12f},      {"Ground", 0.09f},    {"Material", 7.f},
              {"Studio_3D", 0.37f},   {"Volume_3D", 0.58f}};
  for (const auto& s : sent) {
    uint32_t i = 0;
    while (i < fx.GetNumParams() && fx.GetParam(i)->GetName() != s.name) ++i;
    ASSERT_LT(i, fx.GetNumParams()) << s.name;
    ASSERT_EQ(fx.SetFloatParameter(i, s.value), FF_SUCCESS) << s.name;
  }

  const kiv::FrameParameters p = kiv::ReadFrameParameters(fx);
  EXPECT_FLOAT_EQ(p.edgeSmooth, 0.31f);
  EXPECT_FLOAT_EQ(p.scope, 0.f);
  // Mask_Source and Material are read back as integers, so 1.f and 7.f are compared as the whole
  // numbers 1 and 7.
  EXPECT_EQ(p.maskSource, 1);
  EXPECT_FLOAT_EQ(p.lumaKey, 0.44f);
  EXPECT_FLOAT_EQ(p.motionSens, 0.27f);
  EXPECT_FLOAT_EQ(p.motionDecay, 0.53f);
  EXPECT_FLOAT_EQ(p.inertia, 1.7f);
  EXPECT_FLOAT_EQ(p.renderScale, 2.f);
  EXPECT_FLOAT_EQ(p.debris, 0.66f);
  EXPECT_FLOAT_EQ(p.collide, 0.12f);
  EXPECT_FLOAT_EQ(p.ground, 0.09f);
  EXPECT_EQ(p.material, 7);
  EXPECT_FLOAT_EQ(p.studio3D, 0.37f);
  EXPECT_FLOAT_EQ(p.volume3D, 0.58f);
}

// Each look is on while its own amount is above its threshold; every other switch stays on.
TEST(FrameParameters, EachLookFollowsItsOwnAmount) {
  using kiv::MainSwitch;
  // Each case lists the main switches that must be off. Zero turns a look off and 0.4 turns it on,
  // so each case tests one amount on each side of its threshold.
  const struct {
    float inertia, studio3D, volume3D;
    kiv::MainSwitches off;
  } cases[] = {
      {0.f, 0.f, 0.f, {MainSwitch::kInertia, MainSwitch::kRelief, MainSwitch::kVolume}},
      {0.f, 0.4f, 0.f, {MainSwitch::kInertia, MainSwitch::kVolume}},
      {0.f, 0.f, 0.4f, {MainSwitch::kInertia, MainSwitch::kRelief}},
      {0.4f, 0.f, 0.f, {MainSwitch::kRelief, MainSwitch::kVolume}},
  };
  for (const auto& c : cases) {
    QORV_Tolmanet fx;
    for (const auto& [name, value] : {std::pair<const char*, float>{"Inertia", c.inertia},
                                      {"Studio_3D", c.studio3D},
                                      {"Volume_3D", c.volume3D}}) {
      uint32_t i = 0;
      while (i < fx.GetNumParams() && fx.GetParam(i)->GetName() != name) ++i;
      ASSERT_EQ(fx.SetFloatParameter(i, value), FF_SUCCESS) << name;
    }
    // The check compares whole bit sets, so a look that goes on or off through another look's
    // amount also shows up as a failure.
    EXPECT_EQ(kiv::ReadFrameParameters(fx).looks.Bits(), kiv::kAllMainSwitches.Without(c.off).Bits())
        << c.inertia << " " << c.studio3D << " " << c.volume3D;
  }
}

}  // namespace
