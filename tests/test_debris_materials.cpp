// The material table's layout and character, the per-frame selection and which value reaches
// which debris program. Pure logic, no GL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>

#include "debris/MaterialTable.h"
#include "ffgl/Params.h"

namespace {

using kiv::kMaterials;

// 22 floats and a 32-bit int as the 19th field, nothing between them.
TEST(DebrisMaterials, RecordLayout) {
  static_assert(std::is_same_v<decltype(kiv::MaterialPreset::mShape), int32_t>);
  EXPECT_EQ(sizeof(kiv::MaterialPreset), 23 * 4u);
  EXPECT_EQ(offsetof(kiv::MaterialPreset, mShape), 18 * 4u);
  EXPECT_EQ(offsetof(kiv::MaterialPreset, mCollide), 22 * 4u);
}

// What sets the rows apart, each a constant a wrong transcription would break.
TEST(DebrisMaterials, RowsHaveTheirCharacter) {
  const char* names[] = {"Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
                         "Sand Dust", "Digital"};
  const int shapes[] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8};
  for (int row = 0; row < kiv::kMaterialCount; ++row) {
    const kiv::MaterialPreset& m = kMaterials[row];
    SCOPED_TRACE(names[row]);
    EXPECT_EQ(m.mShape, shapes[row]);
    EXPECT_EQ(m.mCollide == 0.f, row == 6) << "only Light never collides";
    EXPECT_EQ(m.mG < 0.f, row == 5) << "only Gas Fire rises";
    EXPECT_EQ(m.mG >= 0.f && m.mG < 0.5f, row == 0 || row == 6) << "floating pieces";
    EXPECT_EQ(m.mDrip > 0.f, row == 3 || row == 4) << "Water and Viscous drip";
    EXPECT_EQ(m.mQuant > 0.5f, row == 9) << "Digital snaps to a grid";
    EXPECT_EQ(m.mFlutW > 0.f, row == 2) << "Leaf Paper flutters";
    EXPECT_EQ(m.mAdditive > 0.f, row == 5 || row == 6 || row == 7) << "emissive";
    EXPECT_LT(m.mSizeMin, m.mSizeMax);
  }
}

// Every row, field by field in record order, against the table as the design writes it: one
// line per field, one column per material.
TEST(DebrisMaterials, EveryRowFieldByField) {
  const struct {
    const char* field;
    float values[kiv::kMaterialCount];
  } table[] = {
      // Fragment, Solid, Leaf Paper, Water, Viscous, Gas Fire, Light, Sparks, Sand Dust, Digital
      {"mG", {0.03f, 4.9f, 4.9f, 4.9f, 4.9f, -0.9f, 0.f, 2.2f, 4.9f, 3.f}},
      {"mTau", {0.3f, 2.5f, 0.09f, 1.5f, 0.9f, 0.45f, 0.35f, 0.7f, 0.22f, 0.6f}},
      {"mInherit", {2.f, 1.2f, 1.4f, 1.3f, 0.9f, 0.8f, 0.7f, 1.6f, 1.1f, 1.f}},
      {"mPop", {0.13f, 0.35f, 0.2f, 0.45f, 0.15f, 0.1f, 0.08f, 0.3f, 0.15f, 0.12f}},
      {"mSpin", {3.5f, 6.f, 1.5f, 0.f, 0.f, 0.8f, 0.f, 0.f, 0.f, 0.f}},
      {"mFlutA", {0.f, 0.f, 0.28f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f}},
      {"mFlutW", {0.f, 0.f, 5.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f}},
      {"mStretch", {0.f, 0.f, 0.f, 0.12f, 0.25f, 0.f, 0.f, 0.35f, 0.05f, 0.f}},
      {"mExpand", {0.f, 0.f, 0.f, 0.f, 0.f, 2.2f, 0.f, 0.f, 0.f, 0.f}},
      {"mTwinkle", {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.3f, 0.f, 0.f}},
      {"mAdditive", {0.f, 0.f, 0.f, 0.f, 0.f, 0.5f, 1.f, 1.f, 0.f, 0.f}},
      {"mLife", {1.8f, 2.2f, 3.f, 1.4f, 1.6f, 2.f, 1.f, 0.9f, 1.6f, 1.2f}},
      {"mSizeMin", {0.012f, 0.012f, 0.016f, 0.004f, 0.008f, 0.02f, 0.006f, 0.004f, 0.003f, 0.008f}},
      {"mSizeMax", {0.034f, 0.03f, 0.032f, 0.012f, 0.022f, 0.045f, 0.016f, 0.01f, 0.007f, 0.02f}},
      {"mSpawn", {1.f, 1.f, 1.f, 2.2f, 1.f, 1.2f, 1.6f, 2.f, 3.f, 1.2f}},
      {"mDrip", {0.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f}},
      {"mQuant", {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f}},
      {"mTurb", {0.f, 0.f, 0.f, 0.f, 0.f, 0.25f, 0.05f, 0.f, 0.02f, 0.f}},
      {"mShape", {0, 1, 2, 3, 3, 4, 5, 6, 7, 8}},
      {"mSizeBy", {0.3f, 1.f, 0.5f, -1.f, -0.5f, 1.f, 0.f, -0.3f, 0.f, 0.5f}},
      {"mRest", {0.25f, 0.45f, 0.1f, 0.05f, 0.f, 0.f, 0.f, 0.5f, 0.2f, 0.3f}},
      {"mFric", {0.4f, 0.3f, 0.6f, 0.25f, 0.9f, 0.05f, 0.f, 0.2f, 0.5f, 0.3f}},
      {"mCollide", {1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 0.f, 1.f, 1.f, 1.f}},
  };
  static_assert(std::size(table) == sizeof(kiv::MaterialPreset) / 4, "one line per field");
  for (int row = 0; row < kiv::kMaterialCount; ++row) {
    // The record as its 23 four-byte fields, mShape (the 19th) read as the int it is.
    uint32_t words[23];
    std::memcpy(words, &kMaterials[row], sizeof words);
    for (size_t f = 0; f < std::size(table); ++f) {
      float got;
      if (f == 18) {
        int32_t shape;
        std::memcpy(&shape, &words[f], 4);
        got = float(shape);
      } else {
        std::memcpy(&got, &words[f], 4);
      }
      EXPECT_EQ(got, table[f].values[row]) << "row " << row << ", " << table[f].field;
    }
  }
}

