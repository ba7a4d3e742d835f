#pragma once

// The parameter list as a host shows it, and turning "--set NAME=VALUE" into values to send.
// Pure logic: no GL, no plugin calls.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivhost {

struct OptionLabel {
  std::string label;
  float value = 0;
};

struct ParamInfo {
  uint32_t index = 0;
  std::string name;
  std::string displayName;  // empty until read from an instance (code 51)
  uint32_t type = 0;
  float defaultValue = 0;
  bool hasRange = false;  // false: the range query failed and 0..1 is assumed
  float min = 0;
  float max = 1;
  std::vector<OptionLabel> options;
};

// Text and file parameters travel as a pointer to a string; every other kind as float bits.
bool isTextParam(uint32_t type);
// Parameters the host cannot set from the command line (buffers).
bool isSettableParam(uint32_t type);
const char* kindName(uint32_t type);

struct ParamValue {
  float number = 0;
  std::string text;  // used when the parameter is a text or file parameter
};

struct ParamAssignment {
  uint32_t index = 0;
  bool isText = false;
  ParamValue value;
};

// Exact name first, then exact display name; nullptr when neither matches.
const ParamInfo* findParameter(const std::vector<ParamInfo>& table, const std::string& name);

struct ParsedValue {
  ParamValue value;
  std::string problem;  // empty when the text is a value: else "not a number", "out of range", ...
};

// A number in range units (blanks around it ignored, nan and inf allowed), an option's label,
// or for text parameters the text as given.
ParsedValue parseParamValue(const ParamInfo& param, const std::string& text);

// Resolves every "NAME=VALUE"; throws a user error (exit 2) naming the first bad one.
// A numeric value outside the parameter's range is sent as given, with a warning on stderr.
std::vector<ParamAssignment> resolveAssignments(const std::vector<ParamInfo>& table,
                                                const std::vector<std::string>& settings);

// "0.65", or "1 (Bright)" for an option value that matches a label.
std::string describeValue(const ParamInfo& param, float value);
std::string formatNumber(float value);

}  // namespace kivhost
