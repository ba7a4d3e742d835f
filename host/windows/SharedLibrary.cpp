#include "host/SharedLibrary.h"

#include "host/HostError.h"
#include "WindowsText.h"

#include <windows.h>

#include <string>

namespace kivhost {

SharedLibrary::SharedLibrary(const std::string& path) {
  // Only a full path keeps LoadLibrary from searching the exe's folder, the system folders and
  // PATH for a bare name.
  const std::wstring wide = widen(path, "plugin path");
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  if (length == 0 || GetFullPathNameW(wide.c_str(), length, full.data(), nullptr) == 0)
    throw userError("cannot load plugin library " + path + ": " + systemMessage(GetLastError()));
  full.resize(wcslen(full.c_str()));
  // A failed load must come back as an error, not as a dialog box; the plugin's own
  // dependencies are searched for beside it.
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  handle_ = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD error = GetLastError();
  SetThreadErrorMode(previousMode, nullptr);
  if (!handle_) throw userError("cannot load plugin library " + path + ": " + systemMessage(error));
}

SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace kivhost
