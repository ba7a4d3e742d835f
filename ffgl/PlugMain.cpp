// The library's two exported entry points. Every host call arrives here and is answered from
// the registered plugin info, the prototype instance, or a live instance.
#include <algorithm>
#include <mutex>
#include <vector>

#include "ffgl/CFFGLPlugin.h"
#include "ffgl/CFFGLPluginInfo.h"
#include "ffgl/FFGLTypes.h"
#include "ffgl/GLEntryPoints.h"
#include "ffgl/HostLog.h"

namespace {

// Every read and change of g_prototype and g_instances happens under this lock; calls into an
// instance run outside it.
std::mutex g_mutex;  // guards the prototype and the live-instance list
CFFGLPlugin* g_prototype = nullptr;
// Only pointers found here are treated as instances. An instance is added once InstantiateGL has
// fully set it up, and removed by DeinstantiateGL.
std::vector<CFFGLPlugin*> g_instances;

// Clears all 8 bytes through PointerValue before writing the low 32, so a host reading the whole
// slot sees zero upper bits.
FFMixed Result(uint32_t value) {
  FFMixed m;
  m.PointerValue = nullptr;
  m.UIntValue = value;
  return m;
}
FFMixed Pointer(const void* p) {
  FFMixed m;
  m.PointerValue = const_cast<void*>(p);
  return m;
}
FFMixed Fail() { return Result(FF_FAIL); }
FFMixed Float(float f) { return Result(FloatBits(f)); }

// Null when no plugin info is registered, when it has no factory, or when the factory does not
// return FF_SUCCESS.
CFFGLPlugin* CreateInstance() {
  const CFFGLPluginInfo* info = RegisteredPluginInfo();
  CFFGLPlugin* instance = nullptr;
  if (!info || !info->GetFactory() || info->GetFactory()(&instance) != FF_SUCCESS) return nullptr;
  return instance;
}

// Made on first use. A failed creation leaves g_prototype null, so the next call tries again.
CFFGLPlugin* Prototype() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_prototype) g_prototype = CreateInstance();
  return g_prototype;
}

// Deleting null does nothing, so a Deinitialise followed by the reaper at unload deletes the
// prototype only once.
void DestroyPrototype() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_prototype;
  g_prototype = nullptr;
}

// A host may query the library and unload it without de-initialising it: the prototype goes
// with the library. It holds no GL object, so this runs safely without a context.
struct PrototypeReaper {
  ~PrototypeReaper() { DestroyPrototype(); }
} g_prototypeReaper;

// The host's instanceID is compared with the list and not dereferenced. A pointer that was never
// returned, or was already deinstantiated, is refused.
bool IsLive(void* instance) {
  if (!instance) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  return std::find(g_instances.begin(), g_instances.end(), instance) != g_instances.end();
}

// strncpy semantics: at most maxToWrite bytes, zero padded, no terminator when it fills.
FFMixed WriteString(const GetStringStruct* query, const std::string& text) {
  // With maxToWrite 4, "ab" becomes a, b, 0, 0, and "abcdef" becomes abcd with no terminator. With
  // maxToWrite 0, nothing is written and the call still succeeds.
  if (!query || !query->address) return Fail();
  const size_t n = query->maxToWrite;
  for (size_t i = 0; i < n; ++i) query->address[i] = i < text.size() ? text[i] : '\0';
  return Result(FF_SUCCESS);
}

FFMixed InstantiateGL(const FFGLViewportStruct* viewport) {
  if (!viewport) return Fail();
  CFFGLPlugin* prototype = Prototype();
  if (!prototype) return Fail();
  CFFGLPlugin* instance = CreateInstance();
  if (!instance) return Fail();
  // Each parameter is set through the same setters the host uses: text parameters to an empty
  // string, the rest to the prototype's default. Any refusal discards the instance before it is
  // listed.
  for (uint32_t i = 0; i < prototype->GetNumParams(); ++i) {
    const ffglqs::Param* p = prototype->GetParam(i);
    const FFResult r = p->GetType() == fftype::Text ? instance->SetTextParameter(i, "")
                                                    : instance->SetFloatParameter(i, p->GetDefault());
    if (r != FF_SUCCESS) {
      delete instance;
      return Fail();
    }
  }
  // Entry points are resolved before InitGL can make GL calls. A first failure is kept, so every
  // later instantiation fails too.
  if (!ffglex::LoadGLEntryPoints() || instance->InitGL(viewport) != FF_SUCCESS) {
    delete instance;  // InitGL has already released whatever it made
    return Fail();
  }
  // The instance is listed only after full success, so IsLive refuses the pointer until it has
  // been returned.
  std::lock_guard<std::mutex> lock(g_mutex);
  g_instances.push_back(instance);
  return Pointer(instance);
}

FFMixed DeinstantiateGL(CFFGLPlugin* instance) {
  // Dispatch has already found the instance listed. DeInitGL runs while it is still listed; it
  // then leaves the list and is deleted outside the lock.
  instance->DeInitGL();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_instances.erase(std::remove(g_instances.begin(), g_instances.end(), instance), g_instances.end());
  }
  delete instance;
  return Result(FF_SUCCESS);
}

