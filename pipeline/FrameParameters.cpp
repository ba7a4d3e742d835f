/*
 * Fills one FrameParameters by looking up each framework parameter by name, through two tables
 * that pair a name and a fallback with the member to write. Float ranges are copied as they are,
 * options are rounded to an index, and a missing parameter gives the fallback. The look switches
 * start all on, and each switch whose row names a parameter is then kept only if that parameter
 * exists and its row's test accepts the value.
 */
#include "pipeline/FrameParameters.h"

#include "ffgl/Params.h"

namespace kiv {

namespace {
template <typename T>
struct Field {
  const char* name;
  T fallback;
  // The member of FrameParameters that this entry's value is written to.
  T FrameParameters::*value;
};

constexpr Field<float> kRanges[] = {
    {"Edge_Smooth", 0.8f, &FrameParameters::edgeSmooth},
    {"Scope", 1.f, &FrameParameters::scope},
    {"Luma_Key", 0.12f, &FrameParameters::lumaKey},
    {"Motion_Sens", 0.6f, &FrameParameters::motionSens},
    {"Motion_Decay", 0.9f, &FrameParameters::motionDecay},
    {"Inertia", 1.f, &FrameParameters::inertia},
    {"Studio_3D", 0.f, &FrameParameters::studio3D},
    {"Volume_3D", 0.f, &FrameParameters::volume3D},
    {"Render_Scale", 0.f, &FrameParameters::renderScale},
    {"Debris", 0.f, &FrameParameters::debris},
    {"Collide", 1.f, &FrameParameters::collide},
    {"Ground", 1.f, &FrameParameters::ground},
};

// Read as the option index: the nearest label, halves away from zero.
constexpr Field<int> kOptions[] = {
    {"Mask_Source", 0, &FrameParameters::maskSource},
    {"Material", 0, &FrameParameters::material},
};
}  // namespace

FrameParameters ReadFrameParameters(const CFFGLPluginManager& parameters) {
  FrameParameters frame;
  for (const Field<float>& f : kRanges) {
    const ffglqs::Param* p = parameters.FindParam(f.name);
    frame.*f.value = p ? p->GetValue() : f.fallback;
  }
  for (const Field<int>& f : kOptions) {
    const ffglqs::Param* p = parameters.FindParam(f.name);
    frame.*f.value = p ? ffglqs::RoundOptionIndex(p->GetValue()) : f.fallback;
  }
  // Rows that name no parameter keep their switch on from this starting set.
  frame.looks = kAllMainSwitches;
  for (const MainSwitchRow& s : kMainSwitchTable)
    if (s.parameter) {
      const ffglqs::Param* p = parameters.FindParam(s.parameter);
      // Unlike ranges and options, a missing parameter has no fallback here: it turns its look
      // off.
      frame.looks = frame.looks.With(s.id, p && s.runs(p->GetValue()));
    }
  return frame;
}

}  // namespace kiv
