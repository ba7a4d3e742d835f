#pragma once
// kivhost as a subprocess, and the straight-alpha RGBA8 PNGs it reads and writes.
#include <cstdint>
#include <string>
#include <vector>

namespace kivtest {

// Straight (un-premultiplied) RGBA8, rows top-down as in a PNG file.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  Image() = default;
  Image(int w, int h) : width(w), height(h), rgba(size_t(w) * h * 4, 0) {}
  bool empty() const { return rgba.empty(); }
  uint8_t* at(int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; }
  const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

bool WritePng(const std::string& path, const Image& image);
// An empty image when the file is missing or not a picture.
Image ReadPng(const std::string& path);

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A private folder under the test temp dir, removed with everything in it on destruction.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !dir_.empty(); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Makes (if needed) and returns a sub-folder.
  std::string Folder(const std::string& name) const;

 private:
  std::string dir_;
};

// A child running in the background with stdin from /dev/null and both streams going to files
// in the scratch folder (named by `tag`, so several can run at once).
class BackgroundProcess {
 public:
  // `extraEnv` entries ("NAME=VALUE") are added to this process's environment for the child
  // only; `workingDir` empty keeps this process's.
  BackgroundProcess(const std::string& executable, const std::vector<std::string>& args,
                    const std::vector<std::string>& extraEnv, const ScratchDir& scratch,
                    const std::string& tag = "run", const std::string& workingDir = "");
  // Kills (SIGKILL) and reaps a child that was not waited for.
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  void Signal(int signal) const;
  // What the child has written to its standard output / error so far.
  std::string OutSoFar() const;
  std::string ErrSoFar() const;
  // Waits for the end; the exit code is 128 + signal for a child killed by one.
  RunResult Wait();
  // Waits at most `seconds`; false (child still running) when it has not ended by then.
  bool WaitFor(double seconds, RunResult& result);

 private:
  RunResult Collect(int status);
  int pid_ = -1;
  std::string outPath_, errPath_, startError_;
};

// A mount in a mount namespace this test process makes its own: the machine's mounts never see
// it, and the children it starts (kivhost) do. Needs root; skipReason() says why it is missing.
class PrivateMount {
 public:
  // As mount(2): a tmpfs ("tmpfs", folder, "tmpfs", 0, "size=600k") or a bind (file, file,
  // nullptr, MS_BIND, nullptr).
  PrivateMount(const char* source, const std::string& target, const char* type, unsigned long flags,
               const char* options);
  ~PrivateMount();
  PrivateMount(const PrivateMount&) = delete;
  PrivateMount& operator=(const PrivateMount&) = delete;

  const std::string& skipReason() const { return skip_; }

 private:
  std::string target_, skip_;
  bool mounted_ = false;
};

// Runs `executable args...` to the end (see BackgroundProcess).
RunResult RunProcess(const std::string& executable, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv, const ScratchDir& scratch,
                     const std::string& workingDir = "");

// Waits (polling every 20 ms, at most `seconds`) until `ready` returns true.
template <typename Ready>
bool WaitUntil(double seconds, Ready ready);

// Names in a folder, without "." and "..".
std::vector<std::string> ListFolder(const std::string& folder);
// kivhost's temporary files (".<name>.kivhost-XXXXXX...") a run left in a folder.
std::vector<std::string> KivhostTempFiles(const std::string& folder);
// The text's lines, without their line feeds.
std::vector<std::string> Lines(const std::string& text);
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

void SleepSeconds(double seconds);

template <typename Ready>
bool WaitUntil(double seconds, Ready ready) {
  for (double waited = 0; waited < seconds; waited += 0.02) {
    if (ready()) return true;
    SleepSeconds(0.02);
  }
  return ready();
}

}  // namespace kivtest
