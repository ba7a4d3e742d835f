// The library's identity and instance factory, registered before the host's first call.
#include <new>

#include "effects/QORV_Tolmanet.h"
#include "ffgl/CFFGLPluginInfo.h"

namespace {

FFResult CreateTolmanet(CFFGLPlugin** instance) {
  *instance = new (std::nothrow) QORV_Tolmanet();
  return *instance ? FF_SUCCESS : FF_FAIL;
}

const CFFGLPluginInfo g_pluginInfo(CreateTolmanet, "KT31", "Kiv Tolmanet", 2, 1, 1, 0, FF_EFFECT, "", "");

}  // namespace
