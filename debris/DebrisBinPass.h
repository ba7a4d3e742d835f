#pragma once
// Per 16 x 16 pixels of the output, the pieces that can touch them: the draw visits only those,
// so a distant piece costs a pixel nothing.
#include "debris/DebrisProgram.h"

namespace kiv {

class DebrisBinPass {
 public:
  static constexpr int kBinSize = 16;

  // Bins over an output of width x height: whole bins, the last ones overhanging.
  static UniformVec2 Grid(int width, int height);

  bool Compile();
  void Release();
  bool IsReady() const { return program_.IsReady(); }
  // Lists the live pieces per bin of an output of width x height, from each piece's reach in
  // the piece texture `pieces`. Returns the bin texture, or 0 when its target cannot be made
  // (then every piece is a candidate everywhere).
  GLuint Run(GLuint pieces, float aspect, int width, int height, const ffglex::FFGLScreenQuad& quad);

 private:
  PassProgram program_;
  GLint grid_ = -1, aspect_ = -1;
  ffglex::FFGLFBO bins_;
};

}  // namespace kiv
