#pragma once
// The per-instance frame clock: frame counter, time and deltaTime (wall clock since
// construction, or the host's transport when FX_DEMO_CLOCK is set), and the bar counter.
// It lives with the SDK classes because the frame call advances it before the uniforms it feeds.
#include <cstdint>

namespace kiv {

class FrameClock {
 public:
  explicit FrameClock(int64_t startNanoseconds) : start_(startNanoseconds) {}

  // Called first in every frame call.
  void Advance(bool hostClock, int64_t nowNanoseconds, double hostTime);
  // Called once per frame before the main pass; returns beatClock (bars elapsed, fractional).
  float AdvanceBeat(float barPhase);

  float Time() const { return time_; }
  float DeltaTime() const { return deltaTime_; }
  int32_t Frame() const { return frame_; }
  float BeatClock() const { return barCount_ + lastPhase_; }

 private:
  int64_t start_;
  float time_ = 0.f;
  float deltaTime_ = 0.f;
  float previousTime_ = 0.f;
  int32_t frame_ = 0;
  float barCount_ = 0.f;
  float lastPhase_ = 0.f;
};

// Whether FX_DEMO_CLOCK was defined at the first call in the process (read once).
bool HostClockEnabled();

}  // namespace kiv
