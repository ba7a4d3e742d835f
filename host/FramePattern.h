#pragma once

// A printf-style name for numbered frames ("frames/%04d.png"): exactly one %d or %0Nd,
// "%%" for a literal percent sign. Only these are accepted, so no user text reaches printf.

#include <cstdint>
#include <optional>
#include <string>

namespace kivhost {

class FramePattern {
 public:
  // nullopt when the text has no conversion (a plain file name); throws a user error when it
  // has a conversion other than one %d / %0Nd.
  static std::optional<FramePattern> parse(const std::string& text);

  std::string path(uint32_t index) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string prefix_;
  std::string suffix_;
  int width_ = 0;
  bool zeroPad_ = false;
};

}  // namespace kivhost
