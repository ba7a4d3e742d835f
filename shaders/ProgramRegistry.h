#pragma once
// Process-wide list of linked programs shared by every instance on one GL context.
// Equal vertex + fragment texts on one context map to one GL program with a reference count.
#include <string>

#include "ffgl/GL.h"

namespace kiv {

struct ProgramEntry;

class ProgramRegistry {
 public:
  static ProgramRegistry& Instance();

  static std::string MakeKey(const std::string& vertex, const std::string& fragment);

  // First entry of this context and key whose program GL still accepts; its count + 1.
  ProgramEntry* Acquire(void* context, const std::string& key);
  // Appends a freshly linked program with count 1.
  ProgramEntry* Add(void* context, const std::string& key, GLuint program);
  // Count - 1; the last reference removes the entry and deletes the program if GL still has it.
  void Release(ProgramEntry* entry);

  static GLuint ProgramOf(const ProgramEntry* entry);
  // For diagnostics and tests: entries held for a context, and the count of one.
  size_t EntryCount(void* context) const;
  static int RefCount(const ProgramEntry* entry);
};

}  // namespace kiv
