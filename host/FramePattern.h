#pragma once

// A printf-style name for numbered frames ("frames/%04d.png"): exactly one %d or %0Nd (N up to
// 99), "%%" for a literal percent sign. A name without %d is a plain file name in which '%' has
// no meaning. The text never reaches printf.

#include <cstdint>
#include <optional>
#include <string>

namespace kivhost {

class FramePattern {
 public:
  // nullopt when the text has no %d / %0Nd (a plain file name); throws a user error when it has
  // more than one, a '%' that is neither that nor "%%", or the number in a folder name.
  static std::optional<FramePattern> parse(const std::string& text);

  std::string path(uint32_t index) const;
  // The frame number a path stands for, when path(number) spells it exactly.
  std::optional<uint32_t> indexOf(const std::string& path) const;
  // The part before the frame number up to its last '/': the folder as spelt ("" for none).
  std::string folderPart() const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string prefix_;
  std::string suffix_;
  int width_ = 0;
  bool zeroPad_ = false;
};

}  // namespace kivhost
