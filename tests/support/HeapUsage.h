#pragma once
// Bytes the process has allocated and not freed, from the allocator that is really in use:
// AddressSanitizer's under the sanitizer build (its quarantine makes RSS useless), else glibc's.
#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KIV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_TEST_ASAN 1
#endif
#endif

#ifdef KIV_TEST_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // not every compiler ships the header
#endif

namespace kivtest {

inline size_t HeapBytesInUse() {
#ifdef KIV_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

}  // namespace kivtest
