#pragma once
// The one rule for a target that cannot be made: its size is remembered as failed and not
// tried again until the size changes or Forget runs (at Clean). Retrying every frame would
// spend a frame's allocations on a driver that has already refused them.
#include "ffgl/FFGLFBO.h"
#include "pipeline/Size.h"

namespace kiv {

class FailedSize {
 public:
  // make() unless `size` failed before; a false make() marks `size` failed, a true one clears it.
  template <typename Make>
  bool Try(Size size, Make&& make) {
    if (failed_ && size_ == size) return false;
    failed_ = !make();
    size_ = size;
    return !failed_;
  }
  void Forget() { failed_ = false; }

 private:
  Size size_;
  bool failed_ = false;
};

// `target` at `size` in `format`, made anew when its size differs, under `failed`'s rule.
inline bool FitTarget(ffglex::FFGLFBO& target, Size size, GLenum format, FailedSize& failed) {
  if (target.Exists() && target.Width() == size.width && target.Height() == size.height) return true;
  return failed.Try(size, [&] { return target.Create(size.width, size.height, format); });
}

}  // namespace kiv
