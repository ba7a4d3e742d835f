#pragma once
// Frame-to-frame luma change of the input (g) and its fading, spreading trail (r).
#include "shaders/PassProgram.h"

namespace kiv {

struct MotionInputs {
  GLuint inputTexture = 0;    // the frame's input (stabilised when that ran this frame)
  GLuint previous = 0;        // current half of the motion field pair (last frame's result)
  UniformVec2 maxUV{1.f, 1.f};  // content size / allocated size of the input
  UniformVec2 fieldTexel;       // (1/480, 1/Hf)
  float sens = 0.6f;          // "Motion_Sens", unclamped
  float decay = 0.f;          // MotionDecayFactor()
  float warm = 0.f;           // WarmFlag() of the motion counter; 0 reports no raw motion
};

class MotionPass {
 public:
  bool Compile();
  void Release() { program_.Release(); }
  bool IsReady() const { return program_.IsReady(); }
  void Run(const MotionInputs& in, const ffglex::FFGLFBO& target, const ffglex::FFGLScreenQuad& quad) const;

 private:
  PassProgram program_;
  GLint maxUV_ = -1, fieldTexel_ = -1, sens_ = -1, decay_ = -1, warm_ = -1;
};

}  // namespace kiv
