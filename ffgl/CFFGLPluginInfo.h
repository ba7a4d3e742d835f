#pragma once
// The plugin's identity and factory, built by a static initialiser in the plugin library and
// read by the entry point. One per library.
#include "ffgl/FFGLTypes.h"

class CFFGLPlugin;
using FactoryMethod = FFResult (*)(CFFGLPlugin** instance);

class CFFGLPluginInfo {
 public:
  CFFGLPluginInfo(FactoryMethod factory, const char* uniqueId, const char* name, uint32_t apiMajor,
                  uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor, uint32_t pluginType,
                  const char* description, const char* about);

  const PluginInfoStruct* GetPluginInfo() const { return &info_; }
  const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extended_; }
  FactoryMethod GetFactory() const { return factory_; }

 private:
  PluginInfoStruct info_;
  PluginExtendedInfoStruct extended_;
  FactoryMethod factory_;
};

// The record registered by the library's static initialiser, or null.
const CFFGLPluginInfo* RegisteredPluginInfo();
