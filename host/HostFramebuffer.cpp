/*
 * Builds the FBO with its RGBA8 colour texture, binds and clears it for each frame, and reads it
 * back top row first, reusing one staging buffer sized for the output.
 */
#include "host/HostFramebuffer.h"

#include "host/HostError.h"
#include "host/ScopedGL.h"

namespace kivhost {

HostFramebuffer::HostFramebuffer(uint32_t width, uint32_t height)
    : width_(width), height_(height), bottomFirst_(size_t(width) * height * 4) {
  glGenTextures(1, &texture_);
  {
    ScopedTexture2D bind(texture_);
    // A null data pointer allocates the storage without uploading any pixels.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  glGenFramebuffers(1, &framebuffer_);
  ScopedFramebuffer bind(framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    // A throwing constructor never runs the destructor, so both objects are deleted here.
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
    throw pluginError("the host framebuffer of " + std::to_string(width) + "x" + std::to_string(height) +
                      " is incomplete (status " + std::to_string(status) + ")");
  }
}

HostFramebuffer::~HostFramebuffer() {
  glDeleteFramebuffers(1, &framebuffer_);
  glDeleteTextures(1, &texture_);
}

void HostFramebuffer::bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, GLsizei(width_), GLsizei(height_));
}

void HostFramebuffer::bindAndClear() const {
  bind();
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void HostFramebuffer::read(Rgba8Image& topFirst) {
  // GL returns the bottom row first; flipRows copies bottomFirst_ row 0 into topFirst row height -
  // 1, and so on.
  glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_RGBA, GL_UNSIGNED_BYTE, bottomFirst_.data());
  topFirst.resize(bottomFirst_.size());
  flipRows(bottomFirst_.data(), topFirst.data(), width_, height_);
}

}  // namespace kivhost
