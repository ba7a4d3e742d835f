#pragma once
// Opt-in GPU time of each stage of Render, averaged over 30 frames and printed to standard
// error. On for the whole process when "FX_PASS_TIMES" (any value) was set at library load.
#include <cstdio>
#include <list>
#include <vector>

#include "ffgl/GL.h"

namespace kiv {

enum PassBucket { kStab = 0, kFields, kHist, kPre, kState, kMain, kBlit, kDebris };
constexpr int kPassBuckets = 8;

class PassTimes {
 public:
  PassTimes(bool enabled, std::FILE* out) : enabled_(enabled), out_(out) {}

  bool Enabled() const { return enabled_; }
  // Ends the open bucket and starts timing bucket k; GL context current.
  void BeginBucket(PassBucket k);
  // Ends the open bucket and adds every bucket of this frame to the sums (waits for the GPU);
  // every 30th collection prints the averages and starts the sums again. `user` (the
  // rendering instance) is counted among the users of the current context's queries.
  void Collect(const void* user);
  // `user` is torn down. A context whose last user it was loses its queries, so a context
  // made later under the same handle starts with fresh ones.
  void Release(const void* user);

 private:
  // Query objects belong to the context that made them, so each context has its own.
  struct ContextQueries {
    void* context = nullptr;
    GLuint queries[kPassBuckets] = {};
    bool issued[kPassBuckets] = {};
    int current = -1;  // bucket whose query is open
    std::vector<const void*> users;
  };
  ContextQueries& ForCurrentContext();

  const bool enabled_;
  std::FILE* const out_;
  std::list<ContextQueries> contexts_;
  double sums_[kPassBuckets] = {};  // ms, all contexts and instances together
  int frames_ = 0;                  // collections since the last print
};

// The process-wide pass times, decided when the library was loaded.
PassTimes& ProcessPassTimes();

// Render's measurement points; nothing happens unless the pass times are on.
void BeginPassBucket(PassBucket k);
void CollectPassTimes(const void* user);
void ReleasePassTimes(const void* user);

}  // namespace kiv
