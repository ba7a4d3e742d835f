/*
 * Holds the ten material presets and turns the user's controls into a table row and the named
 * values each debris program reads. MaterialRow maps the Material option to a row and DebrisWanted
 * decides whether debris runs at all. SimulationUniforms packs a row together with the controls,
 * and DrawingUniforms packs a row's look and shape.
 */
#include "debris/MaterialTable.h"

#include <algorithm>

namespace kiv {

// clang-format off
const MaterialPreset kMaterials[kMaterialCount] = {
  //  mG     mTau  mInh  mPop  mSpin mFlA  mFlW mStr  mExp mTwi mAdd mLife mSzMin mSzMax mSpn mDrp mQnt mTurb Shape       mSzBy  mRest mFric mCol
  {0.03f, 0.3f,  2.f,  0.13f, 3.5f, 0.f,  0.f, 0.f,  0.f, 0.f, 0.f, 1.8f, 0.012f, 0.034f, 1.f, 0.f, 0.f, 0.f,  kShapeFlake, 0.3f,  0.25f, 0.4f,  1.f},  // Fragment
  {4.9f,  2.5f,  1.2f, 0.35f, 6.f,  0.f,  0.f, 0.f,  0.f, 0.f, 0.f, 2.2f, 0.012f, 0.03f,  1.f, 0.f, 0.f, 0.f,  kShapeShard, 1.f,   0.45f, 0.3f,  1.f},  // Solid
  {4.9f,  0.09f, 1.4f, 0.2f,  1.5f, 0.28f, 5.f, 0.f,  0.f, 0.f, 0.f, 3.f,  0.016f, 0.032f, 1.f, 0.f, 0.f, 0.f,  kShapeLeaf, 0.5f,  0.1f,  0.6f,  1.f},  // Leaf Paper
  {4.9f,  1.5f,  1.3f, 0.45f, 0.f,  0.f,  0.f, 0.12f, 0.f, 0.f, 0.f, 1.4f, 0.004f, 0.012f, 2.2f, 1.f, 0.f, 0.f, kShapeDrop, -1.f,  0.05f, 0.25f, 1.f},  // Water
  {4.9f,  0.9f,  0.9f, 0.15f, 0.f,  0.f,  0.f, 0.25f, 0.f, 0.f, 0.f, 1.6f, 0.008f, 0.022f, 1.f, 1.f, 0.f, 0.f,  kShapeDrop, -0.5f, 0.f,   0.9f,  1.f},  // Viscous
  {-0.9f, 0.45f, 0.8f, 0.1f,  0.8f, 0.f,  0.f, 0.f,  2.2f, 0.f, 0.5f, 2.f,  0.02f,  0.045f, 1.2f, 0.f, 0.f, 0.25f, kShapePuff, 1.f,  0.f,   0.05f, 1.f},  // Gas Fire
  {0.f,   0.35f, 0.7f, 0.08f, 0.f,  0.f,  0.f, 0.f,  0.f, 1.f, 1.f, 1.f,  0.006f, 0.016f, 1.6f, 0.f, 0.f, 0.05f, kShapeGlow, 0.f,  0.f,   0.f,   0.f},  // Light
  {2.2f,  0.7f,  1.6f, 0.3f,  0.f,  0.f,  0.f, 0.35f, 0.f, 0.3f, 1.f, 0.9f, 0.004f, 0.01f,  2.f, 0.f, 0.f, 0.f,  kShapeSpark, -0.3f, 0.5f,  0.2f,  1.f},  // Sparks
  {4.9f,  0.22f, 1.1f, 0.15f, 0.f,  0.f,  0.f, 0.05f, 0.f, 0.f, 0.f, 1.6f, 0.003f, 0.007f, 3.f, 0.f, 0.f, 0.02f, kShapeGrain, 0.f,  0.2f,  0.5f,  1.f},  // Sand Dust
  {3.f,   0.6f,  1.f,  0.12f, 0.f,  0.f,  0.f, 0.f,  0.f, 0.f, 0.f, 1.2f, 0.008f, 0.02f,  1.2f, 0.f, 1.f, 0.f,  kShapePixel, 0.5f,  0.3f,  0.3f,  1.f},  // Digital
};
// clang-format on

int MaterialRow(int materialOption, int autoMaterial) {
  if (materialOption == 0) return -1;
  // Option 1 is Auto and takes the effect's fixed row; options from 2 on map to rows from 0, so
  // option 5 gives row 3, Water.
  const int row = materialOption == 1 ? autoMaterial : materialOption - 2;
  // Clamping keeps any index in the table: option 20 gives 18, clamped to row 9, Digital, and an
  // auto row of -4 gives row 0, Fragment.
  return std::clamp(row, 0, kMaterialCount - 1);
}

bool DebrisWanted(const DebrisControls& controls) {
  // None at any amount, or any material at an amount of 0.001 or less, runs no debris.
  return controls.material != 0 && controls.debris > 0.001f;
}

SimulationValues SimulationUniforms(const MaterialPreset& row, const DebrisControls& c) {
  // The simulation receives mCollide already multiplied by Collide, so Collide 0 sends 0 for every
  // material, and Light, whose mCollide is 0, sends 0 at any Collide.
  return {{{"amount", c.debris},
           {"inertia", c.inertia},
           {"mG", row.mG},
           {"mTau", row.mTau},
           {"mInherit", row.mInherit},
           {"mPop", row.mPop},
           {"mSpin", row.mSpin},
           {"mLife", row.mLife},
           {"mSizeMin", row.mSizeMin},
           {"mSizeMax", row.mSizeMax},
           {"mSpawn", row.mSpawn},
           {"mDrip", row.mDrip},
           {"mTurb", row.mTurb},
           {"mSizeBy", row.mSizeBy},
           {"mRest", row.mRest},
           {"mFric", row.mFric},
           {"mCollide", row.mCollide * c.collide},
           {"mFloor", c.ground}}};
}

DrawingValues DrawingUniforms(const MaterialPreset& row) {
  // mLife is sent to both programs, while mShape travels beside the floats as an int because it
  // picks the draw program.
  return {{{{"mLife", row.mLife},
            {"mStretch", row.mStretch},
            {"mExpand", row.mExpand},
            {"mTwinkle", row.mTwinkle},
            {"mAdditive", row.mAdditive},
            {"mQuant", row.mQuant},
            {"mFlutA", row.mFlutA},
            {"mFlutW", row.mFlutW}}},
          row.mShape};
}

}  // namespace kiv
