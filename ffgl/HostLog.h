#pragma once
// The host's log function (given through SetLogCallback) and the plugin's one route for a
// message that is not a shader error.
#include <string>

namespace ffglex {

using HostLogFunction = void (*)(char*);
void SetHostLog(HostLogFunction log);

// One line to the debugger output and standard output, and to the host's log when it gave one.
void ReportToHost(const std::string& line);

}  // namespace ffglex
