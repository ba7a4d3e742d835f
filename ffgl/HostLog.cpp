#include "ffgl/HostLog.h"

#include <atomic>
#include <vector>

#include "ffgl/FFGLShader.h"

namespace ffglex {

namespace {
std::atomic<HostLogFunction> hostLog{nullptr};
}

void SetHostLog(HostLogFunction log) { hostLog.store(log, std::memory_order_release); }

void ReportToHost(const std::string& line) {
  ReportShaderError(line);  // the same one-line form and channels as a shader error
  if (HostLogFunction log = hostLog.load(std::memory_order_acquire)) {
    std::vector<char> text(line.begin(), line.end());  // the host's function takes a writable text
    text.push_back('\0');
    log(text.data());
  }
}

}  // namespace ffglex
