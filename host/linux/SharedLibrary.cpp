#include "host/SharedLibrary.h"

#include "host/HostError.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace kivhost {

SharedLibrary::SharedLibrary(const std::string& path) {
  // A bare name is searched for by the loader; a path must exist.
  struct stat info {};
  if (path.find('/') != std::string::npos && stat(path.c_str(), &info) != 0)
    throw userError("plugin library " + path + " does not exist");
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* reason = dlerror();
    throw userError("cannot load plugin library " + path + ": " + (reason ? reason : "?"));
  }
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace kivhost
