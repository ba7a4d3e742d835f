#pragma once
// Once-per-frame 9-tap low-pass of the spring displacement, for outputs too large to filter
// per pixel in the main program.
#include "shaders/PassProgram.h"

namespace kiv {

struct InertiaLowPassInputs {
  GLuint bodyField = 0;  // body half just written: ba = displacement
  float aspYX = 1.f;     // host viewport height / max(1, width): makes the disc round on screen
};

class InertiaLowPass {
 public:
  bool Compile();
  void Release() { program_.Release(); }
  bool IsReady() const { return program_.IsReady(); }
  void Run(const InertiaLowPassInputs& in, const ffglex::FFGLFBO& target,
           const ffglex::FFGLScreenQuad& quad) const;

 private:
  PassProgram program_;
  GLint aspYX_ = -1;
};

}  // namespace kiv
