#pragma once
// Measurement points of the frame pipeline: the per-instance performance log and the
// process-wide pass-time buckets. Both are opt-in diagnostics; while they are not built into
// this library the points cost nothing and change no GL state.

namespace kiv {

enum PassBucket { kStab = 0, kFields, kHist, kPre, kState, kMain, kBlit, kDebris };

class PerfLog {
 public:
  void BeginPerfFrame() {}
  void EndPerfFrame(int /*width*/, int /*height*/, float /*scale*/) {}
  void Release() {}
};

inline void BeginPassBucket(PassBucket) {}
inline void CollectPassTimes() {}

}  // namespace kiv
