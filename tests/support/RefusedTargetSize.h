#pragma once
// While in scope, the driver refuses every framebuffer whose first colour target has one size,
// and the refusals are counted: a target that cannot be made, without running out of memory.
#include <GL/glew.h>

#include "pipeline/Size.h"

namespace kivtest {

class RefusedTargetSize {
 public:
  explicit RefusedTargetSize(kiv::Size size) : real_(__glewCheckFramebufferStatus) {
    refused_ = size;
    attempts_ = 0;
    realStatus_ = real_;
    __glewCheckFramebufferStatus = Status;
  }
  ~RefusedTargetSize() { __glewCheckFramebufferStatus = real_; }
  RefusedTargetSize(const RefusedTargetSize&) = delete;
  RefusedTargetSize& operator=(const RefusedTargetSize&) = delete;

  int Attempts() const { return attempts_; }

 private:
  static GLenum GLAPIENTRY Status(GLenum target) {
    GLint texture = 0, width = 0, height = 0;
    glGetFramebufferAttachmentParameteriv(target, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &texture);
    if (texture != 0) {
      glGetTextureLevelParameteriv(GLuint(texture), 0, GL_TEXTURE_WIDTH, &width);
      glGetTextureLevelParameteriv(GLuint(texture), 0, GL_TEXTURE_HEIGHT, &height);
    }
    if (kiv::Size{width, height} != refused_) return realStatus_(target);
    ++attempts_;
    return GL_FRAMEBUFFER_UNSUPPORTED;
  }

  PFNGLCHECKFRAMEBUFFERSTATUSPROC real_;
  static inline PFNGLCHECKFRAMEBUFFERSTATUSPROC realStatus_ = nullptr;
  static inline kiv::Size refused_;
  static inline int attempts_ = 0;
};

}  // namespace kivtest
