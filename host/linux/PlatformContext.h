#pragma once
// The host's context on Linux: headless, on Mesa's surfaceless EGL platform.
#include "host/EglContext.h"

namespace kivhost {
using PlatformContext = EglContext;
}
