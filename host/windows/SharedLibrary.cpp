#include "host/SharedLibrary.h"

#include "host/HostError.h"

#include <windows.h>

#include <string>

namespace kivhost {

namespace {

std::wstring widePath(const std::string& utf8) {
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
  if (length <= 0) throw userError("plugin path " + utf8 + " is not valid UTF-8");
  std::wstring wide(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
  return wide;
}

std::string systemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD size = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = size && text ? std::string(text, size) : "Windows error " + std::to_string(code);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();  // one line
  return message;
}

}  // namespace

SharedLibrary::SharedLibrary(const std::string& path) {
  const std::wstring wide = widePath(path);
  const bool isPath = path.find_first_of("/\\:") != std::string::npos;
  if (isPath && GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES)
    throw userError("plugin library " + path + " does not exist");
  // A failed load must come back as an error, not as a dialog box; the plugin's own
  // dependencies are searched for beside it.
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  handle_ = LoadLibraryExW(wide.c_str(), nullptr, isPath ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  const DWORD error = GetLastError();
  SetThreadErrorMode(previousMode, nullptr);
  if (!handle_) throw userError("cannot load plugin library " + path + ": " + systemMessage(error));
}

SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace kivhost
