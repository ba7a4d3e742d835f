#pragma once
// The frame's final image: the effect output with every live piece drawn around it in a small
// 3D model (perspective, tilt, light, motion blur, haze, glow, contact shadows), in front of
// or behind the body by depth. Writes every pixel of the output, premultiplied.
#include "debris/DebrisBinPass.h"

namespace kiv {

struct DebrisDrawInputs {
  GLuint fx = 0;               // the effect output
  GLuint atlas = 0;            // the atlas just written
  DebrisStateTextures state;   // the state just written
  float lastDt = 1.f / 60.f;   // this frame's step
  float aspect = 1.f;
  float ptime = 0.f;           // the debris clock
  DrawingValues values{};
};

// First its bin pass lists the pieces per 16 x 16 pixels of the output; the draw then visits
// only those.
class DebrisDrawPass {
 public:
  bool Compile();
  void Release();
  bool IsReady() const { return program_.IsReady() && bins_.IsReady(); }
  // Draws into `framebuffer` with the viewport (x, y, width, height); both are restored. The
  // bin target follows the viewport's size.
  void Run(const DebrisDrawInputs& in, GLuint framebuffer, const GLint viewport[4],
           const ffglex::FFGLScreenQuad& quad);

 private:
  using Locations = std::array<GLint, std::tuple_size<decltype(DrawingValues::floats)>::value>;
  PassProgram program_;
  Locations values_{};
  GLint shape_ = -1, lastDt_ = -1, aspect_ = -1, ptime_ = -1, grid_ = -1, useBins_ = -1;
  DebrisBinPass bins_;
};

}  // namespace kiv
