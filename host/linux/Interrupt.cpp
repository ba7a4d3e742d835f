#include "host/Interrupt.h"

#include "host/Leftovers.h"

#include <unistd.h>
#include <csignal>

namespace kivhost {

namespace {

// The stop requests a terminal or a session manager sends: Ctrl-C, Ctrl-\, a closed terminal,
// kill. Every one ends the run the same way.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void endChild(int pid) { kill(pid, SIGKILL); }

void onSignal(int signal) {
  if (interruptSignal() == 0) {
    noteInterrupt(signal);
    return;
  }
  // The second request is not delayed: nothing unwinds, so the leftovers go here.
  removeLeftovers(&endChild);
  _exit(128 + signal);
}

}  // namespace

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);  // one handler at a time
  action.sa_flags = SA_RESTART;
  for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

}  // namespace kivhost
