#include "host/FramePattern.h"

#include "host/HostError.h"

#include <cctype>

namespace kivhost {

std::optional<FramePattern> FramePattern::parse(const std::string& text) {
  FramePattern pattern;
  pattern.text_ = text;
  bool found = false;
  std::string* literal = &pattern.prefix_;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *literal += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      *literal += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (j < text.size() && text[j] == '0') {
      pattern.zeroPad_ = true;
      ++j;
    }
    int width = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && width < 100)
      width = width * 10 + (text[j++] - '0');
    if (j >= text.size() || text[j] != 'd' || found)
      throw userError("frame pattern \"" + text +
                      "\" must hold exactly one %d or %0Nd (use %% for a percent sign)");
    found = true;
    pattern.width_ = width;
    literal = &pattern.suffix_;
    i = j;
  }
  if (!found) return std::nullopt;
  return pattern;
}

std::string FramePattern::path(uint32_t index) const {
  std::string digits = std::to_string(index);
  if (int(digits.size()) < width_) digits.insert(0, size_t(width_) - digits.size(), zeroPad_ ? '0' : ' ');
  return prefix_ + digits + suffix_;
}

}  // namespace kivhost
