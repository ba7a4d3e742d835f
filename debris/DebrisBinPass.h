#pragma once
// Per 16 x 16 pixels of the output, the pieces that can touch them: the draw visits only those,
// so a distant piece costs a pixel nothing. Also the camera and reach of a piece in GLSL, which
// the draw shares.
#include "debris/DebrisProgram.h"
#include "debris/DebrisSimulationPass.h"

namespace kiv {

// The state's camera projection of a piece, what its age makes of it, where its floor shadow
// falls, and lists of pieces, for the reach, bin and draw programs.
const char* DebrisProjectionText();

class DebrisBinPass {
 public:
  static constexpr int kBinSize = 16;

  // Bins over an output of width x height: whole bins, the last ones overhanging.
  static UniformVec2 Grid(int width, int height);

  bool Compile();
  void Release();
  bool IsReady() const { return reachProgram_.IsReady() && program_.IsReady(); }
  // Lists the pieces of `state` per bin of an output of width x height, from each piece's reach
  // worked out once. Returns the bin texture, or 0 when a target cannot be made (then every
  // piece is a candidate everywhere).
  GLuint Run(const DebrisStateTextures& state, const DrawingValues& values, float lastDt, float aspect, int width,
             int height, const ffglex::FFGLScreenQuad& quad);

 private:
  using Locations = std::array<GLint, std::tuple_size<decltype(DrawingValues::floats)>::value>;
  PassProgram reachProgram_, program_;
  Locations values_{};
  GLint lastDt_ = -1, shape_ = -1, reachAspect_ = -1, grid_ = -1, aspect_ = -1;
  ffglex::FFGLFBO reach_, bins_;
};

}  // namespace kiv
