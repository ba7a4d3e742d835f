// The library's identity and instance factory, registered before the host's first call.
#include "plugin/Factory.h"

#include "ffgl/CFFGLPluginInfo.h"

namespace {

FFResult CreateInstance(CFFGLPlugin** instance) {
  *instance = kiv::NewEffectInstance();
  return *instance ? FF_SUCCESS : FF_FAIL;
}

const CFFGLPluginInfo g_pluginInfo(CreateInstance, "KT31", "Kiv Tolmanet", 2, 1, KIV_VERSION_MAJOR,
                                   KIV_VERSION_MINOR, FF_EFFECT, "", "");

}  // namespace
