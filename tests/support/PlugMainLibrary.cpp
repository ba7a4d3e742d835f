/*
 * Opens a plugin library and calls its single plugMain entry point with a code. Each helper packs
 * its argument into an FFMixed and unpacks the result as its own type. Every helper goes through
 * Call, which needs a library that loaded and exported plugMain, as Ok() reports. Parameter values
 * travel as raw float bits in the 32-bit field.
 */
#include "tests/support/PlugMainLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace kivtest {

PlugMainLibrary::PlugMainLibrary(const std::string& path) {
  // RTLD_NOW resolves every symbol at load, so unresolved symbols fail here rather than during a
  // call; RTLD_LOCAL keeps the library's symbols out of the global scope.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_)
    plugMain_ = reinterpret_cast<FFMixed (*)(uint32_t, FFMixed, void*)>(dlsym(handle_, "plugMain"));
}

PlugMainLibrary::~PlugMainLibrary() {
  if (handle_) dlclose(handle_);
}

FFMixed PlugMainLibrary::Call(uint32_t code, FFMixed input, void* instance) const {
  return plugMain_(code, input, instance);
}

uint32_t PlugMainLibrary::CallU(uint32_t code, uint32_t input, void* instance) const {
  FFMixed in;
  // Clearing the pointer-sized value first leaves no stale bytes beside the 32-bit input.
  in.PointerValue = nullptr;
  in.UIntValue = input;
  return Call(code, in, instance).UIntValue;
}

uint32_t PlugMainLibrary::CallP(uint32_t code, const void* input, void* instance) const {
  FFMixed in;
  in.PointerValue = const_cast<void*>(input);
  return Call(code, in, instance).UIntValue;
}

void* PlugMainLibrary::CallPtr(uint32_t code, uint32_t input, void* instance) const {
  FFMixed in;
  in.PointerValue = nullptr;
  in.UIntValue = input;
  return Call(code, in, instance).PointerValue;
}

void* PlugMainLibrary::Instantiate(uint32_t width, uint32_t height) const {
  FFGLViewportStruct viewport{0, 0, width, height};
  FFMixed in;
  in.PointerValue = &viewport;
  FFMixed out = Call(ffcode::InstantiateGL, in);
  // A failed instantiate reports FF_FAIL in the 32-bit field; any other result is the instance
  // pointer.
  return out.UIntValue == FF_FAIL ? nullptr : out.PointerValue;
}

uint32_t PlugMainLibrary::Deinstantiate(void* instance) const {
  return CallU(ffcode::DeinstantiateGL, 0, instance);
}

uint32_t PlugMainLibrary::SetParam(void* instance, uint32_t index, float value) const {
  SetParameterStruct s;
  s.ParameterNumber = index;
  s.NewParameterValue.PointerValue = nullptr;
  // GetParam reads the value back through BitsToFloat, the mirror of this packing.
  s.NewParameterValue.UIntValue = FloatBits(value);
  return CallP(ffcode::SetParameter, &s, instance);
}

float PlugMainLibrary::GetParam(void* instance, uint32_t index) const {
  return BitsToFloat(CallU(ffcode::GetParameter, index, instance));
}

uint32_t PlugMainLibrary::ParamIndex(const std::string& name) const {
  const uint32_t n = CallU(ffcode::GetNumParameters);
  // Linear search by exact name, so of two parameters with the same name only the first is found.
  for (uint32_t i = 0; i < n; ++i)
    if (name == static_cast<const char*>(CallPtr(ffcode::GetParameterName, i))) return i;
  ADD_FAILURE() << "no parameter " << name;
  return n;
}

}  // namespace kivtest
