#include "tests/trace/GLCallCount.h"

#include <dlfcn.h>

#include <cstring>

// Each counted entry point is a trampoline of a few instructions: it counts the call, counts it
// again when its first argument (a uniform's location, for glUniform*) is -1, and jumps on to the
// real function with every register untouched, so one trampoline serves any signature (x86-64).

namespace {
constexpr int kSlots = 4096;  // GLEW resolves every function it knows, a few thousand
}  // namespace

extern "C" {
__attribute__((visibility("hidden"))) long kiv_slot_calls[kSlots];
__attribute__((visibility("hidden"))) long kiv_slot_minus_one[kSlots];
__attribute__((visibility("hidden"))) void* kiv_slot_targets[kSlots];
void kiv_slot_trampolines();
}

asm(R"(
  .text
  .p2align 5
  .globl kiv_slot_trampolines
  .hidden kiv_slot_trampolines
kiv_slot_trampolines:
  .set kiv_slot, 0
  .rept 4096
    .p2align 5
    incq kiv_slot_calls+8*kiv_slot(%rip)
    cmpl $-1, %edi
    jne 1f
    incq kiv_slot_minus_one+8*kiv_slot(%rip)
1:  jmp *kiv_slot_targets+8*kiv_slot(%rip)
    .set kiv_slot, kiv_slot+1
  .endr
)");

// libGL's own exports the plugin calls directly (GL 1.1; everything newer goes through GLEW).
// Defined here, exported by the executable, they come before libGL's for every library.
#define KIV_DIRECT_GL(X) \
  X(glBindTexture)       \
  X(glClear)             \
  X(glClearColor)        \
  X(glDeleteTextures)    \
  X(glGenTextures)       \
  X(glGetError)          \
  X(glGetIntegerv)       \
  X(glIsTexture)         \
  X(glPixelStorei)       \
  X(glTexImage2D)        \
  X(glTexParameteri)     \
  X(glViewport)

#define KIV_DIRECT_TRAMPOLINE(name)                                 \
  asm(".text\n.p2align 4\n.globl " #name "\n.type " #name ",@function\n" #name ":\n" \
      "  incq kiv_direct_calls_" #name "(%rip)\n"                  \
      "  jmp *kiv_direct_target_" #name "(%rip)\n");
#define KIV_DIRECT_STATE(name)                                                   \
  __attribute__((visibility("hidden"))) long kiv_direct_calls_##name = 0;       \
  __attribute__((visibility("hidden"))) void* kiv_direct_target_##name = nullptr;

extern "C" {
KIV_DIRECT_GL(KIV_DIRECT_STATE)
}
KIV_DIRECT_GL(KIV_DIRECT_TRAMPOLINE)

namespace kivtrace {

namespace {

struct Slot {
  const char* name;
};
Slot g_slots[kSlots];
int g_usedSlots = 0;
std::map<std::string, long> g_wrapperCalls;  // calls counted by C++ wrappers

struct Direct {
  const char* name;
  long* calls;
  void** target;
};
#define KIV_DIRECT_ENTRY(name) {#name, &kiv_direct_calls_##name, &kiv_direct_target_##name},
const Direct kDirect[] = {KIV_DIRECT_GL(KIV_DIRECT_ENTRY)};

// The real functions behind the direct trampolines, before anything can call them.
__attribute__((constructor)) void ResolveDirect() {
  for (const Direct& d : kDirect) *d.target = dlsym(RTLD_NEXT, d.name);
}

}  // namespace

void* CountedAddress(const char* name, void* real) {
  if (!real || g_usedSlots == kSlots) return real;
  const int slot = g_usedSlots++;
  g_slots[slot].name = name;
  kiv_slot_targets[slot] = real;
  return reinterpret_cast<char*>(&kiv_slot_trampolines) + 32 * slot;
}

void CountCall(const char* name) { ++g_wrapperCalls[name]; }

GLCallCounts CountGLCalls() {
  GLCallCounts c;
  auto add = [&c](const std::string& name, long calls) {
    if (!calls) return;
    c.byName[name] += calls;
    c.total += calls;
  };
  for (int i = 0; i < g_usedSlots; ++i) {
    add(g_slots[i].name, kiv_slot_calls[i]);
    if (std::strncmp(g_slots[i].name, "glUniform", 9) == 0) c.uniformsToNoLocation += kiv_slot_minus_one[i];
  }
  for (const Direct& d : kDirect) add(d.name, *d.calls);
  for (const auto& [name, calls] : g_wrapperCalls) add(name, calls);
  return c;
}

namespace {
GLCallCounts Combine(const GLCallCounts& a, const GLCallCounts& b, long sign) {
  GLCallCounts c = a;
  c.total += sign * b.total;
  c.uniformsToNoLocation += sign * b.uniformsToNoLocation;
  for (const auto& [name, calls] : b.byName)
    if ((c.byName[name] += sign * calls) == 0) c.byName.erase(name);
  return c;
}
}  // namespace

GLCallCounts operator+(const GLCallCounts& a, const GLCallCounts& b) { return Combine(a, b, 1); }
GLCallCounts operator-(const GLCallCounts& later, const GLCallCounts& earlier) { return Combine(later, earlier, -1); }

}  // namespace kivtrace
