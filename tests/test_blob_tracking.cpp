#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "blobs/BlobTracker.h"

namespace {

using kiv::BlobDetection;
using kiv::BlobTrack;
using kiv::BlobTracker;
using kiv::kMaxBlobCount;

constexpr float kSmooth = 0.5f;

// A 0.125-wide square detection centred on (x, y); dyadic values keep centre distances exact.
BlobDetection Square(float x, float y, float area = 0.01f) {
  return {x - 0.0625f, y - 0.0625f, x + 0.0625f, y + 0.0625f, area};
}

struct Expected {
  int32_t id;
  int32_t missed;
};

struct Step {
  int updates;  // how many tracking updates are fed these detections
  std::vector<BlobDetection> detections;
  std::vector<Expected> tracks;  // after the last of them, oldest first
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

std::vector<Expected> SameMissed(int32_t firstId, int32_t lastId, int32_t missed) {
  std::vector<Expected> tracks;
  for (int32_t id = firstId; id <= lastId; ++id) tracks.push_back({id, missed});
  return tracks;
}

std::vector<BlobDetection> Crowd(int count, BlobDetection d) { return std::vector<BlobDetection>(count, d); }

std::string Describe(const std::vector<BlobTrack>& tracks) {
  std::string text;
  for (const BlobTrack& t : tracks)
    text += "(id " + std::to_string(t.id) + ", missed " + std::to_string(t.missed) + ") ";
  return text.empty() ? "none" : text;
}

const BlobDetection kFar = Square(0.875f, 0.875f);

// Alpha from birth: 0.2, 0.36, 0.488, 0.5904 while missed <= 3, then x0.8 per update; it first
// drops below 0.02 on the 19th miss.
const Scenario kScenarios[] = {
    {"fades after three misses and goes once alpha is below 0.02",
     {{1, {Square(0.5f, 0.5f)}, {{1, 0}}}, {18, {}, {{1, 18}}}, {1, {}, {}}}},
    {"a match before removal keeps the id",
     {{1, {Square(0.5f, 0.5f)}, {{1, 0}}}, {18, {}, {{1, 18}}}, {1, {Square(0.5f, 0.5625f)}, {{1, 0}}}}},
    {"a blob back after removal gets a new id",
     {{1, {Square(0.5f, 0.5f)}, {{1, 0}}}, {19, {}, {}}, {1, {Square(0.5f, 0.5f)}, {{2, 0}}}}},
    {"a detection beyond 0.12 spawns instead of matching",
     {{1, {Square(0.25f, 0.5f)}, {{1, 0}}}, {1, {Square(0.375f, 0.5f)}, {{1, 1}, {2, 0}}}}},
    {"the older track takes the shared nearest detection",
     {{1, {Square(0.25f, 0.5f), Square(0.375f, 0.5f)}, {{1, 0}, {2, 0}}},
      {1, {Square(0.34375f, 0.5f)}, {{1, 0}, {2, 1}}}}},
    {"the younger track falls back to its nearest remaining detection",
     {{1, {Square(0.25f, 0.5f), Square(0.375f, 0.5f)}, {{1, 0}, {2, 0}}},
      {1, {Square(0.34375f, 0.5f), Square(0.4375f, 0.5f)}, {{1, 0}, {2, 0}}}}},
    // The tie goes to (0.5625, 0.5); (0.4375, 0.5) spawns track 2. Feeding only the winner then
    // shows which one track 1 took: the other lies 0.125 away, beyond reach.
    {"an equal-distance tie keeps the earlier detection",
     {{1, {Square(0.5f, 0.5f)}, {{1, 0}}},
      {1, {Square(0.5625f, 0.5f), Square(0.4375f, 0.5f)}, {{1, 0}, {2, 0}}},
      {1, {Square(0.5625f, 0.5f)}, {{1, 0}, {2, 1}}}}},
    {"no more than 16 tracks are spawned", {{1, Crowd(20, Square(0.125f, 0.125f)), SameMissed(1, 16, 0)}}},
    {"fading tracks hold their slots until removed",
     {{1, Crowd(16, Square(0.125f, 0.125f)), SameMissed(1, 16, 0)},
      {18, {kFar}, SameMissed(1, 16, 18)},
      {1, {kFar}, {}},
      {1, {kFar}, {{17, 0}}}}},
};

TEST(BlobTracking, Scenarios) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    BlobTracker tracker;
    int update = 0;
    for (const Step& step : scenario.steps) {
      for (int i = 0; i < step.updates; ++i) tracker.Update(step.detections, kSmooth);
      update += step.updates;
      const std::vector<BlobTrack>& tracks = tracker.Tracks();
      bool same = tracks.size() == step.tracks.size();
      for (size_t i = 0; same && i < tracks.size(); ++i)
        same = tracks[i].id == step.tracks[i].id && tracks[i].missed == step.tracks[i].missed;
      EXPECT_TRUE(same) << "after update " << update << ": " << Describe(tracks);
    }
  }
}

