#pragma once
// Opt-in performance log of one instance: frame rate, GPU and CPU frame time over 5-second
// windows, one line per window appended to "perf.log" in a settings folder. It is on while
// "FX_PERF" is set or a settings folder holds a "perf_on" marker; both are re-checked while the
// host runs. It never waits for the GPU and never fails a frame.
#include <cstddef>
#include <string>
#include <vector>

#include "ffgl/GL.h"

namespace kiv {

// What the log reads from outside; the process uses its monotonic clock, its environment, the
// settings folders and the plugin info record.
class PerfInputs {
 public:
  virtual ~PerfInputs() = default;
  virtual double Now() = 0;            // monotonic seconds
  virtual bool PerfVariableSet() = 0;  // "FX_PERF", any value
  virtual const std::vector<std::string>& Folders() = 0;
  // The plugin name field (16 bytes, not necessarily zero-terminated), or null.
  virtual const char* PluginName() = 0;
};

// The on/off decision and log folder shared by all instances, re-evaluated at most every 3 s.
class PerfSwitch {
 public:
  explicit PerfSwitch(PerfInputs& inputs) : inputs_(inputs) {}

  // On when "FX_PERF" is set or a folder holds "perf_on"; the first such folder is the log
  // folder, else the first candidate. Does nothing until due, unless the clock went back.
  void Reevaluate(double now);
  bool On() const { return on_; }
  const std::string& Folder() const { return folder_; }
  PerfInputs& Inputs() { return inputs_; }

 private:
  PerfInputs& inputs_;
  bool on_ = false;
  std::string folder_;
  std::string probe_;  // reused, so a re-evaluation allocates nothing once warm
  double nextSharedCheck_ = 0;
};

// The process-wide switch over the real clock, environment and folders.
PerfSwitch& ProcessPerfSwitch();

class PerfLog {
 public:
  PerfLog() : PerfLog(ProcessPerfSwitch()) {}
  explicit PerfLog(PerfSwitch& shared) : shared_(shared) {}

  // At the start of Render, GL context current: the on/off check when due; when on, the frame
  // start and the GPU begin timestamp.
  void BeginPerfFrame();
  // At the very end of Render: the GPU end timestamp, the CPU time, and the line when the
  // window is over. `scale` is the render scale (1 = full size).
  void EndPerfFrame(int width, int height, float scale);
  // Deletes the timestamp queries (GL context current); the on/off state and window stay.
  void Release();

  bool Active() const { return active_; }

 private:
  static constexpr int kRingSlots = 4;

  void StartWindow(double now);
  void Harvest();
  void WriteLine(double t, int width, int height, float scale);

  PerfSwitch& shared_;
  bool active_ = false;
  bool queriesMade_ = false;
  GLuint timestampQueries_[kRingSlots][2] = {};  // begin, end per slot
  bool pending_[kRingSlots] = {};
  int ringPos_ = 0;
  double nextCheck_ = 0;
  double nextWrite_ = 0;
  double windowStart_ = 0;
  double frameStart_ = 0;
  double cpuTotal_ = 0, cpuMax_ = 0;
  double gpuTotal_ = 0, gpuMax_ = 0;
  int cpuCount_ = 0;
  int gpuCount_ = 0;
  std::string logFolder_;
  std::string logPath_;  // reused, so writing a line allocates nothing once warm
};

// One window's line as written to the file.
struct PerfLine {
  const char* stamp = "";  // local time, "%Y-%m-%d %H:%M:%S"
  const char* name = "";   // at most 16 characters
  int width = 0, height = 0;
  double scale = 1;
  double fps = 0;
  double gpuMean = -1, gpuMax = 0;  // mean -1: no GPU sample in the window
  double cpuMean = 0, cpuMax = 0;
};
// Formats `line` with its line feed into `out`; returns the length (cut to fit `size`).
size_t FormatPerfLine(char* out, size_t size, const PerfLine& line);

// The plugin name field as text: up to its first zero byte, at most 16 characters.
void PluginLogName(const char* field, char (&name)[17]);

}  // namespace kiv
