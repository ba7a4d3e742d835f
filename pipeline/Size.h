#pragma once

namespace kiv {

// A target's or a picture's size in texels.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
  bool operator!=(const Size& o) const { return !(*this == o); }
};

}  // namespace kiv
