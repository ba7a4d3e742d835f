#pragma once
// Temporal filter of the input's alpha at input resolution; its output replaces the input.
#include "shaders/PassProgram.h"

namespace kiv {

struct StabiliseInputs {
  GLuint inputTexture = 0;  // host input, premultiplied; sampled at uv (whole allocated texture)
  GLuint previous = 0;      // current half of the stabilised input pair
  float amin = 1.f;         // StabilisationAmin()
  float warm = 0.f;         // WarmFlag() of the stabilised input counter; 0 passes alpha through
};

class StabilisePass {
 public:
  bool Compile();
  void Release() { program_.Release(); }
  bool IsReady() const { return program_.IsReady(); }
  void Run(const StabiliseInputs& in, const ffglex::FFGLFBO& target,
           const ffglex::FFGLScreenQuad& quad) const;

 private:
  PassProgram program_;
  GLint amin_ = -1, warm_ = -1;
};

}  // namespace kiv
