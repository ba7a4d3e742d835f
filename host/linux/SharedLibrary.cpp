#include "host/SharedLibrary.h"

#include "host/HostError.h"

#include <dlfcn.h>

namespace kivhost {

SharedLibrary::SharedLibrary(const std::string& path) {
  // dlopen would search the system's library path for a name without a slash.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* reason = dlerror();
    throw userError("cannot load plugin library " + path + ": " + (reason ? reason : "?"));
  }
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace kivhost
