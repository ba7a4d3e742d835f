#include "ffgl/TextureChecks.h"

#include "ffgl/ScopedBindings.h"

namespace ffglex {

namespace {

// GL has no way to peek at its error flags: reading one clears it. A probe that must read the
// flags takes the host's pending errors first and raises each one again when it is done.
class HeldGLErrors {
 public:
  HeldGLErrors() {
    for (GLenum e = glGetError(); e != GL_NO_ERROR && count_ < kMax; e = glGetError()) held_[count_++] = e;
  }
  ~HeldGLErrors() {
    for (int i = 0; i < count_; ++i) Raise(held_[i]);
  }
  HeldGLErrors(const HeldGLErrors&) = delete;
  HeldGLErrors& operator=(const HeldGLErrors&) = delete;

 private:
  // Each call below fails with exactly this error and changes no state. GL_OUT_OF_MEMORY
  // cannot be caused on purpose and is not raised again.
  static void Raise(GLenum error) {
    switch (error) {
      case GL_INVALID_ENUM: glBindTexture(GL_NONE, 0); break;
      case GL_INVALID_VALUE: {
        GLuint none = 0;
        glDeleteTextures(-1, &none);
        break;
      }
      case GL_INVALID_OPERATION: {
        GLuint deleted = 0;  // a name deleted again no longer binds
        glGenVertexArrays(1, &deleted);
        glDeleteVertexArrays(1, &deleted);
        glBindVertexArray(deleted);
        break;
      }
      case GL_INVALID_FRAMEBUFFER_OPERATION: {
        GLuint empty = 0;  // a framebuffer without attachments is incomplete
        glGenFramebuffers(1, &empty);
        {
          ScopedFBOBinding bind(empty);
          glClear(GL_COLOR_BUFFER_BIT);
        }
        glDeleteFramebuffers(1, &empty);
        break;
      }
      default: break;
    }
  }

  static constexpr int kMax = 8;  // more distinct flags than GL defines
  GLenum held_[kMax] = {};
  int count_ = 0;
};

}  // namespace

bool TextureSizeFits(int64_t width, int64_t height) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  return width >= 1 && height >= 1 && width <= maxSize && height <= maxSize;
}

bool IsLive2DTexture(GLuint name) {
  if (name == 0 || !glIsTexture(name)) return false;
  // 4.1 core has no query for a texture's target; binding it as 2D fails for every other one.
  const HeldGLErrors hostErrors;
  { ScopedTextureBinding probe(GL_TEXTURE_2D, name); }
  return glGetError() == GL_NO_ERROR;
}

}  // namespace ffglex
