/*
 * Keeps the panel's values in two maps keyed by parameter index, one for numbers and one for
 * texts, and draws an ImGui control per parameter that edits those maps in place. The constructor
 * fills the numbers through reset, apply writes resolved values over them, and assignments reads
 * both maps out each frame and then returns fired events to 0. Pause and still clicks are latched
 * in flags that the header's take reads once and clears, so a click seen while drawing is picked
 * up by the next check. The BPM field and tapping both cap the tempo at kMaxBpm.
 */
#include "host/LivePanel.h"

#include "host/FfglTypes.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>

namespace kivhost {

namespace {

// Cap for both typed and tapped tempo: a tapped 2400 becomes 1000 through fmin.
constexpr float kMaxBpm = 1000;
const ImVec4 kWarningColour(1.0f, 0.55f, 0.2f, 1.0f);

// Falls back to the parameter's own name when the plugin gave no display name.
std::string labelOf(const ParamInfo& param) {
  return param.displayName.empty() ? param.name : param.displayName;
}

}  // namespace

// The parameter list is copied into the panel, so draw does not depend on the caller's vector
// staying alive.
LivePanel::LivePanel(const std::vector<ParamInfo>& parameters, float bpm)
    : parameters_(parameters), bpm_(bpm) {
  reset();
}

// Clearing both maps drops every typed text as well, and only settable non-text parameters get a
// default back.
void LivePanel::reset() {
  numbers_.clear();
  texts_.clear();
  for (const ParamInfo& param : parameters_)
    if (!isTextParam(param.type) && isSettableParam(param.type)) numbers_[param.index] = param.defaultValue;
}

// A later assignment to the same index overwrites an earlier one.
void LivePanel::apply(const std::vector<ParamAssignment>& assignments) {
  for (const ParamAssignment& a : assignments) {
    if (a.isText)
      texts_[a.index] = a.value.text;
    else
      numbers_[a.index] = a.value.number;
  }
}

// Numbers come first in ascending index order, then texts. An event queued by its button is sent
// as 1 in this call and set to 0 only after the list is built, so the following call sends 0.
std::vector<ParamAssignment> LivePanel::assignments() {
  std::vector<ParamAssignment> result;
  for (auto& [index, value] : numbers_) {
    ParamAssignment a;
    a.index = index;
    a.value.number = value;
    result.push_back(a);
  }
  for (const auto& [index, text] : texts_) {
    ParamAssignment a;
    a.index = index;
    a.isText = true;
    a.value.text = text;
    result.push_back(a);
  }
  // An event is on for the one frame after its button was pressed.
  for (uint32_t index : eventsFired_) numbers_[index] = 0;
  eventsFired_.clear();
  return result;
}

void LivePanel::tap(double now) {
  // The tempo is set only when the tap series yields one, but the bar start moves to the series
  // start on every tap.
  if (std::optional<float> tempo = tapTempo_.tap(now)) bpm_ = std::fmin(*tempo, kMaxBpm);
  barStart_ = tapTempo_.seriesStart();
}

// The order of sections is the panel's top-to-bottom layout; items get half the panel width so
// their labels fit to the right.
void LivePanel::draw(float x, float width, float height, const LiveStatus& status, double now) {
  ImGui::SetNextWindowPos(ImVec2(x, 0));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  ImGui::Begin("Controls", nullptr,
               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
  drawStatus(status);
  ImGui::Separator();
  drawTempo(now);
  ImGui::Separator();
  if (ImGui::Button("Reset (r)")) reset();
  ImGui::SameLine();
  if (ImGui::Button(status.paused ? "Play (space)" : "Pause (space)")) pauseClicked_ = true;
  ImGui::SameLine();
  if (ImGui::Button("Still (s)")) stillClicked_ = true;
  ImGui::PushItemWidth(width * 0.5f);
  for (const ParamInfo& param : parameters_) drawParameter(param);
  ImGui::PopItemWidth();
  ImGui::End();
}

void LivePanel::drawStatus(const LiveStatus& status) {
  ImGui::TextUnformatted(status.source.c_str());
  // An input rate of 0 stands for a camera, which has no rate of its own to show.
  if (status.inputFps > 0)
    ImGui::Text("%.1f fps drawn, input %.3g fps%s", status.outputFps, status.inputFps,
                status.paused ? ", paused" : "");
  else
    ImGui::Text("%.1f fps drawn%s", status.outputFps, status.paused ? ", paused" : "");
  ImGui::Text("time %.2f s", status.seconds);
  if (!status.notice.empty()) ImGui::TextUnformatted(status.notice.c_str());
  if (status.contractViolations > 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, kWarningColour);
    ImGui::TextWrapped("Host-state contract broken %d times. Last: %s", status.contractViolations,
                       status.contractWarning.c_str());
    ImGui::PopStyleColor();
  }
  if (!status.pluginError.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, kWarningColour);
    ImGui::TextWrapped("Plugin: %s", status.pluginError.c_str());
    ImGui::PopStyleColor();
  }
}