TEST(BlobTracking, NewTrackShowsItsDetectionAtAlphaOneFifth) {
  BlobTracker tracker;
  const BlobDetection d{0.1f, 0.2f, 0.3f, 0.45f, 0.0375f};
  tracker.Update({d}, 0.9f);
  float boxes[kMaxBlobCount * 4], infos[kMaxBlobCount * 4];
  ASSERT_EQ(tracker.FillUniforms(boxes, infos), 1);
  EXPECT_EQ(boxes[0], d.x0);
  EXPECT_EQ(boxes[1], d.y0);
  EXPECT_EQ(boxes[2], d.x1);
  EXPECT_EQ(boxes[3], d.y1);
  EXPECT_EQ(infos[0], 0.2f);
  EXPECT_EQ(infos[1], 1.0f);
  EXPECT_EQ(infos[2], d.area);
  EXPECT_EQ(infos[3], 1.0f / 60.0f);
}

// Presence rises while the blob is seen or missed up to three times, and falls from the fourth.
TEST(BlobTracking, PresenceHoldsForThreeMissesThenFades) {
  BlobTracker tracker;
  tracker.Update({Square(0.5f, 0.5f)}, kSmooth);
  float previous = tracker.Tracks()[0].alpha;
  for (int missed = 1; missed <= 4; ++missed) {
    tracker.Update({}, kSmooth);
    const float alpha = tracker.Tracks()[0].alpha;
    if (missed <= 3)
      EXPECT_GT(alpha, previous) << "miss " << missed;
    else
      EXPECT_LT(alpha, previous) << "miss " << missed;
    previous = alpha;
  }
}

// One update toward a detection moved by 0.0625: the box covers the fraction 0.7 - 0.62 * smooth,
// kept in [0, 1] for the values a host may send outside the range (beyond it boxes overshoot or
// run away from their blobs and diverge within a few hundred frames).
TEST(BlobTracking, BlobSmoothSetsHowFarBoxesEase) {
  struct Case {
    float smooth, fraction;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case c : {Case{0.0f, 0.7f}, Case{0.5f, 0.39f}, Case{1.0f, 0.08f}, Case{1.2f, 0.0f},
                       Case{40.0f, 0.0f}, Case{-0.5f, 1.0f}, Case{-3e38f, 1.0f}, Case{nan, 0.0f}}) {
    SCOPED_TRACE(::testing::Message() << "Blob_Smooth " << c.smooth);
    BlobTracker tracker;
    tracker.Update({Square(0.5f, 0.5f)}, c.smooth);
    tracker.Update({Square(0.5625f, 0.5f)}, c.smooth);
    const BlobTrack& track = tracker.Tracks()[0];
    ASSERT_EQ(track.id, 1);
    EXPECT_NEAR(track.box[0], 0.4375f + 0.0625f * c.fraction, 1e-6f);
    EXPECT_NEAR(track.box[3], 0.5625f, 1e-6f);  // unchanged component stays put
  }
}

TEST(BlobTracking, UniformsAreZeroPastTheLastTrack) {
  BlobTracker tracker;
  float boxes[kMaxBlobCount * 4], infos[kMaxBlobCount * 4];
  std::fill_n(boxes, kMaxBlobCount * 4, 7.0f);
  std::fill_n(infos, kMaxBlobCount * 4, 7.0f);
  EXPECT_EQ(tracker.FillUniforms(boxes, infos), 0);
  for (int i = 0; i < kMaxBlobCount * 4; ++i) {
    EXPECT_EQ(boxes[i], 0.0f) << "boxes[" << i << "]";
    EXPECT_EQ(infos[i], 0.0f) << "infos[" << i << "]";
  }

  tracker.Update({Square(0.25f, 0.25f), Square(0.75f, 0.75f, 0.02f)}, kSmooth);
  std::fill_n(boxes, kMaxBlobCount * 4, 7.0f);
  std::fill_n(infos, kMaxBlobCount * 4, 7.0f);
  ASSERT_EQ(tracker.FillUniforms(boxes, infos), 2);
  EXPECT_EQ(boxes[4], 0.6875f);  // second track, oldest first
  EXPECT_EQ(infos[5], 2.0f);
  EXPECT_EQ(infos[6], 0.02f);
  for (int i = 8; i < kMaxBlobCount * 4; ++i) {
    EXPECT_EQ(boxes[i], 0.0f) << "boxes[" << i << "]";
    EXPECT_EQ(infos[i], 0.0f) << "infos[" << i << "]";
  }
}

}  // namespace
