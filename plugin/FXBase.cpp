/*
 * Builds the framework under every effect. The constructor fixes exactly one input, and setup, run
 * by the derived constructor, adds the framework parameters, makes their display names, and
 * assembles one main fragment text per switch combination. Init compiles the pipeline, and Render
 * hands it each frame's parameters. The pipeline then calls back through the private hooks,
 * choosing a variant with MainProgram and storing the fields with FieldsWritten. Init reads flags
 * that setup and EnableMotionField set, so both must run before it.
 */
#include "plugin/FXBase.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "debris/MaterialTable.h"
#include "shaders/ProgramRegistry.h"
#include "shaders/ShaderAssembly.h"

FXBase::FXBase() {
  kiv::ProgramRegistry::Install();  // instances on one context share equal programs
  SetMinInputs(1);
  SetMaxInputs(1);
}

FXBase::~FXBase() = default;

namespace {
struct MaskDefaults {
  uint32_t scope;
  uint32_t maskSource;
};
MaskDefaults MaskPresetDefaults(int maskPreset) {
  switch (maskPreset) {
    case 1: return {1, 1};   // person, luma key
    case 2: return {0, 0};   // full frame
    default: return {1, 0};  // person, alpha
  }
}
}  // namespace

void FXBase::setup(const std::string& effectSource, int make3D, int autoMaterial, int maskPreset) {
  using ffglqs::ParamOption;
  using ffglqs::ParamRange;
  genericInertia_ = kiv::UsesGenericInertia(effectSource);
  // Out-of-range values are pinned to the material table: -3 becomes 0, and anything past the end
  // becomes kMaterialCount - 1.
  debris_.SetAutoMaterial(std::clamp(autoMaterial, 0, kiv::kMaterialCount - 1));

  // The parameter exists only when make3D is exactly 1; otherwise ParamValue("Studio_3D", f)
  // returns f, and every later parameter sits one index lower.
  if (make3D == 1) AddParam(ParamRange::Create("Studio_3D", 0.f, 0.f, 1.f));
  AddParam(ParamRange::Create("Debris", 0.35f, 0.f, 1.f));
  AddParam(ParamRange::Create("Collide", 1.f, 0.f, 1.f));
  AddParam(ParamRange::Create("Ground", 1.f, 0.f, 1.f));
  AddParam(ParamOption::Create("Material",
                               {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                                "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"},
                               0));
  AddParam(ParamRange::Create("Edge_Smooth", 0.8f, 0.f, 1.f));
  AddParam(ParamRange::Create("Inertia", 1.f, 0.f, 2.f));
  const MaskDefaults mask = MaskPresetDefaults(maskPreset);
  AddParam(ParamOption::Create("Scope", {"Full Frame", "Person"}, mask.scope));
  AddParam(ParamOption::Create("Mask_Source", {"Alpha (KivAlpha)", "Luma Key"}, mask.maskSource));
  AddParam(ParamRange::Create("Luma_Key", 0.12f, 0.f, 1.f));
  AddParam(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));

  // This covers the derived effect's own parameters too, since setup runs last. Only the shown
  // name changes: "Edge_Smooth" displays as "Edge Smooth", while FindParam still matches
  // "Edge_Smooth".
  for (uint32_t i = 0; i < GetNumParams(); ++i) {
    std::string shown = GetParam(i)->GetName();
    std::replace(shown.begin(), shown.end(), '_', ' ');
    SetParamDisplayName(i, shown);
  }
  switches_ = kiv::EffectSwitches(effectSource, make3D == 1);
  // Example: index 17 has bits 0 and 4 set, so relief and tube are off. Tube needs relief, so
  // Settle holds it on, and the text equals that of index 1.
  std::vector<std::string> variants;
  // A switch the effect lacks is built off, an idle one on: equal texts share one program.
  for (size_t i = 0; i < kiv::kMainVariantCount; ++i)
    variants.push_back(
        kiv::AssembleMainFragment(effectSource, kiv::Settle(kiv::MainVariantSwitches(i) & switches_)));
  SetFragmentVariants(std::move(variants));
}

float FXBase::ParamValue(const char* name, float fallback) const {
  const ffglqs::Param* p = FindParam(name);
  return p ? p->GetValue() : fallback;
}

int FXBase::OptionIndex(const char* name, int fallback) const {
  const ffglqs::Param* p = FindParam(name);
  return p ? ffglqs::RoundOptionIndex(p->GetValue()) : fallback;
}

FFResult FXBase::Init() {
  return pipeline_.Compile(motionFieldEnabled_, genericInertia_) ? FF_SUCCESS : FF_FAIL;
}

void FXBase::Clean() { pipeline_.Release(); }

FFResult FXBase::Render(ProcessOpenGLStruct* frame) {
  const kiv::FrameParameters params = kiv::ReadFrameParameters(*this);
  return pipeline_.Render({params, Viewport(), HostTime(), quad, *this, Budget(), DrawingFirstFrame()}, frame);
}

// The wanted set is masked and settled the same way setup built the texts, so a switch the effect
// lacks selects the slot compiled without it.
ffglex::FFGLShader& FXBase::MainProgram(kiv::MainSwitches wanted) {
  return SelectMainVariant(kiv::MainVariantIndex(kiv::Settle(wanted & switches_)));
}

// The view is stored before the hook runs, so Fields() inside AfterFields already returns this
// frame's targets.
void FXBase::FieldsWritten(const kiv::FieldView& fields) {
  fields_ = fields;
  AfterFields();
}
