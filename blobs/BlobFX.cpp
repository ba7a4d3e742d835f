#include "blobs/BlobFX.h"

#include <cstring>

#include "ffgl/ScopedBindings.h"

namespace {
enum BlobSource { kMotion = 0, kBright = 1, kPerson = 2 };
}

int BlobFX::ChooseSource() const {
  const ffglqs::Param* source = FindParam("Blob_Source");
  int s = source ? int(source->GetValue() + 0.5f) : kMotion;
  // Without the person scope the mask holds no body shape: use the motion trail instead.
  if (s == kPerson && ParamValue("Scope", 1.f) < 0.5f) s = kMotion;
  return s;
}

void BlobFX::AfterFields() {
  const kiv::Size field = Pipeline().FieldSize();
  if (field.width < 1 || field.height < 1) return;
  const int source = ChooseSource();

  ffglex::ScopedBufferBinding keepPackBuffer(GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, 0);
  CollectReadback();
  if (!readbackFence) StartReadback(source, field);
}

void BlobFX::CollectReadback() {
  if (!readbackFence) {
    Track();
    return;
  }
  const GLenum status = glClientWaitSync(readbackFence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
  if (status == GL_TIMEOUT_EXPIRED) {
    Track();  // still in flight: the stored detections stand for this frame
    return;
  }
  glDeleteSync(readbackFence);
  readbackFence = nullptr;
  if (status == GL_WAIT_FAILED) {
    Track();
    return;
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, readbackBuffer);
  const size_t bytes = size_t(pendingWidth) * size_t(pendingHeight) * 16;
  const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT);
  if (!mapped) {
    Track();  // the copy is lost; a new one starts below
    return;
  }
  pixels.resize(bytes / sizeof(float));
  std::memcpy(pixels.data(), mapped, bytes);
  glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  extractor_.Extract(pixels.data(), pendingWidth, pendingHeight, pendingChannel,
                     ParamValue("Threshold", 0.5f), ParamValue("Max_Blobs", 8.f), detections);
  Track();
}

void BlobFX::Track() { tracker_.Update(detections, ParamValue("Blob_Smooth", 0.5f)); }

void BlobFX::StartReadback(int source, kiv::Size field) {
  const ffglex::FFGLFBO& target =
      source != kMotion ? Pipeline().CurrentMaskField() : Pipeline().CurrentMotionField();
  if (!target.Exists()) return;
  if (readbackBuffer == 0) glGenBuffers(1, &readbackBuffer);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, readbackBuffer);
  const int64_t bytes = int64_t(field.width) * field.height * 16;
  if (bytes != readbackBufferBytes) {
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_READ);
    readbackBufferBytes = bytes;
  }
  {
    ffglex::ScopedFBOBinding bind(target.GetGLID());
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, field.width, field.height, GL_RGBA, GL_FLOAT, nullptr);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  }
  readbackFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  pendingWidth = field.width;
  pendingHeight = field.height;
  pendingChannel = source == kBright ? 3 : 0;
}

void BlobFX::SetMainUniforms() {
  float boxes[kMaxBlobCount * 4];
  float infos[kMaxBlobCount * 4];
  const int count = tracker_.FillUniforms(boxes, infos);
  ffglex::FFGLShader& main = MainShader();
  main.SetVec4Array("blobBox", kMaxBlobCount, boxes);
  main.SetVec4Array("blobInfo", kMaxBlobCount, infos);
  main.Set("blobCount", count);
}

void BlobFX::Clean() {
  if (readbackFence) glDeleteSync(readbackFence);
  if (readbackBuffer) glDeleteBuffers(1, &readbackBuffer);
  readbackFence = nullptr;
  readbackBuffer = 0;
  readbackBufferBytes = 0;
  FXBase::Clean();
}
