#pragma once
// Scoped GL bindings: each saves nothing it does not need and restores the state the host
// contract expects (or the exact previous state where the host may have set something else).
#include "ffgl/GL.h"

namespace ffglex {

// Binds GL_FRAMEBUFFER; restores the previous draw and read framebuffers.
class ScopedFBOBinding {
 public:
  explicit ScopedFBOBinding(GLuint fbo) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  }
  ~ScopedFBOBinding() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead_));
  }
  ScopedFBOBinding(const ScopedFBOBinding&) = delete;
  ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

 private:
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

// Selects a texture unit; unit 0 is active again at scope end.
class ScopedSamplerActivation {
 public:
  explicit ScopedSamplerActivation(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
  ~ScopedSamplerActivation() { glActiveTexture(GL_TEXTURE0); }
  ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
  ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;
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
  ScopedViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    glGetIntegerv(GL_VIEWPORT, prev_);
    glViewport(x, y, w, h);
  }
  ~ScopedViewport() { glViewport(prev_[0], prev_[1], prev_[2], prev_[3]); }
  ScopedViewport(const ScopedViewport&) = delete;
  ScopedViewport& operator=(const ScopedViewport&) = delete;

 private:
  GLint prev_[4] = {0, 0, 0, 0};
};

}  // namespace ffglex
