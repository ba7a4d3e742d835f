#include "host/Interrupt.h"

#include "host/Leftovers.h"

#include <windows.h>

#include <csignal>
#include <cstdio>

namespace kivhost {

namespace {

// Runs on a thread of its own. TRUE holds the process for the render loop to unwind; the
// second request removes the temporary files and returns FALSE, so the default handler ends
// the process at once.
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (interruptSignal() != 0) {
    removeLeftovers(nullptr);  // Windows kivhost starts no children
    if (lineOpen()) std::fputc('\n', stderr);
    std::fputs("kivhost: stopped at once by a second stop request; temporary files removed\n", stderr);
    return FALSE;
  }
  noteInterrupt(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
  return TRUE;
}

}  // namespace

// The console handler runs on a thread of its own and cannot be held off; it only removes files
// that are already noted.
HeldInterrupts::HeldInterrupts() {}
HeldInterrupts::~HeldInterrupts() {}

void catchInterrupts() { SetConsoleCtrlHandler(&onConsoleEvent, TRUE); }

}  // namespace kivhost
