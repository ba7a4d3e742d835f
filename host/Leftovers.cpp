/*
 * Keeps the temporary file paths and child process ids that an interrupt handler may have to clean
 * up, in structures it can walk while the main thread works. noteTempFile and forgetTempFile arm
 * and disarm reusable path slots, and noteChild and forgetChild claim and clear up to eight pid
 * slots. removeLeftovers ends each noted child through the given callback, then removes each armed
 * file.
 */
#include "host/Leftovers.h"

#include "host/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kivhost {

// Slots are never freed, only reused, so a handler walking the list never reads freed memory.
struct TempFileNote {
  // The handler reads only this flag to decide whether the path is live.
  std::atomic<bool> armed{false};
  bool inUse = false;  // main thread only
  size_t capacity = 0;
  char* path = nullptr;
  TempFileNote* next = nullptr;
};

namespace {

constexpr size_t kMinimumCapacity = 256;
constexpr int kMostChildren = 8;  // a decoder, an encoder and probes: a few at once

std::atomic<TempFileNote*> g_notes{nullptr};
std::atomic<int> g_children[kMostChildren];

// A free slot large enough is reused first. Otherwise a new slot is filled in completely before it
// is published at the head, so a walker never sees a half-built slot.
TempFileNote* freeSlotFor(size_t bytes) {
  for (TempFileNote* note = g_notes.load(); note; note = note->next)
    if (!note->inUse && note->capacity >= bytes) return note;
  auto* note = new TempFileNote;
  note->capacity = std::max(bytes, kMinimumCapacity);
  note->path = new char[note->capacity];
  note->next = g_notes.load();
  g_notes.store(note);
  return note;
}

}  // namespace

TempFileNote* noteTempFile(const std::string& path) {
  TempFileNote* note = freeSlotFor(path.size() + 1);
  std::memcpy(note->path, path.c_str(), path.size() + 1);
  note->inUse = true;
  // The slot is armed only after the path is copied, so a handler never removes a half-written
  // path.
  note->armed.store(true);
  return note;
}

void forgetTempFile(TempFileNote* note) {
  if (!note) return;
  // The slot is disarmed before it is marked free, so it can be reused without the handler acting
  // on it.
  note->armed.store(false);
  note->inUse = false;
}

void noteChild(int pid) {
  for (std::atomic<int>& slot : g_children) {
    int empty = 0;
    // Claims the first empty slot atomically. When all eight slots are taken, the pid is not
    // noted.
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

void forgetChild(int pid) {
  for (std::atomic<int>& slot : g_children) {
    int expected = pid;
    slot.compare_exchange_strong(expected, 0);
  }
}

void removeLeftovers(void (*endChild)(int pid)) {
  if (endChild)
    for (std::atomic<int>& slot : g_children)
      if (const int pid = slot.load()) endChild(pid);
  for (TempFileNote* note = g_notes.load(); note; note = note->next)
    if (note->armed.load()) removeFileAtOnce(note->path);
}

}  // namespace kivhost
