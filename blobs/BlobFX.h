#pragma once
// Framework layer that tracks blobs of one field texture: each frame it takes the finished
// readback, extracts blobs on a cell grid, tracks them, starts the next readback, and hands the
// tracks to the main program as blobBox (or what the effect makes of the boxes), blobInfo and
// blobCount.
#include <vector>

#include "blobs/BlobExtractor.h"
#include "blobs/BlobTracker.h"
#include "blobs/BlobTypes.h"
#include "blobs/FieldReadback.h"
#include "plugin/FXBase.h"

namespace kiv {

class BlobFX : public FXBase {
 public:
  BlobFX() = default;
  ~BlobFX() override = default;  // GL objects are gone by now: Clean released them

  void Clean() override;
  void SetMainUniforms() override;
  void AfterFields() override;

  const BlobTracker& Tracker() const { return tracker_; }

 protected:
  // Where the blobs are, for the main program: their boxes as blobBox. An effect that needs
  // other per-blob values, constant over the frame, uploads those instead.
  virtual void SetBlobPlaces(ffglex::FFGLShader& main, const float boxes[kMaxBlobCount * 4],
                             const float infos[kMaxBlobCount * 4]);

 private:
  friend struct TestPeer;

  int ChooseSource() const;

  std::vector<BlobDetection> detections_;  // of the last completed readback
  FieldReadback readback_;
  BlobExtractor extractor_;
  BlobTracker tracker_;
};

}  // namespace kiv
