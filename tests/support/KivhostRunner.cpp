/*
 * Gives tests what they need to run kivhost as a child and check what it leaves behind: PNG
 * reading and writing through stb_image, a scratch folder that removes itself, a private mount
 * namespace, and a spawned child whose output streams go to files. A BackgroundProcess takes its
 * output file names from a ScratchDir. That folder must outlive the process, because the result is
 * read from those files after the child has been reaped. Small file, folder, text and sleep
 * helpers complete the set.
 */
#include "tests/support/KivhostRunner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// Declared so that the inherited environment can be copied into the explicit environment handed to
// posix_spawn.
extern char** environ;

namespace kivtest {

namespace {

// Where scratch files go: TEST_TMPDIR, else TMPDIR, else /tmp; with a trailing slash.
std::string TempRoot() {
  // An unset or empty variable falls through to the next one; "/var/tmp" becomes "/var/tmp/",
  // while "/var/tmp/" stays as it is.
  for (const char* name : {"TEST_TMPDIR", "TMPDIR"}) {
    const char* dir = std::getenv(name);
    if (dir && *dir) return std::string(dir) + (dir[std::strlen(dir) - 1] == '/' ? "" : "/");
  }
  return "/tmp/";
}

}  // namespace

bool WritePng(const std::string& path, const Image& image) {
  // The image is written with four channels and a row stride of width*4 bytes; stb_image_write
  // returns 0 on failure.
  return stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4) != 0;
}

Image ReadPng(const std::string& path) {
  int width = 0, height = 0, channels = 0;
  // The last argument asks for four channels whatever the file holds, so a gray or RGB PNG also
  // comes back as RGBA and the copy below is exactly width*height*4 bytes.
  stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
  if (!data) return {};
  Image image(width, height);
  std::copy(data, data + image.rgba.size(), image.rgba.begin());
  stbi_image_free(data);
  return image;
}

ScratchDir::ScratchDir(const std::string& prefix) {
  std::string pattern = TempRoot() + prefix + "_XXXXXX";
  // mkdtemp replaces the six X's in place; on failure dir_ stays empty and ok() is false.
  if (mkdtemp(pattern.data())) dir_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (dir_.empty()) return;
  const std::string command = "rm -rf '" + dir_ + "'";
  (void)std::system(command.c_str());
}

std::string ScratchDir::Folder(const std::string& name) const {
  const std::string path = Path(name);
  // mkdir's error on an existing folder is ignored, so calling Folder twice with one name returns
  // the same folder.
  mkdir(path.c_str(), 0755);
  return path;
}

PrivateMount::PrivateMount(const char* source, const std::string& target, const char* type,
                           unsigned long flags, const char* options)
    : target_(target) {
  // unshare moves the caller into a new mount namespace, which children spawned afterwards
  // inherit.
  if (unshare(CLONE_NEWNS) != 0) {
    skip_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
    return;
  }
  // Marking / recursively private first keeps the new mount from propagating through shared mount
  // points into the machine's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(source, target.c_str(), type, flags, options) != 0) {
    skip_ = "cannot mount on " + target + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

PrivateMount::~PrivateMount() {
  // MNT_DETACH unmounts lazily, so a mount that is still in use does not make the unmount fail.
  if (mounted_) umount2(target_.c_str(), MNT_DETACH);
}

BackgroundProcess::BackgroundProcess(const std::string& executable, const std::vector<std::string>& args,
                                     const std::vector<std::string>& extraEnv, const ScratchDir& scratch,
                                     const std::string& tag, const std::string& workingDir)
    : outPath_(scratch.Path(tag + "_stdout.txt")), errPath_(scratch.Path(tag + "_stderr.txt")) {
  std::vector<std::string> argv = {executable};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argPointers;
  // These pointers point into argv's own strings, which stay alive until posix_spawn has used
  // them.
  for (std::string& arg : argv) argPointers.push_back(arg.data());
  argPointers.push_back(nullptr);

  std::vector<std::string> env = extraEnv;
  std::vector<char*> envPointers;
  // The extra entries go ahead of the inherited environment.
  for (std::string& entry : env) envPointers.push_back(entry.data());
  for (char** entry = environ; *entry; ++entry) envPointers.push_back(*entry);
  envPointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // A glibc extension: the child changes folder before exec, while this process keeps its own.
  if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, argPointers[0], &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // On failure pid_ stays -1, which Wait and WaitFor turn into exit code -1 with startError_ as
  // the error text.
  if (spawned != 0)
    startError_ = "cannot start " + executable;
  else
    pid_ = pid;
}

BackgroundProcess::~BackgroundProcess() {
  if (pid_ <= 0) return;
  // SIGKILL cannot be caught, so the waitpid after it returns and reaps the child.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void BackgroundProcess::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

std::string BackgroundProcess::OutSoFar() const { return ReadFileBytes(outPath_); }

std::string BackgroundProcess::ErrSoFar() const { return ReadFileBytes(errPath_); }

RunResult BackgroundProcess::Collect(int status) {
  // Clearing pid_ marks the child as reaped, so the destructor neither kills it nor waits for it
  // again.
  pid_ = -1;
  RunResult result;
  // A child killed by SIGKILL (9) gives 128 + 9 = 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFileBytes(outPath_);
  result.err = ReadFileBytes(errPath_);
  return result;
}

RunResult BackgroundProcess::Wait() {
  if (pid_ <= 0) return RunResult{-1, "", startError_};
  int status = 0;
  // A signal that interrupts the wait restarts it rather than ending it early.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  return Collect(status);
}

bool BackgroundProcess::WaitFor(double seconds, RunResult& result) {
  if (pid_ <= 0) {
    result = RunResult{-1, "", startError_};
    return true;
  }
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs and the child's pid once it has ended;
  // WaitUntil retries every 20 ms.
  const bool ended = WaitUntil(seconds, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
  if (ended) result = Collect(status);
  return ended;
}

RunResult RunProcess(const std::string& executable, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv, const ScratchDir& scratch,
                     const std::string& workingDir) {
  // Wait reaps the child before the temporary is destroyed, so its destructor kills nothing.
  return BackgroundProcess(executable, args, extraEnv, scratch, "run", workingDir).Wait();
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // Names come in readdir's order, unsorted; a folder that cannot be opened gives an empty
      // list.
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

std::vector<std::string> KivhostTempFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : ListFolder(folder))
    if (name.find(".kivhost-") != std::string::npos) found.push_back(name);
  return found;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // "a\n\nb\n" gives "a", "", "b": a final line feed adds no empty line, and empty text gives no
    // lines.
    result.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  // A file that cannot be opened gives an empty string, since nothing is read from the stream.
  bytes << in.rdbuf();
  return bytes.str();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return bool(out);
}

void SleepSeconds(double seconds) {
  // The seconds are split into whole seconds and nanoseconds: 1.25 becomes 1 s and 250000000 ns.
  timespec pause{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
  // nanosleep stores the time still left in pause, so after an interruption the sleep resumes for
  // the remainder only.
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace kivtest
