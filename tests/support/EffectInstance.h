#pragma once
// An effect made the way the SDK makes it for a host (every parameter's default pushed, then GL
// initialisation with the host's viewport), with parameters set by name and frames drawn into a
// test host's framebuffer.
#include "effects/QORV_Tolmanet.h"
#include "tests/support/HostFrame.h"

namespace kivtest {

inline void PushDefaults(CFFGLPlugin& fx) {
  for (uint32_t i = 0; i < fx.GetNumParams(); ++i) fx.SetFloatParameter(i, fx.GetParam(i)->GetDefault());
}

inline FFResult InitGLAt(CFFGLPlugin& fx, uint32_t w, uint32_t h) {
  const FFGLViewportStruct viewport{0, 0, w, h};
  return fx.InitGL(&viewport);
}

// Sets every parameter of exactly this name (none when there is none).
inline void SetByName(CFFGLPlugin& fx, const char* name, float value) {
  for (uint32_t i = 0; i < fx.GetNumParams(); ++i)
    if (fx.GetParam(i)->GetName() == name) fx.SetFloatParameter(i, value);
}

// How an instance makes its programs ready: at once, every frame preparing whatever it needs
// (tests that compare pictures frame by frame), or as a host sees it, within each frame's budget.
enum class Preparation { AtOnce, InFrames };

template <class Effect>
struct BasicEffectInstance {
  BasicEffectInstance(int w, int h, Preparation preparation = Preparation::AtOnce) {
    PushDefaults(fx);
    ok = InitGLAt(fx, uint32_t(w), uint32_t(h)) == FF_SUCCESS &&
         (preparation == Preparation::InFrames || fx.PrepareEverythingAtOnce());
  }
  ~BasicEffectInstance() {
    if (ok) fx.DeInitGL();
  }
  BasicEffectInstance(const BasicEffectInstance&) = delete;
  BasicEffectInstance& operator=(const BasicEffectInstance&) = delete;

  void Set(const char* name, float value) { SetByName(fx, name, value); }
  FFResult Frame(HostFrame& host, ProcessOpenGLStruct* record = nullptr) {
    host.Begin();
    const FFResult r = fx.ProcessOpenGL(record ? record : host.Record());
    host.End();
    return r;
  }

  Effect fx;
  bool ok = false;
};

using EffectInstance = BasicEffectInstance<QORV_Tolmanet>;

}  // namespace kivtest
