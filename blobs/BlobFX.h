#pragma once
// Framework layer that tracks blobs of one field texture: an asynchronous readback each frame
// (a pixel-pack buffer and a fence polled without waiting), extraction on a cell grid and
// tracking, delivered to the main program as blobBox, blobInfo and blobCount.
#include <vector>

#include "blobs/BlobExtractor.h"
#include "blobs/BlobTracker.h"
#include "blobs/BlobTypes.h"
#include "plugin/FXBase.h"

class BlobFX : public FXBase {
 public:
  BlobFX() = default;
  ~BlobFX() override = default;  // GL objects are gone by now: Clean released them

  void Clean() override;
  void SetMainUniforms() override;
  void AfterFields() override;

  const BlobTracker& Tracker() const { return tracker_; }
  bool ReadbackInFlight() const { return readbackFence != nullptr; }
  int PendingChannel() const { return pendingChannel; }
  int PendingWidth() const { return pendingWidth; }
  int PendingHeight() const { return pendingHeight; }
  GLuint ReadbackBuffer() const { return readbackBuffer; }

 private:
  int ChooseSource() const;
  void CollectReadback();
  void StartReadback(int source, kiv::Size field);
  void Track();

  std::vector<float> pixels;              // last mapped readback, rows from the bottom
  std::vector<BlobDetection> detections;  // of the last completed readback
  GLuint readbackBuffer = 0;
  int64_t readbackBufferBytes = 0;
  GLsync readbackFence = nullptr;
  int pendingWidth = 0;
  int pendingHeight = 0;
  int pendingChannel = 0;
  BlobExtractor extractor_;
  BlobTracker tracker_;
};
