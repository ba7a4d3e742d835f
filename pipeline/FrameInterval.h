#pragma once

namespace kiv {

// Host-time interval for the simulations: clamped to [1/240, 1/15] s, 1/60 without history.
class FrameInterval {
 public:
  float Next(double hostTime);
  void Reset() { last_ = -1.0; }
  float Dt() const { return dt_; }

 private:
  double last_ = -1.0;
  float dt_ = 1.f / 60.f;
};

}  // namespace kiv
