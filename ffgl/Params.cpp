/*
 * Implements parameter values and the text the host shows for them. Each value is kept as sent,
 * except that an option replaces a value whose integer part names no label with 0. Each
 * DisplayText result is stored in the parameter, so the pointer stays valid until the next call.
 */
#include "ffgl/Params.h"

#include <cmath>
#include <cstdio>

namespace ffglqs {

// name_ is declared before displayName_, so name is copied before displayName_ moves from it.
Param::Param(std::string name, uint32_t type, float defaultValue)
    : name_(name), displayName_(std::move(name)), type_(type), default_(defaultValue), value_(defaultValue) {}

const char* Param::DisplayText() {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", double(value_));
  displayText_ = text;
  return displayText_.c_str();
}

ParamRange::ParamRange(std::string name, float defaultValue, float min, float max)
    : Param(std::move(name), fftype::Standard, defaultValue), min_(min), max_(max) {}

ParamOption::ParamOption(std::string name, std::vector<std::string> labels, uint32_t defaultIndex)
    : Param(std::move(name), fftype::Option, float(defaultIndex)), labels_(std::move(labels)) {}

// With three labels, 2.7 truncates to 2 and is stored as 2.7. NaN fails both comparisons and
// stores 0.
bool ParamOption::SetValue(float value) {
  // NaN and out-of-range values fall back to the first label.
  const double whole = std::trunc(double(value));
  const bool valid = whole >= 0.0 && whole < double(labels_.size());
  return Param::SetValue(valid ? value : 0.f);
}

const char* ParamOption::DisplayText() {
  const int index = RoundOptionIndex(GetValue());
  if (index >= 0 && size_t(index) < labels_.size()) return labels_[size_t(index)].c_str();
  return Param::DisplayText();
}

// lround rounds halves away from zero, so 2.5 gives 3. Infinities and NaN give 0.
int RoundOptionIndex(float value) {
  if (!std::isfinite(value)) return 0;
  return int(std::lround(double(value)));
}

}  // namespace ffglqs
