/*
 * Each frame AfterFields turns the finished copy of a field texture into blob detections, updates
 * the tracker with the newest ones and starts the next copy; SetMainUniforms uploads the tracks.
 * Detections therefore lag the picture by a frame or more.
 */
#include "blobs/BlobFX.h"

#include "ffgl/ScopedBindings.h"

namespace kiv {

namespace {
enum BlobSource { kMotion = 0, kBright = 1, kPerson = 2 };
}

int BlobFX::ChooseSource() const {
  const ffglqs::Param* source = FindParam("Blob_Source");
  // Rounded half up, so 1.6 gives kPerson; a missing parameter means motion.
  int s = source ? int(source->GetValue() + 0.5f) : kMotion;
  // Without the person scope the mask holds no body shape: use the motion trail instead.
  if (s == kPerson && ParamValue("Scope", 1.f) < 0.5f) s = kMotion;
  return s;
}

void BlobFX::AfterFields() {
  const FieldView& fields = Fields();
  if (fields.size.width < 1 || fields.size.height < 1) return;
  const int source = ChooseSource();

  // Collect and Start rebind the pack buffer; this keeps the host's binding across both.
  ffglex::ScopedBufferBinding keepPackBuffer(GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, 0);
  FieldReadback::Pixels copied;
  if (readback_.Collect(copied))
    extractor_.Extract(copied.values, copied.width, copied.height, copied.channel,
                       ParamValue("Threshold", 0.5f), ParamValue("Max_Blobs", 8.f), detections_,
                       copied.stride);
  // Every frame, on the newest detections there are, even when no readback finished.
  tracker_.Update(detections_, ParamValue("Blob_Smooth", 0.5f));
  // Bright reads the mask's alpha (channel 3), person its red; while a copy is in flight Start
  // does nothing, so a source change shows up a frame or more later.
  readback_.Start(source != kMotion ? *fields.mask : *fields.motion, fields.size, source == kBright ? 3 : 0);
}

void BlobFX::SetMainUniforms() {
  float boxes[kMaxBlobCount * 4];
  float infos[kMaxBlobCount * 4];
  const int count = tracker_.FillUniforms(boxes, infos);
  ffglex::FFGLShader& main = MainShader();
  SetBlobPlaces(main, boxes, infos);
  main.SetVec4Array("blobInfo", kMaxBlobCount, infos);
  main.Set("blobCount", count);
}

void BlobFX::SetBlobPlaces(ffglex::FFGLShader& main, const float boxes[kMaxBlobCount * 4],
                           const float infos[kMaxBlobCount * 4]) {
  main.SetVec4Array("blobBox", kMaxBlobCount, boxes);
}

void BlobFX::Clean() {
  readback_.Release();
  FXBase::Clean();
}

}  // namespace kiv
