/*
 * Measures one instance's frame times and appends a summary line to a log file once per 5-second
 * window. A process-wide PerfSwitch decides, at most every 3 s, whether logging is on and which
 * folder gets the log, and each PerfLog consults it on its own 3 s schedule. BeginPerfFrame and
 * EndPerfFrame bracket each frame with monotonic clock reads and a pair of GPU timestamp queries
 * held in a four-slot ring. Harvest reads a pair back only once both results are available. When a
 * window ends, WriteLine formats the averages and maxima and StartWindow resets them.
 */
#include "diagnostics/PerfLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "diagnostics/SettingsFolders.h"
#include "ffgl/CFFGLPluginInfo.h"
#include "ffgl/OwnContext.h"
#include "platform/Platform.h"
#include "platform/UserFiles.h"

namespace kiv {

namespace {
constexpr double kCheckInterval = 3.0;  // seconds between on/off checks
// A scheduled check that lies more than this many seconds ahead means the clock went back.
constexpr double kClockBackLimit = 10.0;
constexpr double kWindow = 5.0;  // seconds per log line
const char* const kMarkerName = "perf_on";
const char* const kLogName = "perf.log";

class ProcessPerfInputs : public PerfInputs {
 public:
  double Now() override { return platform::MonotonicSeconds(); }
  bool PerfVariableSet() override { return std::getenv("FX_PERF") != nullptr; }
  const std::vector<std::string>& Folders() override { return SettingsFolders(); }
  const char* PluginName() override {
    const CFFGLPluginInfo* info = RegisteredPluginInfo();
    return info ? info->GetPluginInfo()->PluginName : nullptr;
  }
};
}  // namespace

void PerfSwitch::Reevaluate(double now) {
  // At now 100 with the next check due at 102 it returns; with the next check at 115, more than 10
  // s ahead, it re-evaluates at once.
  if (now < nextSharedCheck_ && nextSharedCheck_ <= now + kClockBackLimit) return;
  nextSharedCheck_ = now + kCheckInterval;
  folder_.clear();
  on_ = inputs_.PerfVariableSet();
  const std::vector<std::string>& folders = inputs_.Folders();
  for (const std::string& folder : folders) {
    probe_.assign(folder).append(kMarkerName);
    if (platform::FileExists(probe_)) {
      on_ = true;
      folder_.assign(folder);
      break;
    }
  }
  // With FX_PERF set but no marker found, the first candidate folder receives the log.
  if (on_ && folder_.empty() && !folders.empty()) folder_.assign(folders.front());
}

PerfSwitch& ProcessPerfSwitch() {
  static ProcessPerfInputs inputs;  // one-time creation is thread-safe
  static PerfSwitch perfSwitch(inputs);
  return perfSwitch;
}

void PerfLog::BeginPerfFrame() {
  const double now = shared_.Inputs().Now();
  if (now >= nextCheck_) {
    nextCheck_ = now + kCheckInterval;
    shared_.Reevaluate(now);
    logFolder_.assign(shared_.Folder());
    if (!shared_.On()) {
      active_ = false;
      return;
    }
    // A window starts when logging turns on, so time spent off never enters the first line's frame
    // rate.
    if (!active_) {
      StartWindow(now);
      active_ = true;
    }
  } else if (!active_) {
    return;
  }

  frameStart_ = now;
  // Queries are made on the first active frame, and again after Release has deleted them.
  if (!queriesMade_) {
    glGenQueries(kRingSlots * 2, &timestampQueries_[0][0]);
    std::fill(pending_, pending_ + kRingSlots, false);
    queriesMade_ = true;
  }
  Harvest();
  // A slot still pending from an earlier frame gets no begin stamp, and EndPerfFrame skips it too,
  // so that frame goes untimed.
  if (!pending_[ringPos_]) glQueryCounter(timestampQueries_[ringPos_][0], GL_TIMESTAMP);
}

void PerfLog::EndPerfFrame(int width, int height, float scale) {
  if (!active_) return;
  const double t = shared_.Inputs().Now();
  // While the GPU is more than three frames behind, frames go untimed and the ring waits.
  if (queriesMade_ && !pending_[ringPos_]) {
    glQueryCounter(timestampQueries_[ringPos_][1], GL_TIMESTAMP);
    pending_[ringPos_] = true;
    ringPos_ = (ringPos_ + 1) % kRingSlots;
  }
  const double ms = (t - frameStart_) * 1000.0;
  ++cpuCount_;
  cpuTotal_ += ms;
  cpuMax_ = std::max(cpuMax_, ms);
  if (t < nextWrite_) return;
  WriteLine(t, width, height, scale);
  StartWindow(t);  // also when the line could not be written
}

void PerfLog::Release() {
  if (queriesMade_ && ffglex::DeletesAllowed()) glDeleteQueries(kRingSlots * 2, &timestampQueries_[0][0]);
  std::fill(&timestampQueries_[0][0], &timestampQueries_[0][0] + kRingSlots * 2, 0u);
  std::fill(pending_, pending_ + kRingSlots, false);
  queriesMade_ = false;
}

void PerfLog::StartWindow(double now) {
  cpuCount_ = gpuCount_ = 0;
  cpuTotal_ = cpuMax_ = gpuTotal_ = gpuMax_ = 0;
  nextWrite_ = now + kWindow;
  windowStart_ = now;
}

void PerfLog::Harvest() {
  for (int i = 0; i < kRingSlots; ++i) {
    if (!pending_[i]) continue;
    // Both ends must be ready: reading a result that is not would wait for the GPU.
    GLint endReady = 0, beginReady = 0;
    glGetQueryObjectiv(timestampQueries_[i][1], GL_QUERY_RESULT_AVAILABLE, &endReady);
    if (!endReady) continue;
    glGetQueryObjectiv(timestampQueries_[i][0], GL_QUERY_RESULT_AVAILABLE, &beginReady);
    if (!beginReady) continue;
    GLuint64 begin = 0, end = 0;
    glGetQueryObjectui64v(timestampQueries_[i][0], GL_QUERY_RESULT, &begin);
    glGetQueryObjectui64v(timestampQueries_[i][1], GL_QUERY_RESULT, &end);
    pending_[i] = false;
    // A pair whose end is not after its begin is dropped, so the unsigned difference never wraps
    // into a huge time.
    if (begin < end) {
      const double ms = double(end - begin) / 1e6;
      ++gpuCount_;
      gpuTotal_ += ms;
      gpuMax_ = std::max(gpuMax_, ms);
    }
  }
}

void PerfLog::WriteLine(double t, int width, int height, float scale) {
  char stamp[32] = "";
  std::tm local{};
  if (platform::LocalCalendarTime(local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char name[17];
  PluginLogName(shared_.Inputs().PluginName(), name);

  PerfLine line;
  line.stamp = stamp;
  line.name = name;
  line.width = width;
  line.height = height;
  line.scale = scale;
  // For example, 300 frames over 5.0 s give 60 fps; the 1 ms floor keeps the division defined.
  line.fps = cpuCount_ / std::max(t - windowStart_, 0.001);
  line.gpuMean = gpuCount_ > 0 ? gpuTotal_ / gpuCount_ : -1.0;
  line.gpuMax = gpuMax_;
  // The floor of 1 keeps the mean at 0 when no frame was counted.
  line.cpuMean = cpuTotal_ / std::max(cpuCount_, 1);
  line.cpuMax = cpuMax_;
  char text[512];
  const size_t length = FormatPerfLine(text, sizeof text, line);

  // Opened and closed for each line; a folder that is missing or not writable loses the line.
  logPath_.assign(logFolder_).append(kLogName);
  platform::AppendWholeLines(logPath_, text, length);
}

size_t FormatPerfLine(char* out, size_t size, const PerfLine& line) {
  const int n = std::snprintf(
      out, size,
      "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n",
      line.stamp, line.name, line.width, line.height, line.scale * 100.0, line.fps, line.gpuMean, line.gpuMax,
      line.cpuMean, line.cpuMax);
  // snprintf returns the length it wanted, so 600 wanted characters in a 512-byte buffer report
  // 511, the number actually stored.
  if (n < 0 || size == 0) return 0;
  return std::min(size_t(n), size - 1);
}

void PluginLogName(const char* field, char (&name)[17]) {
  // strnlen stops at 16, so an unterminated field is never read past its 16 bytes, and a null
  // field gives an empty name.
  const size_t length = field ? strnlen(field, 16) : 0;
  if (length) std::memcpy(name, field, length);
  name[length] = '\0';
}

}  // namespace kiv
