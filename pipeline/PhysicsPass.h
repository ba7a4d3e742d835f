#pragma once
// Body velocity by optical flow on the soft mask, and a damped spring driven by the body's
// acceleration. One program drawn twice a frame from the same inputs.
#include "pipeline/FieldProgram.h"

namespace kiv {

struct PhysicsInputs {
  GLuint maskField = 0;    // current mask field, written this frame
  GLuint bodyField = 0;    // current body half (last frame's): rg velocity, ba displacement
  GLuint springField = 0;  // current spring half (last frame's): rg spring velocity, ba signal
  FieldVec2 fieldTexel;    // (1/480, 1/Hf)
  float dt = 1.f / 60.f;   // frame interval measured this frame, already clamped
  float warm = 0.f;        // WarmFlag() of the physics counter; 0 outputs zeros, keeps the signal
  float inertia = 1.f;     // "Inertia": gain of the spring's drive
};

enum class PhysicsStage {
  Spring,  // into the other spring half: (spring velocity, mask g, mask a)
  Body,    // into the other body half: (velocity, displacement)
};

class PhysicsPass {
 public:
  bool Compile();
  void Release() { program_.Release(); }
  bool IsReady() const { return program_.IsReady(); }
  void Run(const PhysicsInputs& in, PhysicsStage stage, const ffglex::FFGLFBO& target,
           const ffglex::FFGLScreenQuad& quad) const;

 private:
  FieldProgram program_;
  GLint fieldTexel_ = -1, dt_ = -1, warm_ = -1, inertia_ = -1, stage_ = -1;
};

}  // namespace kiv