// Option values as the host sends them, rounded like every option, to a table row.
TEST(DebrisMaterials, SelectionFromTheOptionValue) {
  struct Case {
    float value;
    int autoMaterial;
    int row;  // -1: debris off
  } cases[] = {
      {0.f, 2, -1},  {0.49f, 2, -1}, {1.f, 2, 2},  {1.4f, 2, 2},  {1.5f, 2, 0}, {1.f, 9, 9},
      {2.f, 2, 0},   {5.f, 2, 3},    {11.f, 2, 9}, {12.f, 2, 9},  {-1.f, 2, 0}, {NAN, 2, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kiv::MaterialRow(ffglqs::RoundOptionIndex(c.value), c.autoMaterial), c.row)
        << "Material " << c.value << ", auto " << c.autoMaterial;
}

TEST(DebrisMaterials, DebrisRunsAboveTheThreshold) {
  struct Case {
    float debris;
    int material;
    bool runs;
  } cases[] = {{0.001f, 2, false}, {0.0011f, 2, true}, {1.f, 0, false}, {NAN, 2, false}, {INFINITY, 3, true},
               {-INFINITY, 3, false}};
  for (const Case& c : cases) {
    kiv::DebrisControls controls;
    controls.debris = c.debris;
    controls.material = c.material;
    EXPECT_EQ(kiv::DebrisWanted(controls), c.runs) << c.debris << ", material " << c.material;
  }
}

// Every uniform name of each program with its value; names not listed must not be there.
TEST(DebrisMaterials, ValuesReachTheirPrograms) {
  kiv::DebrisControls c;
  c.debris = 0.7f;
  c.collide = 0.25f;
  c.ground = 0.f;
  c.inertia = 1.5f;
  const kiv::MaterialPreset& solid = kMaterials[1];
  const struct {
    const char* name;
    float value;
  } simulation[] = {{"amount", 0.7f},   {"inertia", 1.5f},       {"mG", 4.9f},       {"mTau", 2.5f},
                    {"mInherit", 1.2f}, {"mPop", 0.35f},          {"mSpin", 6.f},     {"mLife", 2.2f},
                    {"mSizeMin", 0.012f}, {"mSizeMax", 0.03f},    {"mSpawn", 1.f},    {"mDrip", 0.f},
                    {"mTurb", 0.f},     {"mSizeBy", 1.f},         {"mRest", 0.45f},   {"mFric", 0.3f},
                    {"mCollide", 0.25f}, {"mFloor", 0.f}};
  const kiv::SimulationValues sim = kiv::SimulationUniforms(solid, c);
  ASSERT_EQ(sim.size(), std::size(simulation));
  for (size_t i = 0; i < sim.size(); ++i) {
    EXPECT_EQ(std::string(sim[i].name), simulation[i].name);
    EXPECT_EQ(sim[i].value, simulation[i].value) << sim[i].name;
  }

  const kiv::MaterialPreset& leaf = kMaterials[2];
  const struct {
    const char* name;
    float value;
  } drawing[] = {{"mLife", 3.f}, {"mStretch", 0.f}, {"mExpand", 0.f}, {"mTwinkle", 0.f},
                 {"mAdditive", 0.f}, {"mQuant", 0.f}, {"mFlutA", 0.28f}, {"mFlutW", 5.f}};
  const kiv::DrawingValues draw = kiv::DrawingUniforms(leaf);
  ASSERT_EQ(draw.floats.size(), std::size(drawing));
  for (size_t i = 0; i < draw.floats.size(); ++i) {
    EXPECT_EQ(std::string(draw.floats[i].name), drawing[i].name);
    EXPECT_EQ(draw.floats[i].value, drawing[i].value) << draw.floats[i].name;
  }
  EXPECT_EQ(draw.mShape, 2);
}

// "Light" has no collision strength whatever "Collide" says; "Collide" 0 turns it off for all.
TEST(DebrisMaterials, CollideScalesTheMaterialsStrength) {
  for (float collide : {0.f, 0.5f, 1.f}) {
    for (int row = 0; row < kiv::kMaterialCount; ++row) {
      kiv::DebrisControls c;
      c.collide = collide;
      const float mCollide = kiv::SimulationUniforms(kMaterials[row], c)[16].value;
      EXPECT_EQ(mCollide, kMaterials[row].mCollide * collide) << "row " << row << ", Collide " << collide;
      EXPECT_EQ(mCollide > 0.f, row != 6 && collide > 0.f);
    }
  }
}

}  // namespace
