#pragma once
// Which main program each tile of the main pass takes: per tile, whether the Studio 3D look's
// rim tube can show in it (any pixel sampling a blurred mask level within the tube's band),
// whether the per-pixel inertia taps run in it (any pixel in a block the inertia bound does not
// call quiet), and whether the mask field is constant over every texel the relief's slopes and
// drop shadow read from it. The main pass draws every kind of tile with a program built
// without what that kind does not use: the tube's noise and reads are most of the look, the
// taps most of the default frame's inertia, and code skipped in a branch is paid for all the
// same (README: What llvmpipe charges for).
#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/PreparationBudget.h"
#include "pipeline/FailedSize.h"
#include "pipeline/Size.h"
#include "shaders/MainSwitches.h"
#include "shaders/PassProgram.h"

namespace kiv {

// Pixels per tile side, from the viewport's corner; the last tiles are cut at its edges. Large,
// for fewer diagonal blocks shaded twice (README: What llvmpipe charges for).
inline constexpr int kMainTileSide = 64;

// Tiles across and down a viewport of `view` pixels.
Size MainTileGrid(Size view);

// The switches a tile may do without. A tile's kind is the set it does without, stored as its
// bits / 255 in an R8 texel.
inline constexpr MainSwitches kTileSwitches{MainSwitch::kTube, MainSwitch::kInertia, MainSwitch::kSlopes};

// Whether the pass may write `kind` in a frame whose looks leave `idle` switches idle: every
// tile does without those, only tiles under a bound without the inertia, and a tile that keeps
// the tube keeps the slopes (only the complete relief draws the tube).
constexpr bool TileKindMayBeWritten(MainSwitches kind, MainSwitches idle, bool bound) {
  return kind.Without(kTileSwitches).Empty() && (idle & kTileSwitches).Without(kind).Empty() &&
         (bound || !kind.Has(MainSwitch::kInertia)) &&
         (kind.Has(MainSwitch::kTube) || !kind.Has(MainSwitch::kSlopes));
}

struct MainTileInputs {
  Size view;                 // the main pass's viewport in pixels
  GLuint maskField = 0;      // b = the blurred mask the tube follows
  float studio3D = 0.f;      // the look's amount, as the main program reads it (no tube at or
                             // below the look's threshold)
  bool flatWanted = false;   // whether flat tiles are told apart; else every tile without the tube
                             // does without the slopes (no look reads them)
  GLuint inertiaBound = 0;   // the inertia bound (red, a texel per block); 0: the taps run everywhere
  Size field;                // the field set's size (mask and body), as the main reads them
  float quietBelow = 0.f;    // the main's quiet threshold
};

class MainTilePass {
 public:
  bool Compile();
  // The programs, and the targets with their failed sizes.
  void Release();
  bool IsReady() const { return program_.IsReady(); }
  // Writes the least and largest b of each block of kBoundBlockSide field texels into a levels
  // target (RGBA32F, BoundSize of in.field), and whether the field is constant over the block
  // and one texel around it; then a texel per tile of in.view into Kinds() (R8,
  // MainTileGrid(in.view)). Through the blocks a tile's loops stay short however many field
  // texels it spans. False when the tiles were not written: a target cannot be made, or, with a
  // `budget`, none is left for the first draw a program that has never drawn takes.
  bool Run(const MainTileInputs& in, const ffglex::FFGLScreenQuad& quad,
           ffglex::PreparationBudget* budget = nullptr);
  // Makes Kinds() the grid of a `view`; false when it cannot be made. The main pass binds it
  // also in frames that do not run the tiles.
  bool FitKinds(Size view) { return FitTarget(kinds_, MainTileGrid(view), GL_R8, kindsFailed_); }
  // The tile kinds the last Run wrote.
  const ffglex::FFGLFBO& Kinds() const { return kinds_; }

 private:
  PassProgram levels_;
  PassProgram program_;
  ffglex::FFGLFBO levelsTarget_;
  FailedSize levelsFailed_;
  ffglex::FFGLFBO kinds_;
  FailedSize kindsFailed_;
  GLint view_ = -1;
  GLint studio3D_ = -1;
  GLint useBound_ = -1;
  GLint field_ = -1;
  GLint quietBelow_ = -1;
  GLint flatWanted_ = -1;
};

}  // namespace kiv
