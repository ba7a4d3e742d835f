#pragma once
// Per 16 x 16 pixels of the output, the pieces that can touch them: the draw visits only those,
// so a distant piece costs a pixel nothing.
#include "debris/DebrisProgram.h"
#include "pipeline/FailedSize.h"

namespace kiv {

class DebrisBinPass {
 public:
  static constexpr int kBinSize = 16;
  // Bins per side of a coarse cell: the bins test only the pieces their coarse cell lists
  // instead of every live piece.
  static constexpr int kCoarseRatio = 8;

  // Bins over an output of width x height: whole bins, the last ones overhanging.
  static UniformVec2 Grid(int width, int height);

  // Compiles without waiting for the driver (PassProgram::Prepare); Compile waits.
  ffglex::CompileState Prepare(ffglex::PreparationBudget& budget);
  bool Compile() { return CompileNow([&](ffglex::PreparationBudget& b) { return Prepare(b); }); }
  void Release();
  bool IsReady() const { return program_.IsReady(); }
  bool Drawn() const { return program_.Drawn(); }
  // Lists the live pieces per bin of an output of width x height, from each piece's reach in
  // the piece texture `pieces`. Returns the bin texture, or 0 when its target cannot be made
  // (then every piece is a candidate everywhere).
  GLuint Run(GLuint pieces, float aspect, int width, int height, const ffglex::FFGLScreenQuad& quad);

 private:
  // The lists of `target`'s cells of binsPerCell x binsPerCell bins, from the coarse lists
  // (0: from the live pieces).
  void List(const ffglex::FFGLFBO& target, GLuint pieces, GLuint coarse, float aspect, UniformVec2 grid,
            int binsPerCell, const ffglex::FFGLScreenQuad& quad) const;

  PassProgram program_;
  GLint grid_ = -1, aspect_ = -1, binsPerCell_ = -1, coarseRatio_ = -1;
  ffglex::FFGLFBO coarse_, bins_;
  FailedSize coarseFailed_, binsFailed_;
};

}  // namespace kiv
