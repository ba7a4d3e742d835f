#pragma once
// The performance log's outside world under a test's control: a clock that moves only when
// told, the "FX_PERF" switch, the candidate folders and the plugin name.
#include <string>
#include <vector>

#include "diagnostics/PerfLog.h"

namespace kivtest {

struct FakePerfInputs : kiv::PerfInputs {
  double now = 0;
  bool perfVariable = false;
  std::vector<std::string> folders;
  const char* name = "Kiv Tolmanet";

  double Now() override { return now; }
  bool PerfVariableSet() override { return perfVariable; }
  const std::vector<std::string>& Folders() override { return folders; }
  const char* PluginName() override { return name; }
};

}  // namespace kivtest
