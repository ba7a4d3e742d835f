#pragma once
// Temporal filter of the blurred mask field against last frame's field, per channel.
#include "shaders/PassProgram.h"

namespace kiv {

struct FieldSmoothInputs {
  GLuint current = 0;   // raw mask target after both blurs
  GLuint previous = 0;  // current half of the mask field pair (last frame's field)
  float amin = 1.f;     // SmoothingAmin(); 1 passes the current field through
  float warm = 0.f;     // WarmFlag() of the mask field counter; 0 ignores `previous`
};

class FieldSmoothPass {
 public:
  bool Compile();
  void Release() { program_.Release(); }
  bool IsReady() const { return program_.IsReady(); }
  void Run(const FieldSmoothInputs& in, const ffglex::FFGLFBO& target,
           const ffglex::FFGLScreenQuad& quad) const;

 private:
  PassProgram program_;
  GLint amin_ = -1, warm_ = -1;
};

}  // namespace kiv
