#pragma once

// Scoped bindings for the host's own GL work: each restores, at scope end, the binding it found.

#include "PlatformGL.h"  // host/linux/ or host/windows/

namespace kivhost {

// Binds a 2D texture on the active unit.
class ScopedTexture2D {
 public:
  explicit ScopedTexture2D(GLuint texture) {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_);
    glBindTexture(GL_TEXTURE_2D, texture);
  }
  ~ScopedTexture2D() { glBindTexture(GL_TEXTURE_2D, GLuint(previous_)); }
  ScopedTexture2D(const ScopedTexture2D&) = delete;
  ScopedTexture2D& operator=(const ScopedTexture2D&) = delete;

 private:
  GLint previous_ = 0;
};

// Binds a framebuffer for both drawing and reading.
class ScopedFramebuffer {
 public:
  explicit ScopedFramebuffer(GLuint framebuffer) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  }
  ~ScopedFramebuffer() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead_));
  }
  ScopedFramebuffer(const ScopedFramebuffer&) = delete;
  ScopedFramebuffer& operator=(const ScopedFramebuffer&) = delete;

 private:
  GLint previousDraw_ = 0;
  GLint previousRead_ = 0;
};

}  // namespace kivhost
