/*
 * Keeps the latest taps of one series and turns their mean interval into beats a minute.
 */
#include "host/TapTempo.h"

namespace kivhost {

namespace {

constexpr double kNewSeriesAfter = 2.0;  // seconds: slower than 30 bpm is not a beat
constexpr size_t kTapsKept = 8;

}  // namespace

std::optional<float> TapTempo::tap(double seconds) {
  // A gap over two seconds, or a tap no later than the last one, clears the series.
  if (!taps_.empty() && (seconds - taps_.back() > kNewSeriesAfter || seconds <= taps_.back())) taps_.clear();
  if (taps_.empty()) start_ = seconds;
  taps_.push_back(seconds);
  if (taps_.size() > kTapsKept) taps_.erase(taps_.begin());
  if (taps_.size() < 2) return std::nullopt;
  // Taps at 0, 0.5 and 1.0 give (1.0 - 0) / 2 = 0.5 s a beat, so 120 bpm.
  const double beat = (taps_.back() - taps_.front()) / double(taps_.size() - 1);
  return float(60.0 / beat);
}

}  // namespace kivhost
