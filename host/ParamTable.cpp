/*
 * Maps parameter kinds to how they travel and how they are named, finds a parameter by name, and
 * turns --set text into ParamAssignment records. resolveAssignments drives the flow: it splits
 * each setting, looks the name up with findParameter, rejects kinds that cannot be set, parses
 * with parseParamValue and warns about numbers outside the range. formatNumber and describeValue
 * turn values back into text for messages.
 */
#include "host/ParamTable.h"

#include "host/FfglTypes.h"
#include "host/HostError.h"
#include "host/Numbers.h"

#include <cmath>
#include <cstdio>

namespace kivhost {

bool isTextParam(uint32_t type) { return type == ffgl::kParamText || type == ffgl::kParamFile; }

bool isSettableParam(uint32_t type) { return type != ffgl::kParamBuffer; }

const char* kindName(uint32_t type) {
  switch (type) {
    case ffgl::kParamBoolean: return "boolean";
    case ffgl::kParamEvent: return "event";
    case ffgl::kParamRed: return "red";
    case ffgl::kParamGreen: return "green";
    case ffgl::kParamBlue: return "blue";
    case ffgl::kParamXPos: return "x position";
    case ffgl::kParamYPos: return "y position";
    case ffgl::kParamStandard: return "range";
    case ffgl::kParamOption: return "option";
    case ffgl::kParamBuffer: return "buffer";
    case ffgl::kParamInteger: return "integer";
    case ffgl::kParamFile: return "file";
    case ffgl::kParamText: return "text";
    case ffgl::kParamHue: return "hue";
    case ffgl::kParamSaturation: return "saturation";
    case ffgl::kParamBrightness: return "brightness";
    case ffgl::kParamAlpha: return "alpha";
    default: return "unknown";
  }
}

// Two passes, so an exact name on any parameter wins over a matching display name on an earlier
// one. Empty display names are skipped, so they never match.
const ParamInfo* findParameter(const std::vector<ParamInfo>& table, const std::string& name) {
  for (const ParamInfo& p : table)
    if (p.name == name) return &p;
  for (const ParamInfo& p : table)
    if (!p.displayName.empty() && p.displayName == name) return &p;
  return nullptr;
}

ParsedValue parseParamValue(const ParamInfo& param, const std::string& text) {
  ParsedValue result;
  if (isTextParam(param.type)) {
    result.value.text = text;
    return result;
  }
  const std::string trimmed = trimBlanks(text);
  // Labels are tried before numbers, so a label such as "2" gives its option's value rather than
  // the number 2. Both the raw and the trimmed text count as a match.
  for (const OptionLabel& option : param.options) {
    if (option.label == text || option.label == trimmed) {
      result.value.number = option.value;
      return result;
    }
  }
  // readFloat ignores the blanks itself, and nan and inf are let through. For option parameters a
  // non-number gets a message that mentions labels too.
  const NumberReading reading = readFloat(text, /*allowNonFinite=*/true);
  if (reading.problem == NumberProblem::NotANumber && !param.options.empty())
    result.problem = "not a number or a label";
  else if (reading.problem != NumberProblem::None)
    result.problem = describeProblem(reading.problem);
  result.value.number = float(reading.value);
  return result;
}

std::vector<ParamAssignment> resolveAssignments(const std::vector<ParamInfo>& table,
                                                const std::vector<std::string>& settings) {
  std::vector<ParamAssignment> result;
  for (const std::string& setting : settings) {
    const size_t eq = setting.find('=');
    // "=5" has no name and is rejected. Only the first '=' splits, so "a=b=c" sets a to "b=c".
    if (eq == std::string::npos || eq == 0)
      throw userError("--set expects NAME=VALUE, got \"" + setting + "\"");
    const std::string name = setting.substr(0, eq);
    const std::string text = setting.substr(eq + 1);
    const ParamInfo* param = findParameter(table, name);
    if (!param) throw userError("unknown parameter \"" + name + "\"");
    if (!isSettableParam(param->type))
      throw userError("parameter \"" + name + "\" is a " + kindName(param->type) +
                      " parameter and cannot be set");
    const ParsedValue parsed = parseParamValue(*param, text);
    if (!parsed.problem.empty())
      throw userError("value \"" + text + "\" for parameter \"" + name + "\": " + parsed.problem);
    const ParamValue& value = parsed.value;
    const bool isText = isTextParam(param->type);
    // fmin and fmax also accept a range reported as max..min: with min 1 and max 0, the value 1.5
    // still warns. A NaN compares false both ways and passes without a warning, and text
    // parameters are never range-checked.
    if (!isText && param->hasRange &&
        (value.number < std::fmin(param->min, param->max) ||
         value.number > std::fmax(param->min, param->max)))
      std::fprintf(stderr, "kivhost: warning: %s = %s is outside its range %s .. %s\n", param->name.c_str(),
                   text.c_str(), formatNumber(param->min).c_str(), formatNumber(param->max).c_str());
    result.push_back({param->index, isText, value});
  }
  return result;
}

std::string formatNumber(float value) {
  char buffer[32];
  // %g keeps six significant digits: 0.65f prints "0.65", and 1234567 prints "1.23457e+06".
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
  return buffer;
}

std::string describeValue(const ParamInfo& param, float value) {
  std::string text = formatNumber(value);
  // This is exact float equality, so a value that is only near an option's value shows as a plain
  // number.
  for (const OptionLabel& option : param.options)
    if (option.value == value) return text + " (" + option.label + ")";
  return text;
}

}  // namespace kivhost
