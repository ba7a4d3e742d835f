#pragma once
// A stage that takes the main pass's picture into its own target and then composites the final
// image into the host framebuffer itself (the debris stage). The pipeline sees only this.
#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/GL.h"
#include "ffgl/PreparationBudget.h"
#include "pipeline/FrameParameters.h"
#include "pipeline/Size.h"

namespace kiv {

// What the frame hands the stage after its main pass went into the stage's target.
struct CompositeFrame {
  GLuint physics = 0, mask = 0, motion = 0;  // current field textures
  bool motionField = true;                   // false: no motion field is made
  float dt = 1.f / 60.f;                     // this frame's interval
  GLuint framebuffer = 0;                    // where the final image goes, with this viewport
  GLint viewport[4] = {0, 0, 0, 0};
};

class CompositingStage {
 public:
  // Every frame, before the main pass: true when the stage runs this frame and Target() is
  // ready for the main pass to draw into (`scaled` pixels; the final image has `output`).
  // Programs not ready yet are prepared within `budget`, and the stage starts once they are.
  virtual bool Prepare(const FrameParameters& params, Size scaled, Size output,
                       ffglex::PreparationBudget& budget) = 0;
  virtual const ffglex::FFGLFBO* Target() const = 0;
  virtual void Run(const FrameParameters& params, const CompositeFrame& frame,
                   const ffglex::FFGLScreenQuad& quad) = 0;
  virtual void Release() = 0;

 protected:
  ~CompositingStage() = default;
};

}  // namespace kiv
