/*
 * Creates and frees a framebuffer with one colour texture, and a framebuffer that borrows several
 * such textures. Each creation first releases whatever the object held and leaves it empty on
 * failure. Scoped binders restore the GL bindings changed along the way. GL deletions run only
 * when DeletesAllowed permits, but the handles and sizes are zeroed either way.
 */
#include "ffgl/FFGLFBO.h"

#include "ffgl/OwnContext.h"
#include "ffgl/ScopedBindings.h"
#include "ffgl/TextureChecks.h"

namespace ffglex {

bool FFGLFBO::Create(int width, int height, GLenum internalFormat) {
  Release();
  if (!TextureSizeFits(width, height)) return false;
  // Only GL_RGBA8 uploads as bytes; any other internal format is described as float data.
  const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
  glGenTextures(1, &texture_);
  {
    ScopedTextureBinding bind(GL_TEXTURE_2D, texture_);
    // No data: with a host's unpack buffer still bound, GL would read the texels from it.
    const ScopedBufferBinding noUnpackBuffer(GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, GL_RGBA, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glGenFramebuffers(1, &fbo_);
  GLenum status;
  {
    ScopedFBOBinding bind(fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    // The status is read while the framebuffer is still bound, and the previous binding returns
    // before any Release.
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  }
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Release();
    return false;
  }
  // Sizes are stored only on success, so a failed Create leaves Width and Height at 0.
  width_ = width;
  height_ = height;
  return true;
}

void FFGLFBO::Release() {
  if (DeletesAllowed()) {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (texture_) glDeleteTextures(1, &texture_);
  }
  fbo_ = texture_ = 0;
  width_ = height_ = 0;
}

void FFGLFBO::Clear() const {
  ScopedFBOBinding bind(fbo_);
  // Cleared without glClearColor: a host may set its clear colour once and clear with it every frame.
  constexpr GLfloat kTransparent[4] = {0.f, 0.f, 0.f, 0.f};
  glClearBufferfv(GL_COLOR, 0, kTransparent);
}

bool FFGLMultiTarget::Attach(std::initializer_list<const FFGLFBO*> targets) {
  Release();
  // Zero targets, or more than the attachment slots handled here, fail before any GL object is
  // made.
  if (targets.size() == 0 || targets.size() > kMostTargets) return false;
  const FFGLFBO& first = **targets.begin();
  // Every target must exist and match the first target's size. For example, a 1920x1080 target
  // with a 1280x720 one fails here.
  for (const FFGLFBO* target : targets)
    if (!target->Exists() || target->Width() != first.Width() || target->Height() != first.Height()) return false;
  glGenFramebuffers(1, &fbo_);
  GLenum status;
  {
    ScopedFBOBinding bind(fbo_);
    GLenum outputs[kMostTargets];
    GLsizei count = 0;
    for (const FFGLFBO* target : targets) {
      // Output i goes to attachment i, so fragment output i lands in targets[i].
      outputs[count] = GLenum(GL_COLOR_ATTACHMENT0 + count);
      glFramebufferTexture2D(GL_FRAMEBUFFER, outputs[count], GL_TEXTURE_2D, target->GetTextureID(), 0);
      ++count;
    }
    glDrawBuffers(count, outputs);  // framebuffer state: set once here, kept with the object
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  }
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Release();
    return false;
  }
  width_ = first.Width();
  height_ = first.Height();
  return true;
}

void FFGLMultiTarget::Release() {
  // Only the framebuffer is deleted; the attached textures stay with their FFGLFBO owners.
  if (fbo_ && DeletesAllowed()) glDeleteFramebuffers(1, &fbo_);
  fbo_ = 0;
  width_ = height_ = 0;
}

}  // namespace ffglex
