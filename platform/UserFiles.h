#pragma once
// The OS side of the per-user settings folders and the files in them: the documents folder,
// the path form the file functions take, and the two file operations the diagnostics need.
#include <cstddef>
#include <ctime>
#include <string>

namespace platform {

#ifdef _WIN32
using NativePath = std::wstring;  // UTF-16 for the wide-path file functions
constexpr char kPathSeparator = '\\';
#else
using NativePath = std::string;  // file names are bytes; no conversion
constexpr char kPathSeparator = '/';
#endif

// The user's documents folder as UTF-8 without a trailing separator, or empty when the system
// cannot say. Asks the system on every call; callers cache it.
std::string DocumentsFolder();

// A narrow path (UTF-8, else the system ANSI code page) in the form the file functions take.
NativePath ToWidePath(const std::string& path);

// True when something exists at `path`.
bool FileExists(const std::string& path);

// Appends `length` bytes of whole lines to `path` (no text translation), creating it; true when
// all of them were written. Only a regular file is written, and a FIFO or device never makes
// it wait. A write that comes up short (a full disk, the process's file-size limit) is cut
// back to where it began, so the file keeps whole lines only, and the file-size limit never
// ends the process.
bool AppendWholeLines(const std::string& path, const char* text, size_t length);

// The current calendar time in the local time zone; false when the system cannot convert it.
bool LocalCalendarTime(std::tm& out);

}  // namespace platform
