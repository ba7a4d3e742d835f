#pragma once

// The one number reader for every option and --set value, so all of them accept the same
// spellings: blanks around the text are ignored, the whole rest must be the number.

#include <cstdint>
#include <optional>
#include <string>

namespace kivhost {

enum class NumberProblem { None, NotANumber, OutOfRange, NotFinite };

struct NumberReading {
  double value = 0;
  NumberProblem problem = NumberProblem::None;
};

// A decimal or exponent number; "nan" and "inf" only when allowNonFinite (a host may send them
// to a plugin, but no frame rate or tempo can be one). Values beyond a double are OutOfRange.
NumberReading readNumber(const std::string& text, bool allowNonFinite);

// The same for a float: also OutOfRange beyond the largest float (1e39 is not infinity).
NumberReading readFloat(const std::string& text, bool allowNonFinite);

// Reads an option's value or throws a user error: --fps "inf": not a finite number.
double requirePositive(const std::string& option, const std::string& text, double max);
// A finite number from min to max: --fps "1e-9": must be 0.01 to 1000.
double requireInRange(const std::string& option, const std::string& text, double min, double max);
uint32_t requireWholeNumber(const std::string& option, const std::string& text, uint32_t min, uint32_t max);

// "WxH" with each side 1..maxSide.
void requireSize(const std::string& option, const std::string& text, uint32_t maxSide, uint32_t& width,
                 uint32_t& height);

std::string trimBlanks(const std::string& text);
// "not a number", "out of range", "not a finite number".
std::string describeProblem(NumberProblem problem);

}  // namespace kivhost
