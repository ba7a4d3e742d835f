// Frame clock and bar counter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ffgl/FrameClock.h"

namespace {

using kiv::FrameClock;
// A fixed starting point in nanoseconds: wall times below are given as offsets from it, so
// 2'500'000'000 past it reads back as 2.5 s.
constexpr int64_t kStart = 1'000'000'000'000;

TEST(FrameClock, WallClockFirstFrame) {
  FrameClock clock(kStart);
  // The first frame's delta is the whole span since construction, 2.5 s, not a default frame
  // length.
  clock.Advance(false, kStart + 2'500'000'000, 0.0);
  EXPECT_EQ(clock.Frame(), 1);
  EXPECT_FLOAT_EQ(clock.Time(), 2.5f);
  EXPECT_FLOAT_EQ(clock.DeltaTime(), 2.5f);
  // The frame counter still advances even though the time went backwards.
  clock.Advance(false, kStart + 2'000'000'000, 0.0);  // wall clock set back: no clamp
  EXPECT_EQ(clock.Frame(), 2);
  EXPECT_FLOAT_EQ(clock.DeltaTime(), -0.5f);
}

TEST(FrameClock, HostClockSteps) {
  struct Step {
    double host;
    float time, delta;
  };
  // Host seconds wrap at 4096: 5000.5 mod 4096 is 904.5. A step that is too long (the first one,
  // the 2 s pause, the jump to 8191.9) gives a delta of 0.25, while a step backwards or across the
  // wrap gives 0.
  const Step steps[] = {
      {5000.5, 904.5f, 0.25f},  // first frame after 0: a long step counts 0.25
      {5000.5 + 1 / 60.0, float(std::fmod(5000.5 + 1 / 60.0, 4096.0)),
       float(std::fmod(5000.5 + 1 / 60.0, 4096.0)) - 904.5f},
      {5000.0, 904.f, 0.f},    // backwards
      {5002.0, 906.f, 0.25f},  // a pause of 2 s
      {8191.9, 4095.9f, 0.25f},
      {8192.1, float(std::fmod(8192.1, 4096.0)), 0.f},  // wrap
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0.f},
  };
  FrameClock clock(kStart);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.host);
    // The host flag is on, so the wall time stays fixed at kStart + 123 and only the host seconds
    // move the clock.
    clock.Advance(true, kStart + 123, s.host);
    if (std::isnan(s.time)) {
      EXPECT_TRUE(std::isnan(clock.Time()));
    } else {
      EXPECT_FLOAT_EQ(clock.Time(), s.time);
    }
    EXPECT_FLOAT_EQ(clock.DeltaTime(), s.delta);
  }
}

TEST(FrameClock, HostClockWithoutHostTimeStaysAtZero) {
  FrameClock clock(kStart);
  // A host time of 0 is what keeps the time and delta at zero here, while each call still counts
  // as a frame.
  for (int i = 0; i < 3; ++i) clock.Advance(true, kStart + i * 1'000'000'000LL, 0.0);
  EXPECT_EQ(clock.Time(), 0.f);
  EXPECT_EQ(clock.DeltaTime(), 0.f);
  EXPECT_EQ(clock.Frame(), 3);
}

// As the expectations show, 0.9 followed by 0.1 returns 1.1, 0.6 followed by 0.2 returns 0.2, and
// a fresh clock given 0 returns 0.
TEST(FrameClock, BarCounting) {
  FrameClock wraps(kStart);
  wraps.AdvanceBeat(0.9f);
  EXPECT_FLOAT_EQ(wraps.AdvanceBeat(0.1f), 1.1f);
  FrameClock stays(kStart);
  stays.AdvanceBeat(0.6f);
  EXPECT_FLOAT_EQ(stays.AdvanceBeat(0.2f), 0.2f);
  FrameClock fresh(kStart);
  EXPECT_FLOAT_EQ(fresh.AdvanceBeat(0.f), 0.f);
}

}  // namespace
