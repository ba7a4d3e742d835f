#pragma once
// The piece atlas: 12 x 8 cells of 32 x 32 texels, cell i for piece i. A piece born this frame
// captures the effect output around its birth point into its cell; every other cell is left as
// it is, so one atlas serves every frame and a frame without births draws no texel.
#include <string>

#include "debris/DebrisProgram.h"

namespace kiv {

constexpr int kAtlasCellSide = 32, kAtlasColumns = 12, kAtlasRows = 8;
constexpr int kAtlasWidth = kAtlasColumns * kAtlasCellSide, kAtlasHeight = kAtlasRows * kAtlasCellSide;
static_assert(kAtlasColumns * kAtlasRows == kPieceCount, "a cell per piece");

// GLSL: the cell grid (kAtlasCellSide, kAtlasCells), atlasCell(i), piece i's cell, and
// atlasUV(cell, t), a place in a cell as atlas coordinates.
std::string DebrisAtlasGlsl();

struct DebrisAtlasInputs {
  GLuint fx = 0;          // this frame's effect output
  GLuint s0 = 0, s2 = 0;  // the state just written: birth position, size and spawned flag
  float aspect = 1.f;
};

class DebrisAtlasPass {
 public:
  // Compiles without waiting for the driver (PassProgram::Prepare); Compile waits.
  ffglex::CompileState Prepare(ffglex::PreparationBudget& budget);
  bool Compile() { return CompileNow([&](ffglex::PreparationBudget& b) { return Prepare(b); }); }
  void Release() { program_.Release(); }
  bool IsReady() const { return program_.IsReady(); }
  bool Drawn() const { return program_.Drawn(); }
  // Draws the cells of the pieces born this frame into `atlas`.
  void Run(const DebrisAtlasInputs& in, const ffglex::FFGLFBO& atlas, const ffglex::FFGLScreenQuad& quad) const;

 private:
  PassProgram program_;
  GLint aspect_ = -1;
};

}  // namespace kiv
