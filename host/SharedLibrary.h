#pragma once

// A shared library loaded by path for the life of the object (dlopen on Linux, LoadLibrary on
// Windows; host/linux/ and host/windows/ hold the two implementations).

#include <string>

namespace kivhost {

class SharedLibrary {
 public:
  // A bare name is the file in the current folder, never a search of the system's library
  // path. Throws a user error (exit 2) when the system cannot load it.
  explicit SharedLibrary(const std::string& path);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The exported symbol, or nullptr.
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace kivhost
