#pragma once

// The live window's control panel: a control per parameter as its type calls for (slider,
// drop-down of option labels, check box, button, text field), tempo with tap and bar phase,
// frame rates, and the warnings of the strict host-state check. Holds the values the user set;
// the host sends those that changed to the plugin before each frame.

#include "host/ParamTable.h"
#include "host/TapTempo.h"

#include <map>
#include <string>
#include <vector>

namespace kivhost {

struct LiveStatus {
  double outputFps = 0;  // frames drawn per second
  double inputFps = 0;   // the source's own rate, 0 for a camera
  std::string source;    // what is playing
  bool paused = false;
  double seconds = 0;  // host time sent to the plugin
  std::string notice;  // last action ("saved kivhost-still-0001.png")
  std::string contractWarning;
  int contractViolations = 0;
  std::string pluginError;
};

class LivePanel {
 public:
  LivePanel(const std::vector<ParamInfo>& parameters, float bpm);

  // "--set" values, resolved: shown on the controls and sent like a user's change.
  void apply(const std::vector<ParamAssignment>& assignments);
  // Every parameter back to its default.
  void reset();
  // The values to send this frame (the instance skips those that did not change).
  std::vector<ParamAssignment> assignments();

  // Draws the panel as a fixed window at (x, 0) of the given size, in ImGui units.
  void draw(float x, float width, float height, const LiveStatus& status, double now);
  // A tap on the beat: tempo from the series, the bar starts at its first tap.
  void tap(double now);

  float bpm() const { return bpm_; }
  double barStart() const { return barStart_; }
  bool pauseClicked() { return take(pauseClicked_); }
  bool stillClicked() { return take(stillClicked_); }

 private:
  static bool take(bool& flag) {
    const bool was = flag;
    flag = false;
    return was;
  }
  void drawParameter(const ParamInfo& param);
  void drawTempo(double now);
  void drawStatus(const LiveStatus& status);

  std::vector<ParamInfo> parameters_;
  std::map<uint32_t, float> numbers_;
  std::map<uint32_t, std::string> texts_;  // only those the user typed
  std::vector<uint32_t> eventsFired_;      // an event sends 1 for one frame, then 0
  float bpm_;
  double barStart_ = 0;
  TapTempo tapTempo_;
  bool pauseClicked_ = false;
  bool stillClicked_ = false;
};

}  // namespace kivhost
