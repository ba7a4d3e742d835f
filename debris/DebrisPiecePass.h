#pragma once
// Once per frame and piece, everything about a piece that does not depend on the pixel: where
// it can reach (for the bins), the list of live pieces, and the terms the draw combines with a
// pixel's offset (its centre, axes, light, coverage gains and shape colour). The draw would
// otherwise work them out again at every pixel the piece may touch.
#include <string>

#include "debris/DebrisProgram.h"
#include "debris/DebrisSimulationPass.h"
#include "pipeline/FailedSize.h"

namespace kiv {

// Rows of the piece texture, one column per piece. Listed once: the GLSL constants come from it.
#define KIV_DEBRIS_PIECE_ROWS(X) \
  X(Reach) X(ShowCentre) X(ShowSize) X(Live) X(Frame) X(Axes) X(Cover) X(Light) X(ShapeTerms) X(Place)
#define KIV_DEBRIS_PIECE_ROW_CONSTANT(name) kPieceRow##name,
enum DebrisPieceRow : int { KIV_DEBRIS_PIECE_ROWS(KIV_DEBRIS_PIECE_ROW_CONSTANT) kPieceRowCount };
#undef KIV_DEBRIS_PIECE_ROW_CONSTANT

// What the bin and draw programs share: the row constants, the piece texture's reader, lists
// of pieces as four float words, and the floor shadows' band.
std::string DebrisPieceReadGlsl();

struct DebrisPieceInputs {
  DebrisStateTextures state;  // the state just written
  GLuint atlas = 0;           // the atlas just written
  float lastDt = 1.f / 60.f;  // this frame's step
  float aspect = 1.f;
  float ptime = 0.f;          // the debris clock
  DrawingValues values{};
};

class DebrisPiecePass {
 public:
  // Compiles without waiting for the driver (PassProgram::Prepare); Compile waits.
  ffglex::CompileState Prepare(ffglex::PreparationBudget& budget);
  bool Compile() { return CompileNow([&](ffglex::PreparationBudget& b) { return Prepare(b); }); }
  void Release();
  bool IsReady() const { return program_.IsReady(); }
  bool Drawn() const { return program_.Drawn(); }
  // The piece texture (kPieceCount x kPieceRowCount), or 0 when its target cannot be made.
  GLuint Run(const DebrisPieceInputs& in, const ffglex::FFGLScreenQuad& quad);

 private:
  using Locations = std::array<GLint, std::tuple_size<decltype(DrawingValues::floats)>::value>;
  PassProgram program_;
  Locations values_{};
  GLint lastDt_ = -1, shape_ = -1, aspect_ = -1, ptime_ = -1;
  ffglex::FFGLFBO target_;
  FailedSize targetFailed_;
};

}  // namespace kiv
