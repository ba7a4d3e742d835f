#pragma once

// One GL instance of a loaded plugin and the per-frame calls a host makes on it.
// Every failed call becomes a plugin error (exit 1) naming the call. The instance must be
// created and destroyed with the host's context current and its framebuffer bound.

#include "host/FfglTypes.h"
#include "host/ParamTable.h"
#include "host/PluginLoader.h"

#include <map>
#include <vector>

namespace kivhost {

struct FrameTiming {
  double seconds = 0;
  float bpm = 120;
  double barStart = 0;  // host time at which a bar began (a tap on the beat moves it)
};

// Bar phase of a 4-beat bar at a time and tempo: 0 at each bar start, just below 1 at its end.
float barPhase(double seconds, float bpm);

class PluginInstance {
 public:
  // Instantiates with the viewport (0, 0, width, height), sends host info.
  PluginInstance(PluginLibrary& library, const std::vector<ParamInfo>& parameters, uint32_t width,
                 uint32_t height);
  // De-instantiates unobserved when destroy() was not called (an error is on its way out).
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  void* handle() const { return instance_; }

  // Display names (code 51) into the table; entries whose query fails keep an empty name.
  void readDisplayNames(std::vector<ParamInfo>& parameters);

  // Resize (23) only when the size differs from the current viewport.
  void resize(uint32_t width, uint32_t height);
  // Set parameter (8) for each assignment whose value differs from what the instance holds.
  void setParameters(const std::vector<ParamAssignment>& assignments);
  // Set time (20), beat info (38), process frame (17).
  void processFrame(const std::vector<ffgl::Texture>& inputs, uint32_t hostFramebuffer,
                    const FrameTiming& timing);
  // De-instantiate (19), checked.
  void destroy();

 private:
  PluginLibrary& library_;
  void* instance_ = nullptr;
  ffgl::Viewport viewport_{};
  bool wantsHostTime_ = false;
  std::map<uint32_t, float> numbers_;  // current numeric values, from the defaults on
  std::map<uint32_t, std::string> texts_;
};

}  // namespace kivhost
