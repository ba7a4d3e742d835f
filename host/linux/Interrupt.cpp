#include "host/Interrupt.h"

#include <csignal>

namespace kivhost {

namespace {

void onSignal(int signal) {
  noteInterrupt(signal);
  std::signal(signal, SIG_DFL);  // a second request is not delayed
}

}  // namespace

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace kivhost
