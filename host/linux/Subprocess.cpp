/*
 * Starts a child program with posix_spawnp, joined to the host by one pipe (the child's standard
 * input or output) and with its standard error caught in an unnamed temporary file. The
 * constructor notes the child's pid for the leftovers cleanup while stop requests are held, so a
 * second request can always kill it. finish closes the pipe, reaps the child and forgets it; end
 * kills it first. waitForOutput polls in short slices so a stop request is seen. errorSummary and
 * errorLineCount reread the caught error file. runToEnd ties these together, reading standard
 * output until end of file, a time limit or a stop request.
 */
#include "host/Subprocess.h"

#include "host/HostError.h"
#include "host/Interrupt.h"
#include "host/Leftovers.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

// posix_spawnp takes the environment explicitly; passing environ gives the child the host's own.
extern char** environ;

namespace kivhost {

// argv must hold at least the program name: args[0] is the file posix_spawnp searches PATH for.
Subprocess::Subprocess(const std::vector<std::string>& argv, Pipe pipe) {
  errors_ = std::tmpfile();  // already unlinked: nothing is left behind, whatever happens
  int fds[2];
  if (!errors_ || pipe2(fds, O_CLOEXEC) != 0) {
    if (errors_) std::fclose(errors_);
    throw userError("cannot create a pipe for " + argv.at(0) + ": " + std::strerror(errno));
  }
  // With WriteStdin the child reads fds[0] as its standard input and the host writes fds[1];
  // otherwise the child writes fds[1] as its standard output and the host reads fds[0].
  const bool childReads = pipe == Pipe::WriteStdin;
  const int childEnd = childReads ? fds[0] : fds[1];
  const int hostEnd = childReads ? fds[1] : fds[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy; every other pipe end closes at exec.
  posix_spawn_file_actions_adddup2(&actions, childEnd, childReads ? STDIN_FILENO : STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(errors_), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with no signal blocked: the stop requests are held here (below), not there.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // A second stop request between the start and the note would leave the child running.
  const HeldInterrupts held;
  const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The host's copy of the child's end must close, or a reader here would never see end of file
  // after the child exits.
  close(childEnd);
  if (error != 0) {
    close(hostEnd);
    std::fclose(errors_);
    throw userError("cannot run " + argv[0] + ": " + std::strerror(error));
  }
  pid_ = pid;
  noteChild(pid);
  stream_ = fdopen(hostEnd, childReads ? "wb" : "rb");
}

Subprocess::~Subprocess() {
  finish();
  if (errors_) std::fclose(errors_);
}

// Closing the stream first gives a child reading standard input its end of file, so it can exit
// before waitpid blocks. A second call returns the default ChildExit.
ChildExit Subprocess::finish() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (pid_ < 0) return {};
  int status = 0;
  // Retried while a signal interrupts the wait.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  forgetChild(pid_);
  pid_ = -1;
  // Killed by signal 9 gives {-1, 9}; exit status 3 gives {3, 0}.
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0};
}

void Subprocess::end() {
  if (pid_ >= 0) kill(pid_, SIGKILL);
  finish();
}

// Returns false only when the deadline passes with nothing readable. True means data, end of file
// or hangup, or a pending stop request, which the caller must check itself.
bool Subprocess::waitForOutput(double seconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  pollfd ready{fileno(stream_), POLLIN, 0};
  // In slices, so a stop request is seen within a tenth of a second.
  while (interruptSignal() == 0) {
    // For 0.25 s the slices are 100, 100 and 50 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (poll(&ready, 1, int(std::min<long long>(left, 100))) > 0) return true;
  }
  return true;
}

std::string ChildExit::describe() const {
  if (signal == 0) return "exit " + std::to_string(code);
  const char* name = sigabbrev_np(signal);
  return "killed by " + (name ? "SIG" + std::string(name) : "signal " + std::to_string(signal));
}

namespace {

// "[ogv @ 0x55ff66dcdb40] Unsupported codec" -> "Unsupported codec": the address means nothing
// to a user.
std::string withoutContext(std::string line) {
  // Trailing newlines, carriage returns, spaces and dashes are stripped.
  while (!line.empty() &&
         (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '-'))
    line.pop_back();
  if (!line.empty() && line.front() == '[') {
    const size_t close = line.find("] ");
    // Only a bracketed prefix holding " @ 0x" before "] " goes; "[info] text" stays whole.
    if (close != std::string::npos && line.find(" @ 0x") < close) line.erase(0, close + 2);
  }
  return line;
}

// Calls `take` with every non-empty line of the child's standard error, context removed.
template <typename Take>
void forEachErrorLine(FILE* errors, Take take) {
  if (!errors) return;
  // The child writes through its own descriptor; flushing and rewinding discards this stream's
  // stale buffer before reading.
  std::fflush(errors);
  std::rewind(errors);
  char line[1024];
  bool lineStart = true;
  while (std::fgets(line, sizeof line, errors)) {
    // The rest of a line longer than the buffer is no line of its own.
    const bool whole = std::strchr(line, '\n') != nullptr;
    const std::string text = withoutContext(line);
    if (lineStart && !text.empty()) take(text);
    // A chunk counts only when the previous one ended its line.
    lineStart = whole;
  }
  // The dup'd descriptor shares this file offset with the child, so it goes back to the end, and
  // later child output is appended, not written over the start.
  std::fseek(errors, 0, SEEK_END);
}

}  // namespace

std::string Subprocess::errorSummary() {
  std::string first, last;
  forEachErrorLine(errors_, [&](const std::string& text) {
    if (first.empty()) first = text;
    last = text;
  });
  // No lines give "", one line (or equal ends) gives it alone, else "first / last".
  return first == last ? first : first + " / " + last;
}

unsigned Subprocess::errorLineCount() {
  unsigned count = 0;
  forEachErrorLine(errors_, [&](const std::string&) { ++count; });
  return count;
}

CommandResult runToEnd(const std::vector<std::string>& argv, double timeLimit) {
  // Without a positive limit, 1e9 seconds serves as no limit at all.
  constexpr double kNoLimit = 1e9;
  Subprocess child(argv, Subprocess::Pipe::ReadStdout);
  CommandResult result;
  const auto start = std::chrono::steady_clock::now();
  const double limit = timeLimit > 0 ? timeLimit : kNoLimit;
  char buffer[4096];
  for (;;) {
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With limit 5 and 4.7 s spent, this waits at most 0.3 s.
    if (!child.waitForOutput(limit - spent)) {
      child.end();
      result.timedOut = true;
      break;
    }
    if (interruptSignal() != 0) {
      child.end();
      stopIfInterrupted(argv[0] + " was stopped, nothing was written");
    }
    const ssize_t got = read(fileno(child.stream()), buffer, sizeof buffer);
    // 0 is end of file; EINTR loops back to wait again.
    if (got == 0 || (got < 0 && errno != EINTR)) break;
    if (got > 0) result.output.append(buffer, size_t(got));
  }
  // After a timeout end has already reaped the child, so exit keeps its default.
  if (!result.timedOut) result.exit = child.finish();
  result.errorLine = child.errorSummary();
  return result;
}

}  // namespace kivhost
