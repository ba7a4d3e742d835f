#pragma once
// The field passes' targets, in two kinds kept apart: pairs that carry a field from one frame
// to the next, and targets a pass writes every frame before that frame reads them. Every size
// derives from the field's, kFieldWidth x FieldHeight of the viewport; each target's size rule
// and format are written beside it.
#include "pipeline/FailedSize.h"
#include "pipeline/FlowGradientPass.h"
#include "pipeline/FrameInterval.h"
#include "pipeline/InertiaBoundPass.h"
#include "pipeline/PhysicsPass.h"
#include "pipeline/PingPong.h"
#include "pipeline/RenderGeometry.h"
#include "shaders/GlslSnippets.h"

namespace kiv {

// The flow gradient's size: the field and kFlowGradientMargin texels on every side.
inline Size FlowGradientSize(Size field) {
  return {field.width + 2 * kFlowGradientMargin, field.height + 2 * kFlowGradientMargin};
}

// Read across frames: a pass reads a pair's current half and writes the other. Each pair's
// warm-up restarts when it is made. All at the field size, RGBA16F.
struct PersistentFieldTargets {
  PingPong maskField;  // the smoothed mask
  // The motion history, made only when the effect uses it; made cleared.
  PingPong motionField;
  // Body and spring halves on one index and one warm-up; made cleared.
  PingPongSet<2> physics;
  // Both targets of each physics half, drawn in one pass.
  PhysicsFramebuffer physicsWrite[2];

  // Where the physics pass writes this frame: the half it does not read.
  const PhysicsFramebuffer& PhysicsOther() const { return physicsWrite[1 - physics.Index()]; }

  // False at the first target that cannot be made; FieldTargets then releases both kinds.
  bool Build(Size field, bool withMotion);
  void Release();
};

// Written by a pass of the frame before anything of that frame reads them: nothing in them
// outlives the frame, so they are never cleared.
struct PerFrameFieldTargets {
  ffglex::FFGLFBO rawMask;       // field size, RGBA16F: the mask, then its blur
  ffglex::FFGLFBO blurScratch;   // field size, RGBA16F: the blur's first direction
  ffglex::FFGLFBO flowGradient;  // FlowGradientSize, RGBA32F: raw differences reach the sums unrounded
  // With the generic inertia only:
  ffglex::FFGLFBO inertia;       // field size, RGBA16F: the low-passed displacement
  ffglex::FFGLFBO inertiaBound;  // BoundSize, R32F

  // False at the first target that cannot be made; FieldTargets then releases both kinds.
  bool Build(Size field, bool genericInertia);
  void Release();
};

class FieldTargets {
 public:
  enum PhysicsTarget { kBody = 0, kSpring = 1 };

  // Whether GL can hold every target for a field of kFieldWidth x fieldHeight, the flow
  // gradient's margin included (it makes that target the largest).
  static bool Fits(int64_t fieldHeight);
  // Makes (or keeps) every target for kFieldWidth x fieldHeight; false when one cannot be
  // made, and then none is kept. A size that failed once fails again at once, without building
  // anything, until the size changes or Release runs.
  bool Allocate(int fieldHeight, bool withMotion, bool genericInertia, FrameInterval& interval);
  void Release();

  Size Allocated() const { return size_; }

  PingPong& MaskField() { return persistent_.maskField; }
  const PingPong& MaskField() const { return persistent_.maskField; }
  PingPong& MotionField() { return persistent_.motionField; }
  const PingPong& MotionField() const { return persistent_.motionField; }
  PingPongSet<2>& Physics() { return persistent_.physics; }
  const PingPongSet<2>& Physics() const { return persistent_.physics; }
  const PhysicsFramebuffer& PhysicsOther() const { return persistent_.PhysicsOther(); }

  const ffglex::FFGLFBO& RawMask() const { return perFrame_.rawMask; }
  const ffglex::FFGLFBO& BlurScratch() const { return perFrame_.blurScratch; }
  const ffglex::FFGLFBO& FlowGradient() const { return perFrame_.flowGradient; }
  const ffglex::FFGLFBO& Inertia() const { return perFrame_.inertia; }
  const ffglex::FFGLFBO& InertiaBound() const { return perFrame_.inertiaBound; }

 private:
  void ReleaseTargets();

  PersistentFieldTargets persistent_;
  PerFrameFieldTargets perFrame_;

  Size size_;
  FailedSize failed_;
};

}  // namespace kiv
