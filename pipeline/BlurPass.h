#pragma once
// One direction of the separable mask blur: g gets the small Gaussian (sigma 2 texels),
// b the large one (sigma 12 texels); r and a pass through.
#include "shaders/PassProgram.h"

namespace kiv {

struct BlurInputs {
  GLuint source = 0;     // pass 0: raw mask target; pass 1: blur scratch target
  UniformVec2 fieldTexel;  // (1/480, 1/Hf)
  int passIndex = 0;     // 0 horizontal (blurs r), 1 vertical (blurs g and b of pass 0)
};

class BlurPass {
 public:
  bool Compile();
  void Release() { program_.Release(); }
  bool IsReady() const { return program_.IsReady(); }
  void Run(const BlurInputs& in, const ffglex::FFGLFBO& target, const ffglex::FFGLScreenQuad& quad) const;

 private:
  PassProgram program_;
  GLint dir_ = -1, passIndex_ = -1;
};

}  // namespace kiv
