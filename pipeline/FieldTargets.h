#pragma once
// The field set: every RGBA16F target at 480 x Hf, with the ping-pong pairs and their warm-up,
// and the flow gradient target around them.
#include "pipeline/FlowGradientPass.h"
#include "pipeline/InertiaBoundPass.h"
#include "pipeline/PhysicsPass.h"
#include "pipeline/PingPong.h"
#include "pipeline/FrameInterval.h"
#include "pipeline/RenderGeometry.h"

namespace kiv {

class FieldTargets {
 public:
  enum PhysicsTarget { kBody = 0, kSpring = 1 };

  // Whether GL can hold every target of the set for 480 x fieldHeight, the flow gradient's
  // margin included (it makes that target the largest).
  static bool Fits(int64_t fieldHeight);
  // Makes (or keeps) the set for 480 x fieldHeight; false when a target cannot be made. A size
  // that failed once fails again at once, without building anything, until the size changes
  // or Release runs.
  bool Allocate(int fieldHeight, bool withMotion, bool genericInertia, FrameInterval& interval);
  void Release();

  Size Allocated() const { return size_; }

  ffglex::FFGLFBO rawMask;
  ffglex::FFGLFBO blurScratch;
  ffglex::FFGLFBO inertia;
  ffglex::FFGLFBO inertiaBound;  // BoundSize of the field, R32F, with its scratch
  ffglex::FFGLFBO inertiaBoundScratch;
  ffglex::FFGLFBO flowGradient;  // FlowGradientSize, written every frame before it is read
  PingPong maskField;
  PingPong motionField;
  PingPongSet<2> physics;  // body and spring fields share one index and one warm-up
  PhysicsFramebuffer physicsWrite[2];  // both targets of each physics half, drawn in one pass

  // Where the physics pass writes this frame: the half it does not read.
  const PhysicsFramebuffer& PhysicsOther() const { return physicsWrite[1 - physics.Index()]; }

 private:
  bool Build(Size size, bool withMotion, bool genericInertia);
  void ReleaseTargets();

  Size size_;
  Size failed_;  // the last size whose set could not be made
};

}  // namespace kiv
