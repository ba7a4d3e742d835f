#include "platform/Platform.h"

#include <windows.h>

namespace platform {

void* CurrentGLContext() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

void DebugOutput(const char* text) { OutputDebugStringA(text); }

int64_t WallClockNanoseconds() {
  // FILETIME counts 100 ns ticks from 1601; moved to the Unix epoch like the other systems.
  constexpr int64_t kTicksFrom1601To1970 = 116444736000000000;
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const int64_t ticks = (int64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return (ticks - kTicksFrom1601To1970) * 100;
}

double MonotonicSeconds() {
  static const double secondsPerCount = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);  // fixed at boot; never fails since Windows XP
    return 1.0 / double(frequency.QuadPart);
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return double(count.QuadPart) * secondsPerCount;
}

}  // namespace platform
