/*
 * Starts a child program from argv with posix_spawnp, searching PATH and passing the host's
 * environment, and connects one pipe to it: the child end becomes its standard input or output,
 * and the host end is handed out as a stdio stream. finish() first closes that stream, so a child
 * reading standard input sees end of file, then reaps the child, retrying the wait when a signal
 * interrupts it. The destructor calls finish() too. captureOutput reads the child's whole standard
 * output before it finishes.
 */
#include "host/Subprocess.h"

#include "host/HostError.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace kivhost {

Subprocess::Subprocess(const std::vector<std::string>& argv, Pipe pipe) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw userError("cannot create a pipe for " + argv.at(0) + ": " + std::strerror(errno));
  // With WriteStdin the child reads fds[0] and the host writes fds[1]; with ReadStdout the roles
  // swap.
  const bool childReads = pipe == Pipe::WriteStdin;
  const int childEnd = childReads ? fds[0] : fds[1];
  const int hostEnd = childReads ? fds[1] : fds[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy; every other pipe end closes at exec.
  posix_spawn_file_actions_adddup2(&actions, childEnd, childReads ? STDIN_FILENO : STDOUT_FILENO);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The host closes its copy of the child end whether or not the spawn worked, so the host's reads
  // see end of file once the child exits.
  close(childEnd);
  if (error != 0) {
    close(hostEnd);
    throw userError("cannot run " + argv[0] + ": " + std::strerror(error));
  }
  pid_ = pid;
  stream_ = fdopen(hostEnd, childReads ? "wb" : "rb");
}

Subprocess::~Subprocess() { finish(); }

int Subprocess::finish() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  // After a reap, or when no child was started, pid_ is -1 and the result is -1.
  if (pid_ < 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string captureOutput(const std::vector<std::string>& argv, int& status) {
  Subprocess child(argv, Subprocess::Pipe::ReadStdout);
  std::string output;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, child.stream())) > 0) output.append(buffer, got);
  status = child.finish();
  return output;
}

}  // namespace kivhost
