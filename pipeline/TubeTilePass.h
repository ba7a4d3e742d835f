#pragma once
// Where the Studio 3D look's rim tube can show: per tile of the main pass, whether any pixel of
// it samples a blurred mask level within the tube's band. The main pass draws the tiles that
// cannot show it with a program built without the tube (its noise and reads are most of the look).
#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "pipeline/Size.h"
#include "shaders/PassProgram.h"

namespace kiv {

// Pixels per tile side, from the viewport's corner; the last tiles are cut at its edges. Large:
// the two triangles of a tile shade the rasteriser's pixel blocks along their diagonal twice,
// 1/16 more at this side (a quarter more at 16).
inline constexpr int kMainTileSide = 64;

// Tiles across and down a viewport of `view` pixels.
Size MainTileGrid(Size view);

struct TubeTileInputs {
  GLuint maskField = 0;  // b = the blurred mask the tube follows
  Size view;             // the main pass's viewport in pixels
  float studio3D = 0.f;  // the look's amount, as the main program reads it
};

class TubeTilePass {
 public:
  bool Compile();
  void Release();
  bool IsReady() const { return program_.IsReady(); }
  // Writes a texel per tile of in.view into `tiles` (R8, MainTileGrid(in.view)): 1 where the
  // tube may show, 0 where it cannot.
  void Run(const TubeTileInputs& in, const ffglex::FFGLFBO& tiles, const ffglex::FFGLScreenQuad& quad) const;

 private:
  PassProgram program_;
  GLint view_ = -1;
  GLint studio3D_ = -1;
};

}  // namespace kiv
