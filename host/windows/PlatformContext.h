#pragma once
// The host's context on Windows: WGL on a hidden window.
#include "WglContext.h"

namespace kivhost {
using PlatformContext = WglContext;
}
