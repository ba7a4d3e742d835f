// Tap tempo of the live window: the mean interval of a series of taps, a long pause starts anew.
#include <gtest/gtest.h>

#include <vector>

#include "host/TapTempo.h"

namespace {

TEST(KivhostTapTempo, TempoAndBarStartFromTaps) {
  struct Case {
    const char* what;
    std::vector<double> taps;
    float bpm;  // 0: no tempo yet
    double barStart;
  } cases[] = {
      {"one tap gives no tempo", {10.0}, 0, 10.0},
      {"steady half seconds", {1.0, 1.5, 2.0, 2.5}, 120, 1.0},
      {"uneven taps average out", {0.0, 0.4, 1.2}, 100, 0.0},
      {"a pause starts a new series", {0.0, 0.5, 4.0, 4.6}, 100, 4.0},
      {"only the latest eight taps count", {0.0, 1.0, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5}, 120, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kivhost::TapTempo tempo;
    std::optional<float> bpm;
    for (double t : c.taps) bpm = tempo.tap(t);
    if (c.bpm == 0) {
      EXPECT_FALSE(bpm.has_value());
    } else {
      ASSERT_TRUE(bpm.has_value());
      EXPECT_NEAR(*bpm, c.bpm, 0.01f);
    }
    EXPECT_DOUBLE_EQ(tempo.seriesStart(), c.barStart);
  }
}

}  // namespace
