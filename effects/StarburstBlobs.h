#pragma once
// The per-blob values of the starburst that stay the same over a frame, made once per frame on
// the CPU instead of once per pixel: each blob's burst disc.
#include "blobs/BlobTypes.h"

namespace kiv {

// The library's GLSL hash11, step by step in the same float operations, so it gives the GL's
// floats (none of its steps is a multiply-add a compiler could fuse).
float Hash11(float p);

// Burst disc of each blob as the main program reads it: centre of the box in uv (x, y), radius
// in P (z), w unused. Every entry is filled, so entries past the count hold what the program ignores.
void StarburstBlobDiscs(const float boxes[kMaxBlobCount * 4], const float infos[kMaxBlobCount * 4],
                        float radius, float discs[kMaxBlobCount * 4]);

}  // namespace kiv
