#pragma once
// The edge between the frame pipeline and the framework class above it: what the framework
// hands in for one frame, and the calls the pipeline makes back, in frame order.
#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "ffgl/FFGLTypes.h"
#include "ffgl/PreparationBudget.h"
#include "pipeline/FrameParameters.h"
#include "pipeline/Size.h"

namespace kiv {

// This frame's field targets, read-only: the current halves the field passes have just written.
struct FieldView {
  Size size;                                // 0 x 0 while no field set is allocated
  const ffglex::FFGLFBO* mask = nullptr;    // maskField
  const ffglex::FFGLFBO* motion = nullptr;  // motionField; never exists without a motion field
};

class FrameHooks {
 public:
  // Once, after the field passes and with the host viewport restored, before the main pass.
  virtual void FieldsWritten(const FieldView& fields) = 0;
  // Once, right before the main pass's uniforms are set; returns beatClock.
  virtual float AdvanceBeatClock() = 0;
  // The main program variant the effect builds for the switches a draw wants on, its frame
  // uniforms uploaded.
  virtual ffglex::FFGLShader& MainProgram(MainSwitches wanted) = 0;
  // With the main program bound: right before each of its draws, and once after the last.
  virtual void BeforeMainDraw() = 0;
  virtual void AfterMainDraw() = 0;

 protected:
  ~FrameHooks() = default;
};

struct FrameContext {
  const FrameParameters& params;
  const FFGLViewportStruct& viewport;  // the host's, as it last set it
  double hostTime;
  const ffglex::FFGLScreenQuad& quad;
  FrameHooks& hooks;
  ffglex::PreparationBudget& budget;  // what this frame may spend on programs it does not draw yet
  // The instance's first frame, which a host waits for: drawn with the fewest programs, without
  // the passes that only make later frames faster (the inertia bound and the main pass's tiles).
  bool firstFrame = false;
};

}  // namespace kiv
