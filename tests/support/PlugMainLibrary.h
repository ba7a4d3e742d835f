#pragma once
// A plugin library opened the way a host opens it, reached through its plugMain alone with typed
// wrappers that hand every result back (kivhost::PluginLibrary is the host's, which judges them).
#include <string>

#include "ffgl/FFGLTypes.h"

namespace kivtest {

class PlugMainLibrary {
 public:
  explicit PlugMainLibrary(const std::string& path);
  ~PlugMainLibrary();
  PlugMainLibrary(const PlugMainLibrary&) = delete;
  PlugMainLibrary& operator=(const PlugMainLibrary&) = delete;

  bool Ok() const { return plugMain_ != nullptr; }

  FFMixed Call(uint32_t code, FFMixed input, void* instance = nullptr) const;
  uint32_t CallU(uint32_t code, uint32_t input = 0, void* instance = nullptr) const;
  uint32_t CallP(uint32_t code, const void* input, void* instance = nullptr) const;
  void* CallPtr(uint32_t code, uint32_t input = 0, void* instance = nullptr) const;

  void* Instantiate(uint32_t width, uint32_t height) const;  // null on failure
  uint32_t Deinstantiate(void* instance) const;
  uint32_t SetParam(void* instance, uint32_t index, float value) const;
  float GetParam(void* instance, uint32_t index) const;
  // Index of the parameter of exactly this name; the parameter count (and a test failure) when
  // there is none.
  uint32_t ParamIndex(const std::string& name) const;

 private:
  void* handle_ = nullptr;
  FFMixed (*plugMain_)(uint32_t, FFMixed, void*) = nullptr;
};

}  // namespace kivtest
