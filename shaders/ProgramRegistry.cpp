/*
 * Keeps one GL program per context and vertex-plus-fragment text pair, with a reference count, in
 * a mutex-guarded list reached through State(). Acquire returns a matching live entry with its
 * count raised, or nullptr; Add stores a freshly linked program with count 1. Release lowers the
 * count and, at zero, removes the entry under the lock, then deletes the program after unlocking,
 * and only when ffglex::DeletesAllowed() agrees.
 */
#include "shaders/ProgramRegistry.h"

#include <list>
#include <mutex>
#include <utility>

#include "ffgl/OwnContext.h"

// refCount counts the Add plus each successful Acquire, less each Release; key is MakeKey of the
// two texts.
struct ffglex::SharedProgram {
  void* context;
  std::string key;
  GLuint program;
  int refCount;
};

namespace kiv {

namespace {
struct RegistryState {
  std::mutex mutex;
  std::list<ProgramEntry> entries;  // a list: entry addresses stay valid while others go
};
RegistryState& State() {
  static RegistryState state;  // thread-safe one-time creation
  return state;
}
}  // namespace

ProgramRegistry& ProgramRegistry::Instance() {
  static ProgramRegistry registry;
  return registry;
}

void ProgramRegistry::Install() {
  // The comma expression runs InstallProgramShare exactly once; later calls find the static
  // already initialised.
  static const bool installed = (ffglex::InstallProgramShare(&Instance()), true);  // thread-safe once
  (void)installed;
}

std::string ProgramRegistry::MakeKey(const std::string& vertex, const std::string& fragment) {
  // vertex \1 geometry (none) \1 fragment \1
  std::string key;
  // Three separators: texts of 10 and 20 characters give a 33-character key.
  key.reserve(vertex.size() + fragment.size() + 3);
  key.append(vertex).push_back('\x01');
  // The second separator has nothing before it: the empty geometry slot.
  key.push_back('\x01');
  key.append(fragment).push_back('\x01');
  return key;
}

ProgramEntry* ProgramRegistry::Acquire(void* context, const std::string& vertexText,
                                       const std::string& fragmentText) {
  const std::string key = MakeKey(vertexText, fragmentText);
  RegistryState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (ProgramEntry& e : s.entries) {
    // An entry whose name GL no longer reports as a program is passed over but stays in the list.
    if (e.context == context && e.key == key && glIsProgram(e.program)) {
      ++e.refCount;
      return &e;
    }
  }
  return nullptr;
}

ProgramEntry* ProgramRegistry::Add(void* context, const std::string& vertexText,
                                   const std::string& fragmentText, GLuint program) {
  std::string key = MakeKey(vertexText, fragmentText);
  RegistryState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.entries.push_back(ProgramEntry{context, std::move(key), program, 1});
  return &s.entries.back();
}

void ProgramRegistry::Release(ProgramEntry* entry) {
  if (!entry) return;
  RegistryState& s = State();
  GLuint toDelete = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // The guard unlocks on this return; only the last reference goes on to removal.
    if (--entry->refCount > 0) return;
    toDelete = entry->program;
    // Matched by address, so an entry with the same key for another context stays.
    s.entries.remove_if([entry](const ProgramEntry& e) { return &e == entry; });
  }
  // The GL call runs after the mutex is released; when deletes are not allowed, the name is left
  // to GL.
  if (toDelete && ffglex::DeletesAllowed() && glIsProgram(toDelete)) glDeleteProgram(toDelete);
}

GLuint ProgramRegistry::ProgramOf(const ProgramEntry* entry) const { return entry ? entry->program : 0; }

int ProgramRegistry::RefCount(const ProgramEntry* entry) { return entry ? entry->refCount : 0; }

size_t ProgramRegistry::EntryCount(void* context) const {
  RegistryState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  size_t n = 0;
  for (const ProgramEntry& e : s.entries) n += e.context == context;
  return n;
}

}  // namespace kiv
