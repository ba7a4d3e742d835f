// The live window is built on GLFW and Dear ImGui, which the Windows build does not carry.
#include "host/Commands.h"
#include "host/HostError.h"

namespace kivhost {

int runLive(const LiveOptions&) {
  throw userError("kivhost live runs on Linux only; this Windows build has info, render and check");
}

}  // namespace kivhost
