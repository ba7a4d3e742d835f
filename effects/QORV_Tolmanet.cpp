/*
 * Defines the starburst effect's instance. The constructor turns on the motion field, registers
 * the parameters, and passes the starburst fragment source to the base class's setup. Once per
 * frame, the blob hook turns the blob boxes and infos into burst discs and uploads them as the
 * blobDisc uniform. The factory at the end creates this class as the library's effect.
 */
#include "effects/QORV_Tolmanet.h"

#include <new>

#include "effects/StarburstBlobs.h"
#include "effects/StarburstSource.h"
#include "plugin/Factory.h"

QORV_Tolmanet::QORV_Tolmanet() {
  using ffglqs::ParamOption;
  using ffglqs::ParamRange;
  EnableMotionField();
  AddParam(ParamOption::Create("Blob_Source", {"Motion", "Bright", "Person"}, 1));
  AddParam(ParamRange::Create("Threshold", 0.65f, 0.02f, 0.98f));
  AddParam(ParamRange::Create("Max_Blobs", 8.f, 1.f, 16.f));
  AddParam(ParamRange::Create("Blob_Smooth", 0.6f, 0.f, 1.f));
  AddParam(ParamRange::Create("Radius", 0.18f, 0.03f, 0.5f));
  AddParam(ParamRange::Create("Spikes", 30.f, 6.f, 80.f));
  AddParam(ParamRange::Create("Hue", 0.8f, 0.f, 1.f));
  AddParam(ParamRange::Create("Extra", 0.5f, 0.f, 1.f));
  AddParam(ParamRange::Create("Dim", 0.78f, 0.f, 1.f));
  AddParam(ParamRange::Create("Motion_Sens", 0.6f, 0.f, 1.f));
  AddParam(ParamRange::Create("Motion_Decay", 0.9f, 0.f, 0.99f));
  AddParam(ParamRange::Create("Volume_3D", 0.f, 0.f, 1.f));
  AddParam(ParamRange::Create("Mix", 1.f, 0.f, 1.f));
  setup(kiv::kStarburstSource, /*make3D=*/1, /*autoMaterial=*/2, /*maskPreset=*/0);
}

QORV_Tolmanet::~QORV_Tolmanet() = default;

void QORV_Tolmanet::SetBlobPlaces(ffglex::FFGLShader& main, const float boxes[kiv::kMaxBlobCount * 4],
                                  const float infos[kiv::kMaxBlobCount * 4]) {
  float discs[kiv::kMaxBlobCount * 4];
  // The fallback 0.18 is the same value as the Radius default registered in the constructor.
  kiv::StarburstBlobDiscs(boxes, infos, ParamValue("Radius", 0.18f), discs);
  main.SetVec4Array("blobDisc", kiv::kMaxBlobCount, discs);
}

// With std::nothrow, a failed allocation returns null instead of throwing, so the caller receives
// a null instance.
CFFGLPlugin* kiv::NewEffectInstance() { return new (std::nothrow) QORV_Tolmanet(); }
