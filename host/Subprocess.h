#pragma once

// A child process started without a shell (argv as given), with one pipe to the host:
// its standard output to read, or its standard input to write. Its standard error goes to an
// anonymous file, so its diagnostics can be folded into the host's one error line. It runs in a
// process group of its own: Ctrl-C reaches the host only, which then ends the child in order.

#include <cstdio>
#include <string>
#include <vector>

namespace kivhost {

// How a child ended: an exit code, or the signal that killed it.
struct ChildExit {
  int code = -1;
  int signal = 0;
  bool succeeded() const { return signal == 0 && code == 0; }
  // "exit 1", "killed by SIGKILL".
  std::string describe() const;
};

class Subprocess {
 public:
  enum class Pipe { ReadStdout, WriteStdin };

  // Throws a user error (exit 2) when the program cannot be started (e.g. not installed).
  Subprocess(const std::vector<std::string>& argv, Pipe pipe);
  // Closes the pipe and waits; the exit status is lost (call finish() to get it).
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  FILE* stream() { return stream_; }
  // Closes the pipe and waits for the child.
  ChildExit finish();
  // Kills the child (SIGKILL) and waits for it.
  void end();
  // Waits at most `seconds` until the child's standard output has data or ends, returning
  // early when a stop request arrives; false when the time ran out.
  bool waitForOutput(double seconds);
  // What the child wrote to its standard error, as one line: its first (the cause, as a rule)
  // and last lines; "" when it wrote nothing.
  std::string errorSummary();
  // The lines it wrote to its standard error.
  unsigned errorLineCount();

 private:
  FILE* stream_ = nullptr;
  FILE* errors_ = nullptr;
  int pid_ = -1;
};

struct CommandResult {
  ChildExit exit;
  std::string output;     // standard output
  std::string errorLine;  // Subprocess::errorSummary()
  bool timedOut = false;  // killed at the time limit
};

// Runs a program to the end, or for at most `timeLimit` seconds (0: no limit). A stop request
// (Ctrl-C) ends the child and throws as stopIfInterrupted does.
CommandResult runToEnd(const std::vector<std::string>& argv, double timeLimit = 0);

}  // namespace kivhost
