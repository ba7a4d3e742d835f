#include "host/FileSystem.h"

#include "host/HostError.h"
#include "WindowsText.h"

#include <windows.h>

#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>

namespace kivhost {

namespace {

DWORD attributes(const std::string& path) {
  return GetFileAttributesW(widen(path, "path").c_str());
}

// A new file that did not exist before; INVALID_HANDLE_VALUE (last error set) otherwise.
HANDLE createNew(const std::string& path, DWORD flags) {
  return CreateFileW(widen(path, "path").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, flags, nullptr);
}

// Six characters that differ between calls and between processes.
std::string uniquePart() {
  static unsigned counter = 0;
  const unsigned value = (GetCurrentProcessId() * 2654435761u) ^ (GetTickCount() << 8) ^ ++counter * 40503u;
  char text[8];
  std::snprintf(text, sizeof text, "%06x", value & 0xFFFFFFu);
  return text;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  // Backup semantics lets a folder be opened too; no access rights are needed for the query.
  const HANDLE file = CreateFileW(widen(path, "path").c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!known) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (uint64_t(info.nFileIndexHigh) << 32) | uint64_t(info.nFileIndexLow)};
}

bool isRegularFile(const std::string& path) {
  const DWORD found = attributes(path);
  return found != INVALID_FILE_ATTRIBUTES && !(found & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFolder(const std::string& path) {
  const DWORD found = attributes(path);
  return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY);
}

std::string unlessRegularFile(const std::string& path) {
  const DWORD found = attributes(path);
  if (found == INVALID_FILE_ATTRIBUTES) return "does not exist";
  if (found & FILE_ATTRIBUTE_DIRECTORY) return "is not a regular file (a folder)";
  return {};
}

// NTFS, FAT32 (long names) and exFAT take 255 UTF-16 units; UTF-8 bytes are at least as many.
size_t nameLimit(const std::string&) { return 255; }

bool canCreateFilesIn(const std::string& folder) {
  // Windows has no cheap "may I write here" query that honours ACLs: make and drop a file.
  if (!isFolder(folder)) return false;
  const HANDLE probe = createNew(folder + "\\.kivhost-probe-" + uniquePart(),
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileW(widen(folder + "\\*", "folder").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = narrow(entry.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

std::string createTempBeside(const std::string& target) {
  // CREATE_NEW fails on a name that exists, so a clash is retried, never reused.
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
    const std::string path = tempNameBeside(target, uniquePart(), nameLimit(parentFolder(target))).path;
    const HANDLE file = createNew(path, FILE_ATTRIBUTE_NORMAL);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return path;
    }
    error = GetLastError();
  }
  throw userError("cannot create a file beside " + target + ": " + systemMessage(error));
}

std::string replaceFile(const std::string& from, const std::string& to) {
  if (MoveFileExW(widen(from, "path").c_str(), widen(to, "path").c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  return systemMessage(GetLastError());
}

void removeFile(const std::string& path) { DeleteFileW(widen(path, "path").c_str()); }

// The console handler runs on a thread of its own, where allocating is allowed.
void removeFileAtOnce(const char* path) { removeFile(path); }

// Links on Windows need privileges to make and are rare: a link is replaced like a file.
std::string followLinks(const std::string& path) { return path; }

std::string absolutePath(const std::string& path) {
  const std::wstring wide = widen(path, "path");
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return path;
  full.resize(written);
  return narrow(full);
}

std::string fileStart(const std::string& path, size_t bytes) {
  FILE* file = _wfopen(widen(path, "path").c_str(), L"rb");
  if (!file) return {};
  std::string start(bytes, '\0');
  start.resize(std::fread(start.data(), 1, bytes, file));
  std::fclose(file);
  return start;
}

FILE* openForWriting(const std::string& path) { return _wfopen(widen(path, "path").c_str(), L"wb"); }

std::string syncToStorage(FILE* file) { return _commit(_fileno(file)) == 0 ? std::string() : errorText(errno); }

std::string syncFile(const std::string& path) {
  const HANDLE file = CreateFileW(widen(path, "path").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return systemMessage(GetLastError());
  const bool flushed = FlushFileBuffers(file) != 0;
  const DWORD error = GetLastError();
  CloseHandle(file);
  return flushed ? std::string() : systemMessage(error);
}

// MOVEFILE_WRITE_THROUGH has put the rename on the device already.
std::string syncFolder(const std::string&) { return {}; }

void setEnvironmentVariable(const char* name, const char* value) {
  // Through the C runtime the plugin shares, so its getenv sees the change; "" removes.
  _putenv_s(name, value ? value : "");
}

}  // namespace kivhost
