#pragma once
// Parameter sets for benchmarks that drive libraries through plugMain: "Name=value" words
// resolved against one library (a parameter's exact name, and a number in its range or one of
// its option labels). A bad word ends the program with a message and exit code 2.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/PlugMainLibrary.h"

namespace kivbench {

[[noreturn]] inline void UsageError(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  std::exit(2);
}

// A parameter set resolved against one library: the index to send the value to.
struct ParameterSet {
  uint32_t index;
  float value;
};

// `text` as a value of parameter `index`: one of its option labels, or a finite number in its
// range (0..1 when the library reports none). Empty when it is neither.
inline std::optional<float> ParameterValue(const kivtest::PlugMainLibrary& lib, uint32_t index,
                                           const std::string& text) {
  const uint32_t labels = lib.CallU(ffcode::GetNumParameterElements, index);
  for (uint32_t e = 0; labels != FF_FAIL && e < labels; ++e) {
    GetListElementStruct element{index, e};
    FFMixed query;
    query.PointerValue = &element;
    const auto* label = static_cast<const char*>(lib.Call(ffcode::GetParameterElementName, query).PointerValue);
    if (label && text == label) return BitsToFloat(lib.CallP(ffcode::GetParameterElementValue, &element));
  }
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  RangeStruct range{index, 0.f, 1.f};
  if (lib.CallP(ffcode::GetRange, &range) != FF_SUCCESS) range = {index, 0.f, 1.f};
  if (value < std::fmin(range.min, range.max) || value > std::fmax(range.min, range.max)) return std::nullopt;
  return value;
}

// One "Name=value" resolved against `lib`.
inline ParameterSet ResolveSet(const char* program, const kivtest::PlugMainLibrary& lib, const std::string& set) {
  const uint32_t count = lib.CallU(ffcode::GetNumParameters);
  const size_t eq = set.find('=');
  if (eq == std::string::npos || eq == 0) UsageError(program, "--set expects Name=value, got \"" + set + "\"");
  const std::string name = set.substr(0, eq), text = set.substr(eq + 1);
  uint32_t index = 0;
  while (index < count && name != static_cast<const char*>(lib.CallPtr(ffcode::GetParameterName, index))) ++index;
  if (index == count) UsageError(program, "--set " + set + ": no parameter is named " + name);
  const std::optional<float> value = ParameterValue(lib, index, text);
  if (!value) UsageError(program, "--set " + set + ": " + name + " takes a number in its range or one of its labels");
  return {index, *value};
}

inline std::vector<ParameterSet> ResolveSets(const char* program, const kivtest::PlugMainLibrary& lib,
                                             const std::vector<std::string>& sets) {
  std::vector<ParameterSet> resolved;
  for (const std::string& set : sets) resolved.push_back(ResolveSet(program, lib, set));
  return resolved;
}

// The arguments without the "--set Name=value" pairs, which go to `sets`.
inline std::vector<char*> TakeSets(int argc, char** argv, std::vector<std::string>& sets) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) != "--set") {
      rest.push_back(argv[i]);
    } else if (i + 1 < argc) {
      sets.emplace_back(argv[++i]);
    } else {
      UsageError(argv[0], "--set expects Name=value");
    }
  }
  return rest;
}

}  // namespace kivbench
