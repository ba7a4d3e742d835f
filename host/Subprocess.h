#pragma once

// A child process started without a shell (argv as given), with one pipe to the host:
// its standard output to read, or its standard input to write. Its standard error is inherited.

#include <cstdio>
#include <string>
#include <vector>

namespace kivhost {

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
  // Closes the pipe, waits for the child, returns its exit code (-1 when killed by a signal).
  int finish();

 private:
  FILE* stream_ = nullptr;
  int pid_ = -1;
};

// Runs a program to the end and returns its standard output; status receives the exit code.
std::string captureOutput(const std::vector<std::string>& argv, int& status);

}  // namespace kivhost
