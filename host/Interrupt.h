#pragma once

// Stop requests during a run (Ctrl-C, Ctrl-\, a closed terminal, kill; Ctrl-C and Close on
// Windows): the first one is noted and the run stops at the next frame boundary, unwinding
// normally so temporary output is removed and the user's files stay as they were; a second one
// ends the process at once, after removing the temporary files and ending the children.

#include <string>

namespace kivhost {

void catchInterrupts();
// The signal number that asked the run to stop, 0 when none did.
int interruptSignal();
// Throws a HostError (exit 128 + signal) when a stop was asked for.
void stopIfInterrupted(const std::string& what);
// While one lives, stop requests wait (Linux: blocked, handled when the last one ends), so a
// step such as making a temporary file and noting it for removal is never cut in two. Main
// thread only; they nest.
class HeldInterrupts {
 public:
  HeldInterrupts();
  ~HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;
};

// Whether stderr's last line is a progress line still open (no line feed yet), so the line
// said on a second request starts a line of its own.
void noteOpenLine(bool open);
bool lineOpen();

// For the platform's handler (host/linux/, host/windows/): notes the request; signal-safe.
void noteInterrupt(int signal);

}  // namespace kivhost
