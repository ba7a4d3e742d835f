#include "pipeline/FrameParameters.h"

#include "ffgl/Params.h"

namespace kiv {

namespace {
struct RangeField {
  const char* name;
  float fallback;
  float FrameParameters::*value;
};
constexpr RangeField kRanges[] = {
    {"Edge_Smooth", 0.8f, &FrameParameters::edgeSmooth},
    {"Scope", 1.f, &FrameParameters::scope},
    {"Luma_Key", 0.12f, &FrameParameters::lumaKey},
    {"Motion_Sens", 0.6f, &FrameParameters::motionSens},
    {"Motion_Decay", 0.9f, &FrameParameters::motionDecay},
    {"Inertia", 1.f, &FrameParameters::inertia},
    {"Render_Scale", 0.f, &FrameParameters::renderScale},
    {"Debris", 0.f, &FrameParameters::debris},
    {"Collide", 1.f, &FrameParameters::collide},
    {"Ground", 1.f, &FrameParameters::ground},
};

// Option index: the nearest label, halves away from zero.
struct OptionField {
  const char* name;
  int fallback;
  int FrameParameters::*index;
};
constexpr OptionField kOptions[] = {
    {"Mask_Source", 0, &FrameParameters::maskSource},
    {"Material", 0, &FrameParameters::material},
};
}  // namespace

FrameParameters ReadFrameParameters(const CFFGLPluginManager& parameters) {
  FrameParameters frame;
  for (const RangeField& f : kRanges) {
    const ffglqs::Param* p = parameters.FindParam(f.name);
    frame.*f.value = p ? p->GetValue() : f.fallback;
  }
  for (const OptionField& f : kOptions) {
    const ffglqs::Param* p = parameters.FindParam(f.name);
    frame.*f.index = p ? ffglqs::RoundOptionIndex(p->GetValue()) : f.fallback;
  }
  return frame;
}

}  // namespace kiv
