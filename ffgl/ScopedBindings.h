#pragma once
// Scoped GL bindings: each saves nothing it does not need and restores the state the host
// contract expects (or the exact previous state where the host may have set something else).
#include "ffgl/GL.h"

namespace ffglex {

// Within a frame the renderer knows which framebuffers and viewport are bound, so scoped
// bindings opened there restore from this record instead of asking the driver: state queries
// stall threaded drivers. Scoped bindings keep the record current as they bind and unbind.
struct FrameBindings {
  GLint drawFramebuffer = 0;
  GLint readFramebuffer = 0;
  GLint viewport[4] = {0, 0, 0, 0};
};

// The record of the innermost ScopedFrameBindings on this thread, or null.
inline FrameBindings*& KnownFrameBindings() {
  static thread_local FrameBindings* known = nullptr;
  return known;
}

// Queries the bindings once and makes them known to scoped bindings until the scope ends.
// Every framebuffer and viewport change inside the scope must go through the scoped bindings.
class ScopedFrameBindings {
 public:
  ScopedFrameBindings() : outer_(KnownFrameBindings()) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &state_.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &state_.readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, state_.viewport);
    KnownFrameBindings() = &state_;
  }
  ~ScopedFrameBindings() { KnownFrameBindings() = outer_; }
  ScopedFrameBindings(const ScopedFrameBindings&) = delete;
  ScopedFrameBindings& operator=(const ScopedFrameBindings&) = delete;

  const FrameBindings& State() const { return state_; }

 private:
  FrameBindings state_;
  FrameBindings* outer_;
};

// Binds GL_FRAMEBUFFER; restores the previous draw and read framebuffers.
class ScopedFBOBinding {
 public:
  explicit ScopedFBOBinding(GLuint fbo) : known_(KnownFrameBindings()) {
    if (known_) {
      prevDraw_ = known_->drawFramebuffer;
      prevRead_ = known_->readFramebuffer;
      known_->drawFramebuffer = known_->readFramebuffer = GLint(fbo);
    } else {
      glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw_);
      glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead_);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  }
  ~ScopedFBOBinding() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead_));
    if (known_) {
      known_->drawFramebuffer = prevDraw_;
      known_->readFramebuffer = prevRead_;
    }
  }
  ScopedFBOBinding(const ScopedFBOBinding&) = delete;
  ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

 private:
  FrameBindings* known_;
  GLint prevDraw_ = 0, prevRead_ = 0;
};

// Binds a program; leaves no program bound at scope end.
class ScopedShaderBinding {
 public:
  explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
  ~ScopedShaderBinding() { glUseProgram(0); }
  ScopedShaderBinding(const ScopedShaderBinding&) = delete;
  ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

// Binds a texture on the active unit; binds 0 on that unit at scope end.
class ScopedTextureBinding {
 public:
  ScopedTextureBinding(GLenum target, GLuint texture) : target_(target) { glBindTexture(target, texture); }
  ~ScopedTextureBinding() { glBindTexture(target_, 0); }
  ScopedTextureBinding(const ScopedTextureBinding&) = delete;
  ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

 private:
  GLenum target_;
};

// A 2D texture on a given unit. Unbinds on its own unit (whatever unit is active by then) and
// leaves unit 0 active, so any number of them may nest.
class ScopedUnitTexture {
 public:
  ScopedUnitTexture(GLuint unit, GLuint texture) : unit_(unit) {
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, texture);
  }
  ~ScopedUnitTexture() {
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  }
  ScopedUnitTexture(const ScopedUnitTexture&) = delete;
  ScopedUnitTexture& operator=(const ScopedUnitTexture&) = delete;

 private:
  GLuint unit_;
};

class ScopedVAOBinding {
 public:
  explicit ScopedVAOBinding(GLuint vao) { glBindVertexArray(vao); }
  ~ScopedVAOBinding() { glBindVertexArray(0); }
  ScopedVAOBinding(const ScopedVAOBinding&) = delete;
  ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;
};

// Binds a buffer target and restores whatever was bound there before.
class ScopedBufferBinding {
 public:
  ScopedBufferBinding(GLenum target, GLenum bindingQuery, GLuint buffer) : target_(target) {
    glGetIntegerv(bindingQuery, &prev_);
    glBindBuffer(target, buffer);
  }
  ~ScopedBufferBinding() { glBindBuffer(target_, GLuint(prev_)); }
  ScopedBufferBinding(const ScopedBufferBinding&) = delete;
  ScopedBufferBinding& operator=(const ScopedBufferBinding&) = delete;

 private:
  GLenum target_;
  GLint prev_ = 0;
};

// Sets the viewport and puts the previous one back.
class ScopedViewport {
 public:
  ScopedViewport(GLint x, GLint y, GLsizei w, GLsizei h) : known_(KnownFrameBindings()) {
    if (known_) {
      for (int i = 0; i < 4; ++i) prev_[i] = known_->viewport[i];
      known_->viewport[0] = x;
      known_->viewport[1] = y;
      known_->viewport[2] = w;
      known_->viewport[3] = h;
    } else {
      glGetIntegerv(GL_VIEWPORT, prev_);
    }
    glViewport(x, y, w, h);
  }
  ~ScopedViewport() {
    glViewport(prev_[0], prev_[1], prev_[2], prev_[3]);
    if (known_)
      for (int i = 0; i < 4; ++i) known_->viewport[i] = prev_[i];
  }
  ScopedViewport(const ScopedViewport&) = delete;
  ScopedViewport& operator=(const ScopedViewport&) = delete;

 private:
  FrameBindings* known_;
  GLint prev_[4] = {0, 0, 0, 0};
};

}  // namespace ffglex
