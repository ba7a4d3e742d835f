#include "blobs/BlobTracker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kiv {

namespace {

constexpr float kMatchRadius = 0.12f;  // uv, not aspect corrected
constexpr int32_t kMissesBeforeFading = 3;
constexpr float kAlphaRate = 0.2f;
constexpr float kRemovalAlpha = 0.02f;
constexpr float kAgePerUpdate = 0.016666668f;  // 1/60 as a float
constexpr float kFastestEase = 0.7f;           // at blobSmooth 0
constexpr float kEaseDropPerSmooth = 0.62f;    // down to 0.08 at blobSmooth 1

struct Point {
  float x, y;
};

Point BoxCentre(float x0, float y0, float x1, float y1) { return {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f}; }

float Distance(Point a, Point b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

bool Faded(const BlobTrack& track) {
  return track.missed > kMissesBeforeFading && track.alpha < kRemovalAlpha;
}

}  // namespace

void BlobTracker::Update(const std::vector<BlobDetection>& detections, float blobSmooth) {
  detectionFree_.assign(detections.size(), 1);
  MatchTracks(detections);
  SpawnTracks(detections);
  EaseTracks(blobSmooth);
  RemoveFadedTracks();
}

// Oldest first, so an established track keeps its blob when a younger one is just as close.
void BlobTracker::MatchTracks(const std::vector<BlobDetection>& detections) {
  for (BlobTrack& track : tracks_) {
    const int best = NearestFreeDetection(track, detections);
    if (best < 0) {
      track.missed += 1;
      continue;
    }
    const BlobDetection& d = detections[best];
    track.target[0] = d.x0;
    track.target[1] = d.y0;
    track.target[2] = d.x1;
    track.target[3] = d.y1;
    track.area = d.area;
    track.missed = 0;
    detectionFree_[best] = 0;
  }
}

// Strictly nearer wins, so of two equally near detections the earlier (larger) one is taken.
int BlobTracker::NearestFreeDetection(const BlobTrack& track,
                                      const std::vector<BlobDetection>& detections) const {
  const Point centre = BoxCentre(track.target[0], track.target[1], track.target[2], track.target[3]);
  int best = -1;
  float bestDistance = kMatchRadius;
  for (std::size_t j = 0; j < detections.size(); ++j) {
    if (!detectionFree_[j]) continue;
    const BlobDetection& d = detections[j];
    const float distance = Distance(centre, BoxCentre(d.x0, d.y0, d.x1, d.y1));
    if (distance < bestDistance) {
      best = static_cast<int>(j);
      bestDistance = distance;
    }
  }
  return best;
}

// Fading tracks still hold their slots, so a full list admits nothing until one is removed.
void BlobTracker::SpawnTracks(const std::vector<BlobDetection>& detections) {
  for (std::size_t j = 0; j < detections.size(); ++j) {
    if (!detectionFree_[j] || tracks_.size() >= static_cast<std::size_t>(kMaxBlobCount)) continue;
    const BlobDetection& d = detections[j];
    BlobTrack track{};
    track.box[0] = track.target[0] = d.x0;
    track.box[1] = track.target[1] = d.y0;
    track.box[2] = track.target[2] = d.x1;
    track.box[3] = track.target[3] = d.y1;
    track.area = d.area;
    track.id = nextTrackId_++;
    tracks_.push_back(track);
  }
}

void BlobTracker::EaseTracks(float blobSmooth) {
  // A host may send any float: outside [0, 1] the boxes would overshoot and diverge. The
  // argument order makes NaN ease as 0 (frozen) rather than poison the boxes.
  const float k = std::min(1.0f, std::max(0.0f, kFastestEase - kEaseDropPerSmooth * blobSmooth));
  for (BlobTrack& track : tracks_) {
    for (int i = 0; i < 4; ++i) track.box[i] += (track.target[i] - track.box[i]) * k;
    const float goal = track.missed > kMissesBeforeFading ? 0.0f : 1.0f;
    track.alpha += (goal - track.alpha) * kAlphaRate;
    track.age += kAgePerUpdate;
  }
}

void BlobTracker::RemoveFadedTracks() {
  tracks_.erase(std::remove_if(tracks_.begin(), tracks_.end(), Faded), tracks_.end());
}

int BlobTracker::FillUniforms(float boxes[kMaxBlobCount * 4], float infos[kMaxBlobCount * 4]) const {
  std::fill_n(boxes, kMaxBlobCount * 4, 0.0f);
  std::fill_n(infos, kMaxBlobCount * 4, 0.0f);
  const int count = static_cast<int>(std::min(tracks_.size(), static_cast<std::size_t>(kMaxBlobCount)));
  for (int i = 0; i < count; ++i) {
    const BlobTrack& track = tracks_[i];
    std::copy_n(track.box, 4, boxes + i * 4);
    infos[i * 4 + 0] = track.alpha;
    infos[i * 4 + 1] = static_cast<float>(track.id);
    infos[i * 4 + 2] = track.area;
    infos[i * 4 + 3] = track.age;
  }
  return count;
}

}  // namespace kiv
