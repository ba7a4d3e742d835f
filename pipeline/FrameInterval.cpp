#include "pipeline/FrameInterval.h"

#include <cmath>

namespace kiv {

float FrameInterval::Next(double hostTime) {
  if (!std::isfinite(hostTime)) {
    // A non-finite host time must not reach the simulations: count it as no time at all.
    dt_ = 1.f / 60.f;
    return dt_;
  }
  if (last_ < 0.0 || last_ >= hostTime) {
    dt_ = 1.f / 60.f;
  } else {
    const double dt = hostTime - last_;
    dt_ = dt < 1.0 / 240.0 ? 0.004166667f : dt > 1.0 / 15.0 ? 0.06666667f : float(dt);
  }
  last_ = hostTime;
  return dt_;
}

}  // namespace kiv
