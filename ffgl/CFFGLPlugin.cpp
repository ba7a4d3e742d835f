/*
 * Provides the default host-call handlers. Parameter calls look up the manager's table by index
 * and give FF_FAIL, null or 0 for an index it lacks. Time, beat, host info and the viewport are
 * only stored.
 */
#include "ffgl/CFFGLPlugin.h"

const char* CFFGLPlugin::GetParameterDisplay(uint32_t index) {
  ffglqs::Param* p = GetParam(index);
  return p ? p->DisplayText() : nullptr;
}

FFResult CFFGLPlugin::SetFloatParameter(uint32_t index, float value) {
  ffglqs::Param* p = GetParam(index);
  // Text parameters refuse float writes. For any other parameter, the result follows SetValue's
  // own answer.
  if (!p || p->GetType() == fftype::Text) return FF_FAIL;
  return p->SetValue(value) ? FF_SUCCESS : FF_FAIL;
}

// Text parameters have no storage at this level: every text write fails and every text read gives
// null.
FFResult CFFGLPlugin::SetTextParameter(uint32_t, const char*) { return FF_FAIL; }

float CFFGLPlugin::GetFloatParameter(uint32_t index) {
  ffglqs::Param* p = GetParam(index);
  return p ? p->GetValue() : 0.f;
}

const char* CFFGLPlugin::GetTextParameter(uint32_t) { return nullptr; }

FFResult CFFGLPlugin::SetTime(double time) {
  hostTime_ = time;
  return FF_SUCCESS;
}

void CFFGLPlugin::SetBeatInfo(float bpm, float barPhase) {
  bpm_ = bpm;
  barPhase_ = barPhase;
}

void CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
  hostName_ = name ? name : "";
  hostVersion_ = version ? version : "";
}

void CFFGLPlugin::SetSampleRate(uint32_t rate) { sampleRate_ = rate; }

FFResult CFFGLPlugin::GetInputStatus(uint32_t input) {
  // Each index below GetMaxInputs() reports in use. For example, with a maximum of 1, input 0 is
  // in use and input 1 fails.
  return input < GetMaxInputs() ? FF_INPUT_INUSE : FF_FAIL;
}

FFResult CFFGLPlugin::Resize(const FFGLViewportStruct* viewport) {
  viewport_ = *viewport;
  return FF_SUCCESS;
}