FFMixed Capability(uint32_t capability) {
  const CFFGLPlugin* prototype = Prototype();
  // SetTime is always offered. Input counts come from the prototype and fail without one. Every
  // other capability answers FF_FALSE.
  switch (capability) {
    case ffcap::SetTime: return Result(FF_TRUE);
    case ffcap::MinInputFrames: return prototype ? Result(prototype->GetMinInputs()) : Fail();
    case ffcap::MaxInputFrames: return prototype ? Result(prototype->GetMaxInputs()) : Fail();
    default: return Result(FF_FALSE);
  }
}

// Calls answered from the prototype: the parameter table as the host lists it.
FFMixed PrototypeQuery(uint32_t code, FFMixed input) {
  // Parameter numbers are not range-checked here: a null from GetParam is answered with Fail.
  CFFGLPlugin* prototype = Prototype();
  if (!prototype) return Fail();
  switch (code) {
    case ffcode::GetNumParameters: return Result(prototype->GetNumParams());
    case ffcode::GetParameterName: {
      const ffglqs::Param* p = prototype->GetParam(input.UIntValue);
      // The pointer refers to the parameter's own name string and stays valid as long as the
      // prototype's parameter lives.
      return p ? Pointer(p->GetName().c_str()) : Fail();
    }
    case ffcode::GetParameterDefault: {
      const ffglqs::Param* p = prototype->GetParam(input.UIntValue);
      return p ? Float(p->GetDefault()) : Fail();
    }
    case ffcode::GetParameterType: {
      const ffglqs::Param* p = prototype->GetParam(input.UIntValue);
      return p ? Result(p->GetType()) : Fail();
    }
    case ffcode::GetNumParameterElements: {
      const ffglqs::Param* p = prototype->GetParam(input.UIntValue);
      return p ? Result(p->NumElements()) : Fail();
    }
    case ffcode::GetParameterElementName:
    case ffcode::GetParameterElementValue: {
      const auto* q = static_cast<const GetListElementStruct*>(input.PointerValue);
      const ffglqs::Param* p = q ? prototype->GetParam(q->ParameterNumber) : nullptr;
      // Element numbers at or past NumElements fail, so a parameter keeping the base count of 0
      // always fails here.
      if (!p || q->ElementNumber >= p->NumElements()) return Fail();
      if (code == ffcode::GetParameterElementName) return Pointer(p->ElementName(q->ElementNumber));
      // An element's value is its index, as in ParamOption where label i has value i: element 2
      // reports 2.0.
      return Float(float(q->ElementNumber));
    }
    case ffcode::GetRange: {
      auto* q = static_cast<RangeStruct*>(input.PointerValue);
      const ffglqs::Param* p = q ? prototype->GetParam(q->parameterNumber) : nullptr;
      if (!p) return Fail();
      // Written into the host's own record; a ParamOption with three labels reports 0 to 2.
      q->min = p->GetMin();
      q->max = p->GetMax();
      return Result(FF_SUCCESS);
    }
    // Every existing parameter reports usage 0 and is visible; only its number is checked.
    case ffcode::GetParameterUsage: return prototype->GetParam(input.UIntValue) ? Result(0) : Fail();
    case ffcode::GetParameterVisibility:
      return prototype->GetParam(input.UIntValue) ? Result(FF_TRUE) : Fail();
    case ffcode::GetParameterGroup: {
      const auto* q = static_cast<const GetStringStruct*>(input.PointerValue);
      // Every parameter belongs to the empty group, so WriteString fills the host's buffer with
      // zeros.
      return q && prototype->GetParam(q->parameterNumber) ? WriteString(q, "") : Fail();
    }
    default: return Fail();
  }
}

