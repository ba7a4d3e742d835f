// The parameter list as a host sees it, and how values set by the host are stored and read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "debris/MaterialTable.h"
#include "effects/QORV_Tolmanet.h"
#include "plugin/FXBase.h"

namespace {

// One row of the parameter table a host should see; `labels` stays empty for Standard parameters,
// and for Option parameters `max` is the label count minus one.
struct Expected {
  const char* name;
  const char* display;
  uint32_t type;
  float min, max, def;
  std::vector<std::string> labels;
};

// Row order is the parameter index: Mix sits at 12, Material at 17, Render_Scale at 23, and the 24
// rows leave 24 as the first index past the end.
const std::vector<Expected> kList = {
    {"Blob_Source", "Blob Source", fftype::Option, 0, 2, 1, {"Motion", "Bright", "Person"}},
    {"Threshold", "Threshold", fftype::Standard, 0.02f, 0.98f, 0.65f, {}},
    {"Max_Blobs", "Max Blobs", fftype::Standard, 1, 16, 8, {}},
    {"Blob_Smooth", "Blob Smooth", fftype::Standard, 0, 1, 0.6f, {}},
    {"Radius", "Radius", fftype::Standard, 0.03f, 0.5f, 0.18f, {}},
    {"Spikes", "Spikes", fftype::Standard, 6, 80, 30, {}},
    {"Hue", "Hue", fftype::Standard, 0, 1, 0.8f, {}},
    {"Extra", "Extra", fftype::Standard, 0, 1, 0.5f, {}},
    {"Dim", "Dim", fftype::Standard, 0, 1, 0.78f, {}},
    {"Motion_Sens", "Motion Sens", fftype::Standard, 0, 1, 0.6f, {}},
    {"Motion_Decay", "Motion Decay", fftype::Standard, 0, 0.99f, 0.9f, {}},
    {"Volume_3D", "Volume 3D", fftype::Standard, 0, 1, 0, {}},
    {"Mix", "Mix", fftype::Standard, 0, 1, 1, {}},
    {"Studio_3D", "Studio 3D", fftype::Standard, 0, 1, 0, {}},
    {"Debris", "Debris", fftype::Standard, 0, 1, 0.35f, {}},
    {"Collide", "Collide", fftype::Standard, 0, 1, 1, {}},
    {"Ground", "Ground", fftype::Standard, 0, 1, 1, {}},
    {"Material",
     "Material",
     fftype::Option,
     0,
     11,
     0,
     {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
      "Sand Dust", "Digital"}},
    {"Edge_Smooth", "Edge Smooth", fftype::Standard, 0, 1, 0.8f, {}},
    {"Inertia", "Inertia", fftype::Standard, 0, 2, 1, {}},
    {"Scope", "Scope", fftype::Option, 0, 1, 1, {"Full Frame", "Person"}},
    {"Mask_Source", "Mask Source", fftype::Option, 0, 1, 0, {"Alpha (KivAlpha)", "Luma Key"}},
    {"Luma_Key", "Luma Key", fftype::Standard, 0, 1, 0.12f, {}},
    {"Render_Scale", "Render Scale", fftype::Option, 0, 3, 0, {"Auto", "Full", "75%", "50%"}},
};

// A fresh instance must report each row in this order, with its value equal to its default; the
// index one past the last row gives a null parameter.
TEST(Parameters, ListMatchesTheHostTable) {
  QORV_Tolmanet fx;
  ASSERT_EQ(fx.GetNumParams(), kList.size());
  for (uint32_t i = 0; i < kList.size(); ++i) {
    SCOPED_TRACE(kList[i].name);
    const ffglqs::Param* p = fx.GetParam(i);
    EXPECT_EQ(p->GetName(), kList[i].name);
    EXPECT_EQ(p->GetDisplayName(), kList[i].display);
    EXPECT_EQ(p->GetType(), kList[i].type);
    EXPECT_FLOAT_EQ(p->GetMin(), kList[i].min);
    EXPECT_FLOAT_EQ(p->GetMax(), kList[i].max);
    EXPECT_FLOAT_EQ(p->GetDefault(), kList[i].def);
    EXPECT_FLOAT_EQ(p->GetValue(), kList[i].def);
    ASSERT_EQ(p->NumElements(), kList[i].labels.size());
    for (uint32_t e = 0; e < p->NumElements(); ++e) EXPECT_EQ(p->ElementName(e), kList[i].labels[e]);
  }
  EXPECT_EQ(fx.GetParam(24), nullptr);
}

// Index 12 is Mix (range 0..1). Out-of-range, huge and NaN values are all kept as sent, while
// index 24 reports FF_FAIL.
TEST(Parameters, RangeValuesAreStoredUnclamped) {
  QORV_Tolmanet fx;
  for (float v : {-5.f, 0.5f, 1.7f, 1e9f}) {
    ASSERT_EQ(fx.SetFloatParameter(12, v), FF_SUCCESS);
    EXPECT_EQ(fx.GetFloatParameter(12), v);
  }
  ASSERT_EQ(fx.SetFloatParameter(12, std::numeric_limits<float>::quiet_NaN()), FF_SUCCESS);
  EXPECT_TRUE(std::isnan(fx.GetFloatParameter(12)));
  EXPECT_EQ(fx.SetFloatParameter(24, 1.f), FF_FAIL);
}

// Index 23 is Render_Scale. OptionIndex rounds to nearest here rather than truncating: 1.5 gives
// 2, 3.9 gives 4 and -0.5 gives -1. So a stored value can yield an index outside 0..3, and the
// fallback 99 is not returned.
TEST(Parameters, OptionStoringAndReading) {
  // Render_Scale has four labels: a value is kept when its integer part is a label index.
  struct Case {
    // `stored` is what GetFloatParameter reads back; a sent value that is not kept reads back as
    // 0, and OptionIndex then reads 0 too.
    float sent, stored;
    int index;
  } cases[] = {
      {1.4f, 1.4f, 1},
      {1.5f, 1.5f, 2},
      {3.f, 3.f, 3},
      {3.9f, 3.9f, 4},
      {4.f, 0.f, 0},
      {-0.5f, -0.5f, -1},
      {-1.f, 0.f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0.f, 0},
      {std::numeric_limits<float>::infinity(), 0.f, 0},
  };
  // One instance serves all cases, so each case's value overwrites the last and nothing carries
  // over except through the same parameter.
  QORV_Tolmanet fx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    ASSERT_EQ(fx.SetFloatParameter(23, c.sent), FF_SUCCESS);
    EXPECT_EQ(fx.GetFloatParameter(23), c.stored);
    EXPECT_EQ(fx.OptionIndex("Render_Scale", 99), c.index);
  }
}

