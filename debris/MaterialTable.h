#pragma once
// The ten debris material presets, the user controls that pick and scale one, and the values
// each debris program receives. Pure logic: no GL.
#include <array>
#include <cstdint>

#include "debris/DebrisShapes.h"

namespace kiv {

// One material. Field order and types are the record layout: 22 floats and `mShape`, a 32-bit
// int, as the 19th field. Lengths in picture heights, times in seconds.
struct MaterialPreset {
  float mG;        // gravity, down positive; 0 <= mG < 0.5 marks floating pieces
  float mTau;      // drag time constant of a middle-sized piece
  float mInherit;  // share of the body's velocity taken along at launch
  float mPop;      // launch speed outward from the outline
  float mSpin;
  float mFlutA;
  float mFlutW;
  float mStretch;
  float mExpand;
  float mTwinkle;
  float mAdditive;
  float mLife;
  float mSizeMin;
  float mSizeMax;
  float mSpawn;
  float mDrip;
  float mQuant;
  float mTurb;
  int32_t mShape;  // a DebrisShape
  float mSizeBy;
  float mRest;
  float mFric;
  float mCollide;
};

constexpr int kMaterialCount = 10;
extern const MaterialPreset kMaterials[kMaterialCount];

// The debris controls as read each frame, with the fallbacks for a missing parameter.
struct DebrisControls {
  float debris = 0.f;   // "Debris"
  float collide = 1.f;  // "Collide"
  float ground = 1.f;   // "Ground"
  float inertia = 1.f;  // "Inertia"
  int material = 0;     // "Material", already rounded as an option
};

// Row of the material table for the "Material" option index, or -1 for "None".
int MaterialRow(int materialOption, int autoMaterial);

// Debris runs this frame when a material is chosen and the amount is above 0.001 (and its
// resources are ready, which the caller checks).
bool DebrisWanted(const DebrisControls& controls);

struct NamedValue {
  const char* name;
  float value;
};

// Uniform values of the simulation program: amount, inertia and the material fields it reads,
// with mCollide scaled by "Collide" and mFloor = "Ground".
using SimulationValues = std::array<NamedValue, 18>;
SimulationValues SimulationUniforms(const MaterialPreset& row, const DebrisControls& controls);

// The shape a piece is drawn as: a number outside the list draws the blinking square.
constexpr DebrisShape DrawnShape(int32_t mShape) {
  return mShape >= kShapeFlake && mShape < kShapePixel ? DebrisShape(mShape) : kShapePixel;
}

// Uniform values of the draw program: the material's look, and its shape (which picks the program).
struct DrawingValues {
  std::array<NamedValue, 8> floats;
  int32_t mShape;
};
DrawingValues DrawingUniforms(const MaterialPreset& row);

}  // namespace kiv
