#include "blobs/FieldReadback.h"

#include <cstring>

#include "ffgl/OwnContext.h"
#include "ffgl/ScopedBindings.h"

namespace kiv {

bool FieldReadback::Collect(Pixels& out) {
  if (!fence_) return false;
  const GLenum status = glClientWaitSync(fence_, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
  if (status == GL_TIMEOUT_EXPIRED) return false;  // still in flight
  glDeleteSync(fence_);
  fence_ = nullptr;
  if (status == GL_WAIT_FAILED) return false;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_);
  const size_t bytes = size_t(pendingWidth_) * size_t(pendingHeight_) * size_t(pendingStride_) * sizeof(float);
  const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT);
  if (!mapped) return false;  // the copy is lost
  pixels_.resize(bytes / sizeof(float));
  std::memcpy(pixels_.data(), mapped, bytes);
  glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  out = {pixels_.data(), pendingWidth_, pendingHeight_, pendingStride_, pendingStride_ == 1 ? 0 : pendingChannel_};
  return true;
}

void FieldReadback::Start(const ffglex::FFGLFBO& field, Size size, int channel) {
  if (fence_ || !field.Exists()) return;
  if (buffer_ == 0) glGenBuffers(1, &buffer_);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_);
  const bool alpha = channel == 3;
  const int stride = alpha ? 4 : 1;
  // Room for RGBA whatever the channel, so a change of blob source allocates nothing.
  const int64_t texels = int64_t(size.width) * size.height;
  const int64_t bytes = texels * 4 * int64_t(sizeof(float));
  if (bytes != bufferBytes_) {
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_READ);
    bufferBytes_ = bytes;
    pixels_.reserve(size_t(texels) * 4);
  }
  {
    ffglex::ScopedFBOBinding bind(field.GetGLID());
    // A host that reads pixels back for its own previews may leave a row length or skips set:
    // they would misplace the rows or overrun the buffer.
    const ffglex::ScopedTightPacking packing(4);
    static constexpr GLenum kSingleChannel[3] = {GL_RED, GL_GREEN, GL_BLUE};
    glReadPixels(0, 0, size.width, size.height, alpha ? GL_RGBA : kSingleChannel[channel], GL_FLOAT, nullptr);
  }
  fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  pendingWidth_ = size.width;
  pendingHeight_ = size.height;
  pendingChannel_ = channel;
  pendingStride_ = stride;
}

void FieldReadback::Release() {
  if (ffglex::DeletesAllowed()) {
    if (fence_) glDeleteSync(fence_);
    if (buffer_) glDeleteBuffers(1, &buffer_);
  }
  fence_ = nullptr;
  buffer_ = 0;
  bufferBytes_ = 0;
}

}  // namespace kiv
