#pragma once
// Body velocity by optical flow on the soft mask, and a damped spring driven by the body's
// acceleration. One draw a frame writes the spring and the body half together: the flow, the
// costly part, is evaluated once for both, from the derivatives FlowGradientPass made of this
// frame's mask and the spring half it reads.
#include <string>

#include "shaders/PassProgram.h"

namespace kiv {

struct PhysicsInputs {
  // The program's samplers keep the names effects and tools know them by: fieldTex, physTex, physVTex.
  GLuint maskField = 0;    // current mask field, written this frame (fieldTex)
  GLuint bodyField = 0;    // current body half (last frame's): rg velocity, ba displacement (physTex)
  GLuint springField = 0;  // current spring half (last frame's): rg spring velocity, ba signal (physVTex)
  UniformVec2 fieldTexel;  // (1/480, 1/Hf)
  float dt = 1.f / 60.f;   // frame interval measured this frame, already clamped
  float warm = 0.f;        // WarmFlag() of the physics counter; 0 outputs zeros, keeps the signal
  float inertia = 1.f;     // "Inertia": gain of the spring's drive
  GLuint flowGradient = 0;  // FlowGradientPass output for maskField and springField
};

// Draws into a spring target (spring velocity, mask g, mask a) and a body target (velocity,
// displacement) at once: attach them in that order.
using PhysicsFramebuffer = ffglex::FFGLMultiTarget;

// The physics program around a flow window: `flowWindow` defines
// `vec2 opticalFlow(vec2 e, out float structure)` and declares what it reads beyond fieldTex,
// physTex and physVTex. The pass's own window reads the flow gradient field.
std::string PhysicsFragment(const std::string& flowWindow);

class PhysicsPass {
 public:
  bool Compile();
  void Release() { program_.Release(); }
  bool IsReady() const { return program_.IsReady(); }
  void Run(const PhysicsInputs& in, const PhysicsFramebuffer& target, const ffglex::FFGLScreenQuad& quad) const;

 private:
  PassProgram program_;
  GLint fieldTexel_ = -1, dt_ = -1, warm_ = -1, inertia_ = -1;
};

}  // namespace kiv
