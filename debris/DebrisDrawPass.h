#pragma once
// The frame's final image: the effect output with every live piece drawn around it in a small
// 3D model (perspective, tilt, light, motion blur, haze, glow, contact shadows), in front of
// or behind the body by depth. Writes every pixel of the output, premultiplied.
#include "debris/DebrisBinPass.h"
#include "debris/DebrisPiecePass.h"
#include "pipeline/Size.h"

namespace kiv {

// What the piece pass reads (state, atlas, step, aspect, clock, material), and the effect output.
struct DebrisDrawInputs : DebrisPieceInputs {
  GLuint fx = 0;               // the effect output, premultiplied (rgb at most alpha)
  const ffglex::FFGLFBO* fxTarget = nullptr;  // its target, when it has one: then copied by a blit
};

// First its piece pass works out what depends on each piece alone, and its bin pass lists the
// pieces per 16 x 16 pixels of the output from their reach. The effect output is
// copied as it is to the output, and the pieces are drawn only over the patches whose bins list
// any, visiting only those pieces: where no piece reaches, a pixel costs the copy alone.
class DebrisDrawPass {
 public:
  // Pixels; smaller patches shade more diagonal blocks twice, larger ones draw more pixels whose
  // bins are empty (README: What llvmpipe charges for).
  static constexpr int kPatchSide = 32;
  // Compiles every program without waiting for the driver, `firstShape`'s before the others.
  ffglex::CompileState Prepare(ffglex::PreparationBudget& budget, DebrisShape firstShape);
  bool Compile() {
    return CompileNow([&](ffglex::PreparationBudget& b) { return Prepare(b, DebrisShape(0)); });
  }
  void Release();
  bool IsReady() const;

  // The steps of a run, in order. A driver may generate a program's code at its first draw, so
  // a frame may stop after any of them: the output then holds the effect output alone.
  enum class Step { EffectOutput, Pieces, Bins, Shape };
  // Whether the step's program has been drawn at least once: the effect output's copy when it
  // cannot be blitted from `effect` pixels to `output` in the bound draw framebuffer, the
  // pieces of `shape`.
  bool Drawn(Step step, DebrisShape shape, Size effect, Size output) const;
  // Draws into `framebuffer` with the viewport (x, y, width, height); both are restored. The
  // bin target follows the viewport's size. Runs the steps up to `last`; the pieces are drawn
  // only when it is Shape.
  void Run(const DebrisDrawInputs& in, GLuint framebuffer, const GLint viewport[4],
           const ffglex::FFGLScreenQuad& quad, Step last = Step::Shape);

 private:
  // The effect output into the viewport, as the draw would leave a pixel without pieces.
  void CopyEffectOutput(const DebrisDrawInputs& in, GLuint framebuffer, const GLint viewport[4],
                        const ffglex::FFGLScreenQuad& quad);
  // True when the effect output of `effect` pixels can be blitted into `output` pixels of the
  // bound draw framebuffer as it is.
  static bool Blittable(Size effect, Size output);

  using Locations = std::array<GLint, std::tuple_size<decltype(DrawingValues::floats)>::value>;
  // The pieces, one instance per patch, in a program built for one shape: a program pays for
  // every shape's code it contains (README: What llvmpipe charges for).
  struct ShapeProgram {
    ffglex::CompileState Prepare(DebrisShape shape, ffglex::PreparationBudget& budget);
    PassProgram program;
    Locations values{};
    GLint aspect = -1, grid = -1, useBins = -1, viewSize = -1, columns = -1;
  };
  std::array<ShapeProgram, kShapeCount> shapes_;
  PassProgram copy_;  // the effect output where a blit cannot copy it
  DebrisPiecePass pieces_;
  DebrisBinPass bins_;
};

}  // namespace kiv
