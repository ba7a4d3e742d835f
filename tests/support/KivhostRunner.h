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

// Runs `executable args...` with stdin from /dev/null, waits for it and collects both streams
// (through files in `scratch`). `extraEnv` entries ("NAME=VALUE") are added to this process's
// environment for the child only.
RunResult RunProcess(const std::string& executable, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv, const ScratchDir& scratch);

}  // namespace kivtest