// The field edits a copy, so a non-finite, zero or negative entry leaves the tempo unchanged.
// Phase is the fraction of a four-beat bar since barStart_: at 120 BPM, 3 s after it gives 6
// beats, 1.5 bars, phase 0.5, "beat 3 of 4"; a time before barStart_ still gives a phase in [0, 1)
// through floor.
void LivePanel::drawTempo(double now) {
  ImGui::PushItemWidth(90);
  float bpm = bpm_;
  if (ImGui::InputFloat("BPM", &bpm, 1.0f, 10.0f, "%.1f") && std::isfinite(bpm) && bpm > 0)
    bpm_ = std::fmin(bpm, kMaxBpm);
  ImGui::PopItemWidth();
  ImGui::SameLine();
  if (ImGui::Button("Tap (t)")) tap(now);
  const double beats = (now - barStart_) * double(bpm_) / 60.0;
  const double bar = beats / 4.0;
  const float phase = float(bar - std::floor(bar));
  char label[32];
  std::snprintf(label, sizeof label, "beat %d of 4", int(phase * 4.0f) + 1);
  ImGui::ProgressBar(phase, ImVec2(-1, 0), label);
}

void LivePanel::drawParameter(const ParamInfo& param) {
  // The index as ID keeps two parameters with the same label apart in ImGui.
  ImGui::PushID(int(param.index));
  const std::string label = labelOf(param);
  if (!isSettableParam(param.type)) {
    ImGui::TextDisabled("%s (%s)", label.c_str(), kindName(param.type));
  } else if (isTextParam(param.type)) {
    // operator[] inserts an empty text the first time the field is drawn.
    std::string& text = texts_[param.index];
    ImGui::InputText(label.c_str(), &text);
  } else if (param.type == ffgl::kParamBoolean) {
    // Any value of 0.5 or more shows as checked.
    bool on = numbers_[param.index] >= 0.5f;
    if (ImGui::Checkbox(label.c_str(), &on)) numbers_[param.index] = on ? 1.0f : 0.0f;
  } else if (param.type == ffgl::kParamEvent) {
    // Queued so that assignments sends the 1 once and then sets it back to 0.
    if (ImGui::Button(label.c_str())) {
      numbers_[param.index] = 1.0f;
      eventsFired_.push_back(param.index);
    }
  } else if (!param.options.empty()) {
    // The box shows the formatted number unless it equals an option's value exactly; with several
    // matches, the last one's label wins.
    float& value = numbers_[param.index];
    std::string current = formatNumber(value);
    for (const OptionLabel& option : param.options)
      if (option.value == value) current = option.label;
    if (ImGui::BeginCombo(label.c_str(), current.c_str())) {
      for (const OptionLabel& option : param.options)
        if (ImGui::Selectable(option.label.c_str(), option.value == value)) value = option.value;
      ImGui::EndCombo();
    }
  } else {
    float& value = numbers_[param.index];
    // Bounds given in reverse order are put in order, so the slider still spans them; integer
    // values are rounded after each drag.
    const float low = std::fmin(param.min, param.max), high = std::fmax(param.min, param.max);
    const bool whole = param.type == ffgl::kParamInteger;
    if (ImGui::SliderFloat(label.c_str(), &value, low, high, whole ? "%.0f" : "%.3f") && whole)
      value = std::round(value);
  }
  ImGui::PopID();
}

}  // namespace kivhost
