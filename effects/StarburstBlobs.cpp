#include "effects/StarburstBlobs.h"

#include <cmath>

#include "shaders/GlslSnippets.h"

namespace kiv {

namespace {
float Fract(float x) { return x - std::floor(x); }
}  // namespace

float Hash11(float p) {
  p = Fract(p * kHashScale);
  p *= p + kHashOffset;
  p *= p + p;
  return Fract(p);
}

void StarburstBlobDiscs(const float boxes[kMaxBlobCount * 4], const float infos[kMaxBlobCount * 4],
                        float radius, float discs[kMaxBlobCount * 4]) {
  for (int i = 0; i < kMaxBlobCount; ++i) {
    const float* box = boxes + 4 * i;
    float* disc = discs + 4 * i;
    disc[0] = (box[0] + box[2]) * 0.5f;
    disc[1] = (box[1] + box[3]) * 0.5f;
    // A blob keeps its size for as long as its id lives.
    disc[2] = radius * (0.8f + 0.4f * Hash11(infos[4 * i + 1]));
    disc[3] = 0.f;
  }
}

}  // namespace kiv
