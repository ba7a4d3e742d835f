#pragma once
// The piece atlas: 12 x 8 tiles of 32 x 32 texels, tile i for piece i. A piece born this frame
// captures the effect output around its birth point; every other tile is copied unchanged.
#include "debris/DebrisProgram.h"

namespace kiv {

constexpr int kAtlasWidth = 384, kAtlasHeight = 256, kAtlasTile = 32;

struct DebrisAtlasInputs {
  GLuint fx = 0;             // this frame's effect output
  GLuint previousAtlas = 0;  // the atlas of the read set
  GLuint s0 = 0, s2 = 0;     // the state just written: birth position, size and spawned flag
  float aspect = 1.f;
};

class DebrisAtlasPass {
 public:
  bool Compile();
  void Release() { program_.Release(); }
  bool IsReady() const { return program_.IsReady(); }
  void Run(const DebrisAtlasInputs& in, const ffglex::FFGLFBO& atlas, const ffglex::FFGLScreenQuad& quad) const;

 private:
  PassProgram program_;
  GLint aspect_ = -1;
};

}  // namespace kiv
