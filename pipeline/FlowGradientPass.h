#pragma once
// The optical flow's per-texel derivatives of the mask signal, computed once a frame so the
// physics window reads one texel of them per window point instead of six filtered reads.
#include "shaders/PassProgram.h"

namespace kiv {

// Texels added on every side of the field in the target (FlowGradientSize): the flow window
// reaches 3 texels beyond a field texel, and one more keeps rounding of the bilinear footprint
// inside the target.
constexpr int kFlowGradientMargin = 4;

struct FlowGradientInputs {
  GLuint maskField = 0;    // current mask field, written this frame
  GLuint springField = 0;  // current spring half (last frame's): ba = the signal it stored
};

class FlowGradientPass {
 public:
  bool Compile();
  void Release() { program_.Release(); }
  bool IsReady() const { return program_.IsReady(); }
  // target: FlowGradientSize of the field (FieldTargets.h); rgb = the signal's raw central
  // differences in x and y and its change since last frame, unscaled.
  void Run(const FlowGradientInputs& in, const ffglex::FFGLFBO& target,
           const ffglex::FFGLScreenQuad& quad) const;

 private:
  PassProgram program_;
  GLint margin_ = -1;
};

}  // namespace kiv
