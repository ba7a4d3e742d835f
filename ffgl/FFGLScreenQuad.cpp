/*
 * Builds a vertex array of six vertices, two triangles spanning clip space -1..1 with uv 0..1, and
 * draws it. Each draw binds the array only while it runs.
 */
#include "ffgl/FFGLScreenQuad.h"

#include "ffgl/OwnContext.h"
#include "ffgl/ScopedBindings.h"

namespace ffglex {

namespace {
// x, y, u, v per vertex.
constexpr float kQuad[6][4] = {
    {-1.f, -1.f, 0.f, 0.f}, {1.f, -1.f, 1.f, 0.f}, {1.f, 1.f, 1.f, 1.f},
    {-1.f, -1.f, 0.f, 0.f}, {1.f, 1.f, 1.f, 1.f},  {-1.f, 1.f, 0.f, 1.f},
};
}  // namespace

bool FFGLScreenQuad::Initialise() {
  Release();
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  // A zero handle means generation failed. Both handles are released so that IsReady stays false.
  if (!vao_ || !vbo_) {
    Release();
    return false;
  }
  ScopedVAOBinding vao(vao_);
  ScopedBufferBinding vbo(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, vbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // Each vertex is 16 bytes: attribute 0 reads x, y at offset 0 and attribute 1 reads u, v at
  // offset 8. The vertex array records the buffer bound here as their source.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                        reinterpret_cast<const void*>(2 * sizeof(float)));
  return true;
}

void FFGLScreenQuad::Release() {
  if (DeletesAllowed()) {
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
  }
  vao_ = vbo_ = 0;
}

void FFGLScreenQuad::Draw() const {
  ScopedVAOBinding vao(vao_);
  glDrawArrays(GL_TRIANGLES, 0, 6);
}

void FFGLScreenQuad::DrawInstances(GLsizei count) const {
  ScopedVAOBinding vao(vao_);
  glDrawArraysInstanced(GL_TRIANGLES, 0, 6, count);
}

}  // namespace ffglex
