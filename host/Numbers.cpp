/*
 * Reads numbers typed on the command line and reports a bad one as a user error of the form option
 * "text": why. readNumber trims blanks, refuses any x, requires strtod to consume the whole text
 * and sorts the result into a NumberProblem; readFloat adds the float range. The require functions
 * build on it and throw through optionError, while requireWholeNumber reads digits itself and
 * requireSize splits WxH into two whole numbers.
 */
#include "host/Numbers.h"

#include "host/HostError.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kivhost {

namespace {

HostError optionError(const std::string& option, const std::string& text, const std::string& why) {
  return userError(option + " \"" + text + "\": " + why);
}

}  // namespace

// None gives an empty description.
std::string describeProblem(NumberProblem problem) {
  switch (problem) {
    case NumberProblem::NotANumber: return "not a number";
    case NumberProblem::OutOfRange: return "out of range";
    case NumberProblem::NotFinite: return "not a finite number";
    case NumberProblem::None: break;
  }
  return "";
}

// Only space, tab, CR and LF count as blanks; an all-blank text gives an empty string.
std::string trimBlanks(const std::string& text) {
  const char* const blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

NumberReading readNumber(const std::string& text, bool allowNonFinite) {
  const std::string trimmed = trimBlanks(text);
  NumberReading reading;
  // strtod also reads hexadecimal; a user typing 0x10 for a parameter means no such thing.
  if (trimmed.empty() || trimmed.find_first_of("xX") != std::string::npos) {
    reading.problem = NumberProblem::NotANumber;
    return reading;
  }
  // Cleared first because strtod sets errno only on a range error.
  errno = 0;
  char* end = nullptr;
  reading.value = std::strtod(trimmed.c_str(), &end);
  // Trailing text, as in "1.5abc", makes the whole reading a non-number.
  if (end != trimmed.c_str() + trimmed.size())
    reading.problem = NumberProblem::NotANumber;
  else if (errno == ERANGE && std::fabs(reading.value) > 1.0)  // underflow to ~0 is a fine zero
    reading.problem = NumberProblem::OutOfRange;
  else if (!std::isfinite(reading.value) && !allowNonFinite)
    reading.problem = NumberProblem::NotFinite;
  return reading;
}

// 1e39 fits a double but is above FLT_MAX, so it is out of range here; infinities skip this check
// and are governed by allowNonFinite alone.
NumberReading readFloat(const std::string& text, bool allowNonFinite) {
  NumberReading reading = readNumber(text, allowNonFinite);
  if (reading.problem == NumberProblem::None && std::isfinite(reading.value) &&
      std::fabs(reading.value) > double(FLT_MAX))
    reading.problem = NumberProblem::OutOfRange;
  return reading;
}

namespace {

double requireFinite(const std::string& option, const std::string& text) {
  const NumberReading reading = readNumber(text, false);
  if (reading.problem != NumberProblem::None)
    throw optionError(option, text, describeProblem(reading.problem));
  return reading.value;
}

}  // namespace

double requirePositive(const std::string& option, const std::string& text, double max) {
  const double value = requireFinite(option, text);
  // Written with ! so that both 0 and -0 fail; the limit is printed with %g, as in "at most 1000".
  if (!(value > 0) || value > max) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", max);
    throw optionError(option, text, std::string("must be above 0 and at most ") + limit);
  }
  return value;
}

double requireInRange(const std::string& option, const std::string& text, double min, double max) {
  const double value = requireFinite(option, text);
  if (!(value >= min) || value > max) {
    char range[64];
    std::snprintf(range, sizeof range, "must be %g to %g", min, max);
    throw optionError(option, text, range);
  }
  return value;
}

uint32_t requireWholeNumber(const std::string& option, const std::string& text, uint32_t min, uint32_t max) {
  const std::string trimmed = trimBlanks(text);
  // Digits only: a sign, decimal point or exponent is refused.
  if (trimmed.empty() || trimmed.find_first_not_of("0123456789") != std::string::npos)
    throw optionError(option, text, "not a whole number");
  const std::string range = "must be " + std::to_string(min) + " to " + std::to_string(max);
  // Compared as text length first: no digit string overflows on the way.
  const size_t digits = trimmed.size() - std::min(trimmed.find_first_not_of('0'), trimmed.size() - 1);
  if (digits > 10) throw optionError(option, text, range);
  const unsigned long long value = std::strtoull(trimmed.c_str(), nullptr, 10);
  if (value < min || value > max) throw optionError(option, text, range);
  return uint32_t(value);
}

void requireSize(const std::string& option, const std::string& text, uint32_t maxSide, uint32_t& width,
                 uint32_t& height) {
  const std::string trimmed = trimBlanks(text);
  // Only a lowercase x separates the sides; for "640x360x2" the height text "360x2" is refused as
  // not a whole number.
  const size_t x = trimmed.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == trimmed.size())
    throw optionError(option, text, "expected WxH, e.g. 640x360");
  width = requireWholeNumber(option + " width", trimmed.substr(0, x), 1, maxSide);
  height = requireWholeNumber(option + " height", trimmed.substr(x + 1), 1, maxSide);
}

}  // namespace kivhost
