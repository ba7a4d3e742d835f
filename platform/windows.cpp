#include "platform/Platform.h"

#include <windows.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

#include "platform/UserFiles.h"

namespace platform {

void* CurrentGLContext() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

void DebugOutput(const char* text) { OutputDebugStringA(text); }

int64_t WallClockNanoseconds() {
  // FILETIME counts 100 ns ticks from 1601; moved to the Unix epoch like the other systems.
  constexpr int64_t kTicksFrom1601To1970 = 116444736000000000;
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const int64_t ticks = (int64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return (ticks - kTicksFrom1601To1970) * 100;
}

double MonotonicSeconds() {
  static const double secondsPerCount = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);  // fixed at boot; never fails since Windows XP
    return 1.0 / double(frequency.QuadPart);
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return double(count.QuadPart) * secondsPerCount;
}

std::string DocumentsFolder() {
  // Loaded at run time and never released: the shell library stays for the process.
  HMODULE shell = LoadLibraryA("shell32.dll");
  if (!shell) return "";
  using FolderQuery = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  const auto query =
      reinterpret_cast<FolderQuery>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
  if (!query) return "";
  const int kPersonal = 5;       // CSIDL_PERSONAL: the documents folder
  const DWORD kCurrentPath = 0;  // SHGFP_TYPE_CURRENT
  wchar_t buffer[260] = {};
  if (query(nullptr, kPersonal, nullptr, kCurrentPath, buffer) != 0) return "";
  const int length = WideCharToMultiByte(CP_UTF8, 0, buffer, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return "";
  std::string text(size_t(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer, -1, &text[0], length, nullptr, nullptr);
  text.resize(size_t(length) - 1);
  return text;
}

NativePath ToWidePath(const std::string& path) {
  if (path.empty()) return NativePath();
  const int bytes = int(path.size());
  // UTF-8 (the documents folder) first; text that is not valid UTF-8 came from the
  // environment in the ANSI code page.
  UINT codePage = CP_UTF8;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int count = MultiByteToWideChar(codePage, flags, path.data(), bytes, nullptr, 0);
  if (count <= 0) {
    codePage = CP_ACP;
    flags = 0;
    count = MultiByteToWideChar(codePage, flags, path.data(), bytes, nullptr, 0);
  }
  if (count <= 0) return NativePath();
  NativePath wide(size_t(count), L'\0');
  MultiByteToWideChar(codePage, flags, path.data(), bytes, &wide[0], count);
  return wide;
}

bool FileExists(const std::string& path) {
  struct _stat64 info;
  return _wstat64(ToWidePath(path).c_str(), &info) == 0;
}

bool AppendWholeLines(const std::string& path, const char* text, size_t length) {
  const HANDLE file = CreateFileW(ToWidePath(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool whole = false;
  LARGE_INTEGER start = {};
  // A disk file only: a pipe or a device could block the render thread or swallow the line.
  if (GetFileType(file) == FILE_TYPE_DISK && length <= MAXDWORD &&
      SetFilePointerEx(file, LARGE_INTEGER{}, &start, FILE_END)) {
    DWORD written = 0;
    whole = WriteFile(file, text, DWORD(length), &written, nullptr) && written == length;
    // A short write (a full disk) is cut back, so the next line is not glued onto half of this one.
    if (!whole && written > 0 && SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  }
  CloseHandle(file);
  return whole;
}

bool LocalCalendarTime(std::tm& out) {
  const std::time_t now = std::time(nullptr);
  return localtime_s(&out, &now) == 0;
}

}  // namespace platform
