#include "PlatformGL.h"

#include <windows.h>

#include <cstdint>

namespace kivhost::gl {

#define KIVHOST_DEFINE_GL(type, name) type name = nullptr;
KIVHOST_GL_FUNCTIONS(KIVHOST_DEFINE_GL)
#undef KIVHOST_DEFINE_GL

namespace {

void* resolve(const char* name) {
  // wglGetProcAddress knows only what opengl32.dll does not export itself, and some drivers
  // answer 1, 2, 3 or -1 instead of null for a name they lack.
  PROC proc = wglGetProcAddress(name);
  const intptr_t value = reinterpret_cast<intptr_t>(proc);
  if (value >= -1 && value <= 3) proc = GetProcAddress(GetModuleHandleW(L"opengl32.dll"), name);
  return reinterpret_cast<void*>(proc);
}

}  // namespace

const char* loadEntryPoints() {
#define KIVHOST_LOAD_GL(type, name)              \
  name = reinterpret_cast<type>(resolve(#name)); \
  if (!name) return #name;
  KIVHOST_GL_FUNCTIONS(KIVHOST_LOAD_GL)
#undef KIVHOST_LOAD_GL
  return nullptr;
}

}  // namespace kivhost::gl
