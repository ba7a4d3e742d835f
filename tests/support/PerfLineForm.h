#pragma once
// A performance-log line split into its columns, so tests on every system read lines the same
// way. A column is at least its width and wider when the number outgrows it, as with printf.
#include <regex>
#include <string>

namespace kivtest {

struct ParsedPerfLine {
  bool ok = false;
  std::string name, width, height, scale, fps, gpuMean, gpuMax, cpuMean, cpuMax;
};

// `line` without its line feed; ok is false when it does not have the line's exact form.
inline ParsedPerfLine ParsePerfLine(const std::string& line) {
  static const std::regex form(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (.{16})  (.{5,}?)x(.{5,}?) scale (.{3,}?)%  (.{5,}?) fps  )"
      R"(gpu (.{6,}?) ms \(max (.{6,}?)\)  cpu (.{5,}?) ms \(max (.{5,}?)\)$)");
  std::smatch m;
  ParsedPerfLine p;
  if (!std::regex_match(line, m, form)) return p;
  p = {true, m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9]};
  return p;
}

}  // namespace kivtest
