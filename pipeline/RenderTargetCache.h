#pragma once
// Process-wide RGBA8 offscreen targets shared by instances on one GL context, counted by
// reference. No lock: the host renders one instance at a time on its thread.
#include "ffgl/FFGLFBO.h"
#include "pipeline/FailedSize.h"

namespace kiv {

struct CacheEntry;

class CacheRef {
 public:
  CacheRef() = default;
  ~CacheRef() = default;  // the owner releases through ReleaseCached (a GL call) in Clean
  CacheRef(const CacheRef&) = delete;
  CacheRef& operator=(const CacheRef&) = delete;

  bool Empty() const { return entry_ == nullptr; }
  const ffglex::FFGLFBO* Target() const;

 private:
  friend bool AcquireCached(CacheRef&, int, int);
  friend void ReleaseCached(CacheRef&);
  friend struct TestPeer;
  // Entries held for the current context, and this reference's entry's count.
  static int EntryCount();
  int RefCount() const;
  // AcquireCached past its checks: shares or makes the entry.
  static bool PointAt(CacheRef& ref, void* context, int width, int height);

  CacheEntry* entry_ = nullptr;
  FailedSize failed_;  // a size no entry could be made for
};

// Points `ref` at an entry of the current context and this size, making one if needed; false
// when it cannot be made, and at once for that size until ReleaseCached.
bool AcquireCached(CacheRef& ref, int width, int height);
void ReleaseCached(CacheRef& ref);

}  // namespace kiv
