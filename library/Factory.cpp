// The library's identity and instance factory, registered before the host's first call. The top
// layer: the one file that names the effect the library makes.
#include <new>

#include "effects/QORV_Tolmanet.h"
#include "ffgl/CFFGLPluginInfo.h"

namespace {

FFResult CreateTolmanet(CFFGLPlugin** instance) {
  *instance = new (std::nothrow) QORV_Tolmanet();
  return *instance ? FF_SUCCESS : FF_FAIL;
}

const CFFGLPluginInfo g_pluginInfo(CreateTolmanet, "KT31", "Kiv Tolmanet", 2, 1, KIV_VERSION_MAJOR,
                                   KIV_VERSION_MINOR, FF_EFFECT, "", "");

}  // namespace
