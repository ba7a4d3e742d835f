#pragma once
// Temporal pass storage: a pass reads the current half, writes the other, then flips.
// The warm-up counter makes the first two passes after a (re)start run without history; it
// steps with the flip, so a pass cannot flip without counting the pass towards warm.
#include "ffgl/FFGLFBO.h"
#include "pipeline/FieldMath.h"

namespace kiv {

class WarmUp {
 public:
  void Restart() { counter_ = 2; }
  // `warm` uniform: 1 once two passes have run since the restart.
  float Warm() const { return WarmFlag(counter_); }
  void Step() {
    if (counter_ > 0) --counter_;
  }
  int Counter() const { return counter_; }

 private:
  int counter_ = 2;
};

// One or more targets per half that flip together on a single index.
template <int N>
class PingPongSet {
 public:
  ffglex::FFGLFBO& Current(int target = 0) { return halves_[index_][target]; }
  ffglex::FFGLFBO& Other(int target = 0) { return halves_[1 - index_][target]; }
  ffglex::FFGLFBO& Half(int half, int target = 0) { return halves_[half][target]; }
  const ffglex::FFGLFBO& Current(int target = 0) const { return halves_[index_][target]; }
  // After a pass has written Other: it becomes Current, and the pass counts towards warm.
  void Flip() {
    index_ = 1 - index_;
    warm_.Step();
  }
  int Index() const { return index_; }
  void Release() {
    for (auto& half : halves_)
      for (auto& fbo : half) fbo.Release();
  }

  void RestartWarmUp() { warm_.Restart(); }
  float Warm() const { return warm_.Warm(); }
  int WarmUpCounter() const { return warm_.Counter(); }

 private:
  ffglex::FFGLFBO halves_[2][N];
  int index_ = 0;
  WarmUp warm_;
};

using PingPong = PingPongSet<1>;

}  // namespace kiv
