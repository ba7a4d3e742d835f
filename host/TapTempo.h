#pragma once

// Tempo from taps on the beat: the mean interval of the latest taps of one series. A pause
// longer than two beats at the slowest tempo starts a new series. Pure logic, times in seconds.

#include <optional>
#include <vector>

namespace kivhost {

class TapTempo {
 public:
  // Returns the tempo once a series holds two taps or more.
  std::optional<float> tap(double seconds);
  // Time of the first tap of the current series: where the bar starts.
  double seriesStart() const { return start_; }

 private:
  std::vector<double> taps_;  // the latest of the series
  double start_ = 0;
};

}  // namespace kivhost
