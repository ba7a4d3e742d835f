// Linked into kivhost in sanitizer builds only. Mesa's EGL unloads the GL driver when the display
// is terminated, and the driver's 2 x 56 bytes still allocated then show as leaks from a module
// LeakSanitizer can no longer name (so no suppression can match). Keeping *_dri.so loaded keeps
// those allocations reachable and named.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle) {
  static auto real = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
  link_map* map = nullptr;
  if (handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name &&
      std::strstr(map->l_name, "_dri.so"))
    return 0;
  return real(handle);
}
