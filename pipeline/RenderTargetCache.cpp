/*
 * Keeps one process-wide list of RGBA8 targets keyed by GL context and size, each counted by the
 * references pointing at it. AcquireCached keeps an entry that still matches, and otherwise passes
 * through the failed-size guard to PointAt, which drops the old entry and then shares a match or
 * creates one. ReleaseCached drops a reference and frees the target and its entry once the count
 * reaches zero.
 */
#include "pipeline/RenderTargetCache.h"

#include <list>

#include "platform/Platform.h"

namespace kiv {

struct CacheEntry {
  void* context = nullptr;
  int width = 0;
  int height = 0;
  GLenum format = GL_RGBA8;
  int refCount = 0;
  ffglex::FFGLFBO fbo;
};

namespace {
std::list<CacheEntry>& Entries() {
  // A std::list keeps each entry's address fixed while others are added or removed, so CacheRef
  // can hold a raw pointer to it.
  static std::list<CacheEntry> entries;  // one-time creation is thread-safe
  return entries;
}

bool Matches(const CacheEntry& e, void* context, int width, int height) {
  return e.context == context && e.width == width && e.height == height && e.format == GL_RGBA8 &&
         e.fbo.Exists();
}
}  // namespace

const ffglex::FFGLFBO* CacheRef::Target() const { return entry_ ? &entry_->fbo : nullptr; }

bool AcquireCached(CacheRef& ref, int width, int height) {
  void* context = platform::CurrentGLContext();
  if (ref.entry_ && Matches(*ref.entry_, context, width, height)) return true;
  return ref.failed_.Try({width, height}, [&] { return CacheRef::PointAt(ref, context, width, height); });
}

bool CacheRef::PointAt(CacheRef& ref, void* context, int width, int height) {
  // Drops the old entry first, so a reference moving to a new size is counted only once.
  ReleaseCached(ref);
  std::list<CacheEntry>& entries = Entries();
  for (CacheEntry& e : entries) {
    if (Matches(e, context, width, height)) {
      ++e.refCount;
      ref.entry_ = &e;
      return true;
    }
  }
  entries.emplace_back();
  CacheEntry& fresh = entries.back();
  if (!fresh.fbo.Create(width, height, GL_RGBA8)) {
    // A failed creation leaves no entry behind, so neither Matches nor EntryCount ever sees it.
    entries.pop_back();
    return false;
  }
  fresh.context = context;
  fresh.width = width;
  fresh.height = height;
  fresh.refCount = 1;
  ref.entry_ = &fresh;
  return true;
}

void ReleaseCached(CacheRef& ref) {
  ref.failed_.Forget();
  CacheEntry* entry = ref.entry_;
  if (!entry) return;
  ref.entry_ = nullptr;
  if (--entry->refCount >= 1) return;
  entry->fbo.Release();
  Entries().remove_if([entry](const CacheEntry& e) { return &e == entry; });
}

int CacheRef::EntryCount() {
  void* context = platform::CurrentGLContext();
  int n = 0;
  for (const CacheEntry& e : Entries()) n += e.context == context;
  return n;
}

int CacheRef::RefCount() const { return entry_ ? entry_->refCount : 0; }

}  // namespace kiv
