#pragma once
// A framebuffer with one colour texture: linear filtering, clamped to edge.
#include "ffgl/GL.h"

#include <initializer_list>

namespace ffglex {

class FFGLFBO {
 public:
  FFGLFBO() = default;
  ~FFGLFBO() = default;  // GL objects are released only through Release()
  FFGLFBO(const FFGLFBO&) = delete;
  FFGLFBO& operator=(const FFGLFBO&) = delete;

  // Makes the target; false (and nothing held, no GL error) when a side is outside
  // 1..GL_MAX_TEXTURE_SIZE, or when the framebuffer is incomplete.
  bool Create(int width, int height, GLenum internalFormat);
  void Release();
  // Clears to transparent black; restores the framebuffer bindings it changed.
  void Clear() const;

  bool Exists() const { return fbo_ != 0; }
  GLuint GetGLID() const { return fbo_; }
  GLuint GetTextureID() const { return texture_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  GLuint fbo_ = 0;
  GLuint texture_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// A framebuffer drawing into several targets of one size at once: one draw writes output i
// into targets[i]. It borrows their textures; they must outlive it.
class FFGLMultiTarget {
 public:
  FFGLMultiTarget() = default;
  FFGLMultiTarget(const FFGLMultiTarget&) = delete;
  FFGLMultiTarget& operator=(const FFGLMultiTarget&) = delete;

  // False (and nothing held) when the targets differ in size or cannot be drawn into together.
  bool Attach(std::initializer_list<const FFGLFBO*> targets);
  void Release();
  bool Exists() const { return fbo_ != 0; }
  GLuint GetGLID() const { return fbo_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  static constexpr size_t kMostTargets = 8;  // GL 4.1's least number of draw buffers
  GLuint fbo_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace ffglex
