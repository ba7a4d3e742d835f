#pragma once
// Reduces the frame's input to the raw mask target: r mask, a luma of the premultiplied input.
#include "shaders/PassProgram.h"

namespace kiv {

struct MaskInputs {
  GLuint inputTexture = 0;    // premultiplied; sampled at uv * maxUV
  UniformVec2 maxUV{1.f, 1.f};  // content size / allocated size of the input
  UniformVec2 fieldTexel;       // (1/480, 1/Hf)
  float maskMode = 0.f;       // MaskMode(): 0 alpha, 1 luma key, 2 full frame
  float lumaKey = 0.12f;      // centre of the luma key's +-0.04 band
};

class MaskPass {
 public:
  bool Compile();
  void Release() { program_.Release(); }
  bool IsReady() const { return program_.IsReady(); }
  void Run(const MaskInputs& in, const ffglex::FFGLFBO& target, const ffglex::FFGLScreenQuad& quad) const;

 private:
  PassProgram program_;
  GLint maxUV_ = -1, fieldTexel_ = -1, maskMode_ = -1, lumaKey_ = -1;
};

}  // namespace kiv
