#pragma once
// Reduces the frame's input to the raw mask target: r mask, a luma of the premultiplied input.
#include "pipeline/FieldProgram.h"

namespace kiv {

struct MaskInputs {
  GLuint inputTexture = 0;    // premultiplied; sampled at uv * maxUV
  FieldVec2 maxUV{1.f, 1.f};  // content size / allocated size of the input
  FieldVec2 fieldTexel;       // (1/480, 1/Hf)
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
  FieldProgram program_;
  GLint maxUV_ = -1, fieldTexel_ = -1, maskMode_ = -1, lumaKey_ = -1;
};

}  // namespace kiv