// Calls that act on one live instance.
FFMixed InstanceCall(uint32_t code, FFMixed input, CFFGLPlugin* p) {
  // Dispatch calls this only for a listed instance.
  switch (code) {
    case ffcode::GetParameterDisplay: {
      const char* text = p->GetParameterDisplay(input.UIntValue);
      return text ? Pointer(text) : Fail();
    }
    case ffcode::SetParameter: {
      const auto* s = static_cast<const SetParameterStruct*>(input.PointerValue);
      if (!s) return Fail();
      const ffglqs::Param* param = p->GetParam(s->ParameterNumber);
      if (!param) return Fail();
      // The parameter's type decides how the value slot is read: a text parameter takes it as a C
      // string pointer, any other as float bits in the low 32.
      if (param->GetType() == fftype::Text)
        return Result(p->SetTextParameter(s->ParameterNumber,
                                          static_cast<const char*>(s->NewParameterValue.PointerValue)));
      return Result(p->SetFloatParameter(s->ParameterNumber, BitsToFloat(s->NewParameterValue.UIntValue)));
    }
    case ffcode::GetParameter:
      // Checked first, so an unknown number fails instead of returning a value.
      return p->GetParam(input.UIntValue) ? Float(p->GetFloatParameter(input.UIntValue)) : Fail();
    case ffcode::EnablePluginCap: return Fail();
    case ffcode::GetInputStatus: return Result(p->GetInputStatus(input.UIntValue));
    case ffcode::ProcessOpenGL: {
      auto* frame = static_cast<ProcessOpenGLStruct*>(input.PointerValue);
      return frame ? Result(p->ProcessOpenGL(frame)) : Fail();
    }
    // DeinstantiateGL deletes p; the result is returned at once and p is not touched again.
    case ffcode::DeinstantiateGL: return DeinstantiateGL(p);
    case ffcode::SetTime: {
      // The host passes the time as a pointer to a double, not in the slot itself.
      const auto* t = static_cast<const double*>(input.PointerValue);
      return t ? Result(p->SetTime(*t)) : Fail();
    }
    case ffcode::Connect: return Result(p->Connect());
    case ffcode::Disconnect: return Result(p->Disconnect());
    case ffcode::Resize: {
      const auto* v = static_cast<const FFGLViewportStruct*>(input.PointerValue);
      return v ? Result(p->Resize(v)) : Fail();
    }
    case ffcode::SetParameterElementValue: return Fail();  // option values are fixed: label i is i
    case ffcode::SetBeatInfo: {
      const auto* b = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
      if (!b) return Fail();
      p->SetBeatInfo(b->bpm, b->barPhase);
      return Result(FF_SUCCESS);
    }
    case ffcode::SetHostInfo: {
      const auto* h = static_cast<const SetHostinfoStruct*>(input.PointerValue);
      if (!h) return Fail();
      p->SetHostInfo(h->name, h->version);
      return Result(FF_SUCCESS);
    }
    case ffcode::SetSampleRate: p->SetSampleRate(input.UIntValue); return Result(FF_SUCCESS);
    // The event list itself is not read; a non-null record only triggers OnBeforeParamEvents.
    case ffcode::ParameterEvents:
      if (!input.PointerValue) return Fail();
      p->OnBeforeParamEvents();
      return Result(FF_SUCCESS);
    case ffcode::GetParameterDisplayName: {
      const auto* q = static_cast<const GetStringStruct*>(input.PointerValue);
      const ffglqs::Param* param = q ? p->GetParam(q->parameterNumber) : nullptr;
      // Answered from the live instance rather than the prototype, so a name changed through
      // SetDisplayName is what the host sees.
      return param ? WriteString(q, param->GetDisplayName()) : Fail();
    }
    default: return Fail();
  }
}

FFMixed Dispatch(uint32_t code, FFMixed input, void* instance) {
  // Codes that need no instance are answered first; instanceID is looked at only on the default
  // path.
  const CFFGLPluginInfo* info = RegisteredPluginInfo();
  switch (code) {
    case ffcode::GetInfo: return info ? Pointer(info->GetPluginInfo()) : Fail();
    case ffcode::GetExtendedInfo: return info ? Pointer(info->GetPluginExtendedInfo()) : Fail();
    case ffcode::InitialiseV2: return Result(Prototype() ? FF_SUCCESS : FF_FAIL);
    // Destroys the prototype even while instances live; a later prototype query creates a new one.
    case ffcode::Deinitialise: DestroyPrototype(); return Result(FF_SUCCESS);
    case ffcode::GetPluginCaps: return Capability(input.UIntValue);
    case ffcode::InstantiateGL:
      return InstantiateGL(static_cast<const FFGLViewportStruct*>(input.PointerValue));
    // No short name: a zeroed slot is returned rather than FF_FAIL.
    case ffcode::GetPluginShortName: return Pointer(nullptr);
    case ffcode::GetThumbnail: return Fail();
    case ffcode::GetNumParameters:
    case ffcode::GetParameterName:
    case ffcode::GetParameterDefault:
    case ffcode::GetParameterType:
    case ffcode::GetNumParameterElements:
    case ffcode::GetParameterElementName:
    case ffcode::GetParameterElementValue:
    case ffcode::GetRange:
    case ffcode::GetParameterUsage:
    case ffcode::GetParameterVisibility:
    case ffcode::GetParameterGroup: return PrototypeQuery(code, input);
    default:
      // Everything else acts on a live instance; unknown and retired codes fail there too.
      return IsLive(instance) ? InstanceCall(code, input, static_cast<CFFGLPlugin*>(instance)) : Fail();
  }
}

}  // namespace

extern "C" {

FF_EXPORT FFMixed FF_CALL plugMain(uint32_t functionCode, FFMixed inputValue, void* instanceID) {
  try {
    // Any exception from dispatch or an instance call becomes Fail; lock_guard releases the mutex
    // while the stack unwinds.
    return Dispatch(functionCode, inputValue, instanceID);
  } catch (...) {
    return Fail();  // nothing may cross into the host
  }
}

// Called only for a host slip the plugin cannot otherwise report (see Plugin::DeInitGL).
FF_EXPORT void FF_CALL SetLogCallback(void (*log)(char*)) { ffglex::SetHostLog(log); }

}  // extern "C"
