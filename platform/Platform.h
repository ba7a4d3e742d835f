#pragma once
// The few operating-system services the plugin needs; one implementation file per OS.
#include <cstdint>

namespace platform {

// Handle of the GL context current on this thread, or null. Keys per-context shared state.
void* CurrentGLContext();

// Debugger output channel (OutputDebugString on Windows; nothing on other systems).
void DebugOutput(const char* text);

// Wall clock, nanoseconds since a fixed origin.
int64_t WallClockNanoseconds();

// Monotonic clock in seconds; never runs backwards.
double MonotonicSeconds();

}  // namespace platform
