#include "ffgl/FrameClock.h"

#include <cmath>
#include <cstdlib>

namespace kiv {

void FrameClock::Advance(bool hostClock, int64_t nowNanoseconds, double hostTime) {
  ++frame_;
  if (!hostClock) {
    const float t = float(nowNanoseconds - start_) / 1000000.f / 1000.f;
    deltaTime_ = t - previousTime_;  // unclamped: the first frame sees the time since construction
    time_ = previousTime_ = t;
    return;
  }
  const float t = float(std::fmod(hostTime, 4096.0));
  const float d = t - previousTime_;
  // A backward jump, a wrap or NaN gives no step; a long pause counts as a quarter second.
  deltaTime_ = d > 0.25f ? 0.25f : (d > 0.f ? d : 0.f);
  time_ = previousTime_ = t;
}

float FrameClock::AdvanceBeat(float barPhase) {
  if (lastPhase_ - 0.5f > barPhase) barCount_ += 1.f;  // the phase wrapped: a new bar
  lastPhase_ = barPhase;
  return barCount_ + barPhase;
}

bool HostClockEnabled() {
  static const bool enabled = std::getenv("FX_DEMO_CLOCK") != nullptr;
  return enabled;
}

}  // namespace kiv
