#pragma once
// Where the body rests: per block of field texels, a bound of every displacement the main
// program's per-pixel inertia taps can read from a pixel of that block. The main skips its taps
// where the bound is below the threshold at which it fades the filtered displacement to zero.
#include "ffgl/GridPlacement.h"
#include "pipeline/FailedSize.h"
#include "pipeline/Size.h"
#include "shaders/GlslSnippets.h"
#include "shaders/PassProgram.h"

namespace kiv {

// The bound's size: a texel per block of kBoundBlockSide field texels, a partial block at the
// far edges included.
inline Size BoundSize(Size field) {
  return {ffglex::GridCount(field.width, kBoundBlockSide), ffglex::GridCount(field.height, kBoundBlockSide)};
}

// The main fades the filtered displacement to exactly zero at or below kFadeOutBelow. Below this the
// block bound, and so the displacement, is under it: the filtered value is a convex combination
// of the texels the bound covers, and the few float roundings of the filter and of the two
// lengths move a value by millionths, not by the thousandth kept here.
constexpr float kQuietBelow = kFadeOutBelow * 0.999f;

// Blocks the bound reaches before and after a block, per axis.
struct BlockReach {
  int beforeX = 0, afterX = 0, beforeY = 0, afterY = 0;
};
// From the taps' offsets as the main computes them: x scaled by the render's height / width
// (mainAspectYX, the largest the main can be given), both in units of the field.
BlockReach TapBlockReach(Size field, float mainAspectYX);

struct InertiaBoundInputs {
  GLuint bodyField = 0;  // body half just written: ba = displacement
  BlockReach reach;
};

class InertiaBoundPass {
 public:
  bool Compile();
  // The programs, and the scratch target with its failed size.
  void Release();
  bool IsReady() const { return blockMax_.IsReady() && dilate_.IsReady(); }
  // bound: BoundSize of the field, R32F; the bound ends in its red. The first direction goes
  // through a scratch target of the same size kept here (false when it cannot be made). With a
  // `budget`, a program that has never drawn takes a first draw of it, and the run stops where
  // none is left: false when the bound was not written.
  bool Run(const InertiaBoundInputs& in, const ffglex::FFGLFBO& bound, const ffglex::FFGLScreenQuad& quad,
           ffglex::PreparationBudget* budget = nullptr);

 private:
  PassProgram blockMax_;
  PassProgram dilate_;
  ffglex::FFGLFBO scratch_;  // the bound's size, R32F: the first direction
  FailedSize scratchFailed_;
  GLint axis_ = -1;
  GLint reach_ = -1;
};

}  // namespace kiv
