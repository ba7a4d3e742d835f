#include "host/Interrupt.h"

#include "host/Leftovers.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>

namespace kivhost {

namespace {

// The stop requests a terminal or a session manager sends: Ctrl-C, Ctrl-\, a closed terminal,
// kill. Every one ends the run the same way.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int g_heldDepth = 0;  // main thread only
sigset_t g_maskBeforeHold;
pthread_t g_mainThread;

void endChild(int pid) { kill(pid, SIGKILL); }

void onSignal(int signal) {
  // A request sent to the process may land on any thread that does not block it (the
  // decoder's, the driver's), also while the main thread holds requests back. Only the main
  // thread answers, so a held step is never cut in two and two requests never race.
  if (!pthread_equal(pthread_self(), g_mainThread)) {
    pthread_kill(g_mainThread, signal);
    return;
  }
  if (interruptSignal() == 0) {
    noteInterrupt(signal);
    return;
  }
  // The second request is not delayed: nothing unwinds, so the leftovers go here.
  removeLeftovers(&endChild);
  // One line, whatever was on the terminal's last; write() is all a handler may use.
  static const char kLine[] =
      "\nkivhost: stopped at once by a second stop request; temporary files removed\n";
  const size_t skip = lineOpen() ? 0 : 1;
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine + skip, sizeof kLine - 1 - skip);
  _exit(128 + signal);
}

}  // namespace

HeldInterrupts::HeldInterrupts() {
  if (g_heldDepth++ > 0) return;
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : kStopSignals) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, &g_maskBeforeHold);
}

HeldInterrupts::~HeldInterrupts() {
  if (--g_heldDepth == 0) pthread_sigmask(SIG_SETMASK, &g_maskBeforeHold, nullptr);
}

void catchInterrupts() {
  g_mainThread = pthread_self();
  struct sigaction action {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);  // one handler at a time
  action.sa_flags = SA_RESTART;
  for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

}  // namespace kivhost
