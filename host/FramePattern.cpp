/*
 * Parses a printf-style frame name into prefix, width, padding flag and suffix, then spells frame
 * paths from these parts or reads them back, without calling printf. parse first counts
 * conversions to tell a plain name from a pattern, then splits the text, turning "%%" into '%'.
 * indexOf checks a candidate by rebuilding it with path, so only exact spellings match.
 */
#include "host/FramePattern.h"

#include "host/HostError.h"

#include <algorithm>
#include <cctype>

namespace kivhost {

namespace {

// Length of a %d / %0Nd conversion starting at `at` (a '%'), 0 when there is none there.
size_t conversionLength(const std::string& text, size_t at) {
  size_t j = at + 1;
  while (j < text.size() && j - at <= 2 && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
  return j < text.size() && text[j] == 'd' ? j + 1 - at : 0;
}

}  // namespace

std::optional<FramePattern> FramePattern::parse(const std::string& text) {
  // A name without a frame number is a plain file name, '%' and all.
  size_t conversions = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // Skipping the second '%' keeps "%%d" from counting as a conversion.
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    if (conversionLength(text, i)) ++conversions;
  }
  if (conversions == 0) return std::nullopt;
  const std::string rule =
      "frame pattern \"" + text + "\" must hold one %d or %0Nd and %% for a percent sign";
  if (conversions > 1) throw userError(rule);

  FramePattern pattern;
  pattern.text_ = text;
  std::string* literal = &pattern.prefix_;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *literal += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '%') {
      *literal += '%';
      ++i;
    } else if (const size_t length = conversionLength(text, i)) {
      pattern.zeroPad_ = text[i + 1] == '0';
      // The width is the digits between '%' and 'd': "%04d" (length 4) gives "04", so width 4 with
      // zeroPad_ set; "%d" (length 2) gives width 0.
      pattern.width_ = length > 2 ? std::stoi(text.substr(i + 1, length - 2)) : 0;
      literal = &pattern.suffix_;
      i += length - 1;
    } else {
      throw userError(rule);
    }
  }
  if (pattern.suffix_.find('/') != std::string::npos)
    throw userError("frame pattern \"" + text +
                    "\" has its number in a folder name: put it in the file name");
  return pattern;
}

std::optional<uint32_t> FramePattern::indexOf(const std::string& candidate) const {
  if (candidate.size() <= prefix_.size() + suffix_.size() ||
      candidate.compare(0, prefix_.size(), prefix_) != 0 ||
      candidate.compare(candidate.size() - suffix_.size(), suffix_.size(), suffix_) != 0)
    return std::nullopt;
  const std::string digits =
      candidate.substr(prefix_.size(), candidate.size() - prefix_.size() - suffix_.size());
  // Leading spaces are padding from a width without 0; for example "%3d" spells 7 as "  7".
  const std::string trimmed = digits.substr(std::min(digits.find_first_not_of(' '), digits.size()));
  // Nine digits at most keep stoul's result within uint32_t.
  if (trimmed.empty() || trimmed.size() > 9 || trimmed.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const uint32_t index = uint32_t(std::stoul(trimmed));
  // Rebuilding rejects other spellings: under "%04d", digits "7" or "00007" read as 7, but path(7)
  // spells "0007", so neither matches.
  if (path(index) != candidate) return std::nullopt;
  return index;
}

std::string FramePattern::folderPart() const {
  const size_t slash = prefix_.rfind('/');
  return slash == std::string::npos ? std::string() : prefix_.substr(0, slash + 1);
}

std::string FramePattern::path(uint32_t index) const {
  std::string digits = std::to_string(index);
  if (int(digits.size()) < width_) digits.insert(0, size_t(width_) - digits.size(), zeroPad_ ? '0' : ' ');
  return prefix_ + digits + suffix_;
}

}  // namespace kivhost
