#pragma once
// Per 16 x 16 pixels of the output, the pieces that can touch them: the draw visits only those,
// so a distant piece costs a pixel nothing. Also the camera and reach of a piece in GLSL, which
// the draw shares.
#include "debris/DebrisProgram.h"
#include "debris/DebrisSimulationPass.h"

namespace kiv {

// The state's camera projection and reach of a piece, for the bin and draw programs.
const char* DebrisProjectionText();

class DebrisBinPass {
 public:
  static constexpr int kBinSize = 16;

  // Bins over an output of width x height: whole bins, the last ones overhanging.
  static UniformVec2 Grid(int width, int height);

  bool Compile();
  void Release();
  bool IsReady() const { return program_.IsReady(); }
  // Lists the pieces of `state` per bin of an output of width x height. Returns the bin texture,
  // or 0 when its target cannot be made (then every piece is a candidate everywhere).
  GLuint Run(const DebrisStateTextures& state, const DrawingValues& values, float lastDt, float aspect, int width,
             int height, const ffglex::FFGLScreenQuad& quad);

 private:
  using Locations = std::array<GLint, std::tuple_size<decltype(DrawingValues::floats)>::value>;
  PassProgram program_;
  Locations values_{};
  GLint grid_ = -1, lastDt_ = -1, aspect_ = -1, shape_ = -1;
  ffglex::FFGLFBO bins_;
};

}  // namespace kiv
