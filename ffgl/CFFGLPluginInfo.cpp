/*
 * Fills the fixed host records that describe the plugin and keeps a process-wide pointer to the
 * most recently constructed record, which RegisteredPluginInfo returns.
 */
#include "ffgl/CFFGLPluginInfo.h"

#include <algorithm>
#include <cstring>

namespace {
// Null until a CFFGLPluginInfo is constructed. A later construction replaces the pointer.
const CFFGLPluginInfo* g_registered = nullptr;

// Copies at most `size` bytes; a shorter text keeps its terminator and zero padding.
void CopyFixed(char* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  // For a 16-byte field, a 20-character text keeps its first 16 characters with no terminator, and
  // a 5-character text is followed by 11 zero bytes.
  std::memcpy(field, text, std::min(size, std::strlen(text)));
}
}  // namespace

CFFGLPluginInfo::CFFGLPluginInfo(FactoryMethod factory, const char* uniqueId, const char* name,
                                 uint32_t apiMajor, uint32_t apiMinor, uint32_t pluginMajor,
                                 uint32_t pluginMinor, uint32_t pluginType, const char* description,
                                 const char* about)
    : factory_(factory) {
  info_.APIMajorVersion = apiMajor;
  info_.APIMinorVersion = apiMinor;
  CopyFixed(info_.PluginUniqueID, sizeof info_.PluginUniqueID, uniqueId);
  CopyFixed(info_.PluginName, sizeof info_.PluginName, name);
  info_.PluginType = pluginType;
  extended_.PluginMajorVersion = pluginMajor;
  extended_.PluginMinorVersion = pluginMinor;
  extended_.Description = description;
  extended_.About = about;
  extended_.FreeFrameExtendedDataSize = 0;
  extended_.FreeFrameExtendedDataBlock = nullptr;
  // Stores this object's address, so the record must outlive every caller of RegisteredPluginInfo.
  g_registered = this;
}

const CFFGLPluginInfo* RegisteredPluginInfo() { return g_registered; }
