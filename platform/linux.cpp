#include "platform/Platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>

#include <chrono>

namespace platform {

void* CurrentGLContext() {
  // A surfaceless EGL context is what headless hosts use; GLX is the desktop fallback.
  if (EGLContext egl = eglGetCurrentContext(); egl != EGL_NO_CONTEXT) return egl;
  return reinterpret_cast<void*>(glXGetCurrentContext());
}

void DebugOutput(const char*) {}

int64_t WallClockNanoseconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

double MonotonicSeconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 1e9;
}

}  // namespace platform