// A name that misses returns the caller's fallback. Here Inertia's default 1 and Scope's default
// index 1 are only seen on exact, case-matching names.
TEST(Parameters, LookupIsExactAndCaseSensitive) {
  QORV_Tolmanet fx;
  EXPECT_FLOAT_EQ(fx.ParamValue("Inertia", -1.f), 1.f);
  EXPECT_FLOAT_EQ(fx.ParamValue("inertia", -1.f), -1.f);
  EXPECT_FLOAT_EQ(fx.ParamValue("Inertia ", -1.f), -1.f);
  EXPECT_EQ(fx.OptionIndex("Scope", 7), 1);
  EXPECT_EQ(fx.OptionIndex("scope", 7), 7);
}

// Option parameters display their current label: Blob_Source's default 1 is "Bright" and
// Material's default 0 is "None". Standard ones display the number, and an unknown index gives
// null.
TEST(Parameters, DisplayTextShowsLabelsAndValues) {
  QORV_Tolmanet fx;
  EXPECT_STREQ(fx.GetParameterDisplay(0), "Bright");
  EXPECT_STREQ(fx.GetParameterDisplay(17), "None");
  EXPECT_STREQ(fx.GetParameterDisplay(1), "0.65");
  EXPECT_EQ(fx.GetParameterDisplay(99), nullptr);
}

// An effect that names `autoMaterial` as its "Auto" material row.
class AutoMaterialEffect : public FXBase {
 public:
  // The shader only samples the source at `i_uv / maxUV`; only the third setup argument matters to
  // the test below.
  explicit AutoMaterialEffect(int autoMaterial) {
    setup("void main()\n{\n    fragColor = srcPM(i_uv / maxUV);\n}\n", 0, autoMaterial, 0);
  }
};

// A named auto material outside the table is clamped into 0..kMaterialCount-1, so -1 becomes 0 and
// one past the last becomes the last.
TEST(Parameters, AutoMaterialIsARowOfTheTable) {
  const int last = kiv::kMaterialCount - 1;
  const struct { int named, kept; } cases[] = {{-1, 0}, {2, 2}, {last, last}, {last + 1, last}};
  for (const auto& c : cases)
    EXPECT_EQ(AutoMaterialEffect(c.named).Debris().AutoMaterial(), c.kept) << "named " << c.named;
}

// Each parameter must be a `uniform float <name>;` declaration in the table's order, and rfind at
// 0 checks that the text starts with the version line.
TEST(Parameters, MainFragmentTextDeclaresOneFloatPerParameter) {
  QORV_Tolmanet fx;
  const std::string text = fx.MainFragmentText();
  size_t previous = 0;
  for (const Expected& e : kList) {
    const size_t at = text.find(std::string("uniform float ") + e.name + ";\n");
    ASSERT_NE(at, std::string::npos) << e.name;
    EXPECT_GT(at, previous) << e.name << " out of order";
    previous = at;
  }
  EXPECT_EQ(text.rfind("#version 410 core", 0), 0u);
}

}  // namespace
