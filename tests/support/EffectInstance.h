#pragma once
// A starburst instance made the way the SDK makes it (defaults pushed, then GL initialisation),
// with parameters set by name and frames drawn into a test host's framebuffer.
#include "effects/QORV_Tolmanet.h"
#include "tests/support/HostFrame.h"

namespace kivtest {

struct EffectInstance {
  EffectInstance(int w, int h) {
    for (uint32_t i = 0; i < fx.GetNumParams(); ++i) fx.SetFloatParameter(i, fx.GetParam(i)->GetDefault());
    const FFGLViewportStruct viewport{0, 0, uint32_t(w), uint32_t(h)};
    ok = fx.InitGL(&viewport) == FF_SUCCESS;
  }
  ~EffectInstance() {
    if (ok) fx.DeInitGL();
  }
  EffectInstance(const EffectInstance&) = delete;
  EffectInstance& operator=(const EffectInstance&) = delete;

  void Set(const char* name, float value) {
    for (uint32_t i = 0; i < fx.GetNumParams(); ++i)
      if (fx.GetParam(i)->GetName() == name) fx.SetFloatParameter(i, value);
  }
  FFResult Frame(HostFrame& host, ProcessOpenGLStruct* record = nullptr) {
    host.Begin();
    const FFResult r = fx.ProcessOpenGL(record ? record : host.Record());
    host.End();
    return r;
  }

  QORV_Tolmanet fx;
  bool ok = false;
};

}  // namespace kivtest
