#include "host/Interrupt.h"

#include "host/HostError.h"

#include <atomic>

namespace kivhost {

namespace {

// Written from a signal handler (Linux) or the console's handler thread (Windows).
std::atomic<int> g_signal{0};
std::atomic<bool> g_lineOpen{false};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

}  // namespace

void noteInterrupt(int signal) { g_signal = signal; }

void noteOpenLine(bool open) { g_lineOpen = open; }

bool lineOpen() { return g_lineOpen; }

int interruptSignal() { return g_signal; }

void stopIfInterrupted(const std::string& what) {
  if (const int signal = g_signal) throw HostError(128 + signal, "interrupted: " + what);
}

}  // namespace kivhost
