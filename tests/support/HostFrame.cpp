/*
 * Stands in for a host's frame in tests: one RGBA8 input texture, an output FBO, and a record
 * pointing at both that can be handed to plugin code. A context must be current. Callers may
 * replace the input with SetInput, then call Begin, draw, End, and read the result with Output,
 * using WaitForGpu when the GPU must be idle.
 */
#include "tests/support/HostFrame.h"

#include "ffgl/ScopedBindings.h"
#include "tests/support/GLTestContext.h"

namespace kivtest {

HostFrame::HostFrame(int width, int height, const std::vector<uint8_t>& rgba, int outWidth, int outHeight,
                     GLenum outputFormat)
    : width_(width), height_(height) {
  inputTexture_ = MakeByteTexture(width, height, rgba.data());
  output_.Create(outWidth, outHeight, outputFormat);
  texture_ = {uint32_t(width), uint32_t(height), uint32_t(width), uint32_t(height), inputTexture_};
  inputs_[0] = &texture_;
  // The record points into inputs_, whose entry points at texture_, so it stays valid only while
  // this object lives at its address.
  record_ = {1, inputs_, output_.GetGLID()};
}

HostFrame::~HostFrame() {
  output_.Release();
  DeleteTexture(inputTexture_);
}

void HostFrame::SetInput(const std::vector<uint8_t>& rgba) {
  ffglex::ScopedTextureBinding bind(GL_TEXTURE_2D, inputTexture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void HostFrame::Begin() {
  glBindFramebuffer(GL_FRAMEBUFFER, output_.GetGLID());
  glViewport(0, 0, output_.Width(), output_.Height());
  glClearColor(0.f, 0.f, 0.f, 0.f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void HostFrame::End() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glFlush();
}

void HostFrame::WaitForGpu() const { glFinish(); }

std::vector<float> HostFrame::Output() const { return ReadPixels(output_); }

}  // namespace kivtest
