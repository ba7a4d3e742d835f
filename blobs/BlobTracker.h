#pragma once

#include <cstdint>
#include <vector>

#include "blobs/BlobTypes.h"

namespace kiv {

// Follows up to kMaxBlobCount blobs across tracking updates: nearest-centre matching, spawning,
// box easing and fading. Everything counts updates (frames), not seconds.
class BlobTracker {
 public:
  BlobTracker() { tracks_.reserve(kMaxBlobCount); }  // the list never grows past this: no frame allocates
  // Call exactly once per frame, with the newest detections even if they are not new.
  // blobSmooth 0..1: higher eases boxes more slowly.
  void Update(const std::vector<BlobDetection>& detections, float blobSmooth);

  // Oldest first.
  const std::vector<BlobTrack>& Tracks() const { return tracks_; }

  // Writes the blobBox and blobInfo uniform arrays (x0, y0, x1, y1 and alpha, id, area, age
  // per track, zeros past the last track) and returns the blobCount to upload.
  int FillUniforms(float boxes[kMaxBlobCount * 4], float infos[kMaxBlobCount * 4]) const;

 private:
  void MatchTracks(const std::vector<BlobDetection>& detections);
  int NearestFreeDetection(const BlobTrack& track, const std::vector<BlobDetection>& detections) const;
  void SpawnTracks(const std::vector<BlobDetection>& detections);
  void EaseTracks(float blobSmooth);
  void RemoveFadedTracks();

  std::vector<BlobTrack> tracks_;
  int32_t nextTrackId_ = 1;
  std::vector<uint8_t> detectionFree_;
};

}  // namespace kiv
