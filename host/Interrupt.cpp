#include "host/Interrupt.h"

#include "host/HostError.h"

#include <csignal>

namespace kivhost {

namespace {

volatile std::sig_atomic_t g_signal = 0;

void noteInterrupt(int signal) {
  g_signal = signal;
  std::signal(signal, SIG_DFL);  // a second request is not delayed
}

}  // namespace

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = &noteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() { return int(g_signal); }

void stopIfInterrupted(const std::string& what) {
  if (g_signal != 0) throw HostError(128 + int(g_signal), "interrupted: " + what);
}

}  // namespace kivhost
