#pragma once
// Two triangles covering the viewport: vPosition at location 0, vUV at location 1.
#include "ffgl/GL.h"

namespace ffglex {

class FFGLScreenQuad {
 public:
  bool Initialise();
  void Release();
  // Draws with whatever program and framebuffer are bound; leaves no vertex array bound.
  void Draw() const;
  // Draws the two triangles `count` times, gl_InstanceID telling the copies apart.
  void DrawInstances(GLsizei count) const;
  bool IsReady() const { return vao_ != 0; }

 private:
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
};

}  // namespace ffglex
