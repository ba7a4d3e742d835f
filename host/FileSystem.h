#pragma once

// The file-system calls the host makes, behind small functions so each platform has one place
// for them. Paths are UTF-8 / native narrow strings.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kivhost {

// What makes two names the same file: device and inode, or on Windows volume serial number and
// file index (hard links and symlinks included).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// nullopt when nothing exists at the path (symlinks are followed).
std::optional<FileIdentity> fileIdentity(const std::string& path);
bool isRegularFile(const std::string& path);
bool isFolder(const std::string& path);
// "" for a regular file (links followed), else what it is instead: "does not exist",
// "is not a regular file (a folder)", "... (a FIFO)", "... (a device)".
std::string unlessRegularFile(const std::string& path);
// Throws the user error "<role> <path> <unlessRegularFile>" unless the path is a regular file.
void requireRegularFile(const std::string& role, const std::string& path);
// The longest file name, in bytes, the folder's file system takes.
size_t nameLimit(const std::string& folder);
// The folder part of a path: "." for a bare name, "/" for a file in the root.
std::string parentFolder(const std::string& path);
// ".mp4" for "Clip.MP4", "" when the file name has no dot.
std::string lowerExtension(const std::string& path);
// Where the last folder separator is ('/', on Windows '\\' too), npos when there is none.
size_t lastSeparator(const std::string& path);
bool canCreateFilesIn(const std::string& folder);
// The names in a folder (no "." or ".."); empty when it cannot be read.
std::vector<std::string> folderEntries(const std::string& folder);

// A new empty file in target's folder named ".<name>.kivhost-XXXXXX<extension>", with the mode
// the target has (or a new file would get). Throws a user error when it cannot be made.
std::string createTempBeside(const std::string& target);
// That name with `unique` for XXXXXX; suffixLength is the extension's length. A long name is cut
// (at a character boundary) so the temporary name stays within `limit` bytes (nameLimit).
struct TempName {
  std::string path;
  size_t suffixLength = 0;
};
TempName tempNameBeside(const std::string& target, const std::string& unique, size_t limit);
// Atomically puts `from` in place of `to`; "" on success, else the system's reason.
std::string replaceFile(const std::string& from, const std::string& to);
void removeFile(const std::string& path);
// removeFile for a signal handler (or the console handler's thread on Windows): no allocation.
void removeFileAtOnce(const char* path);

// The file a path names once its symbolic links are followed (the path itself when it is no
// link; a dangling link gives the name it points at). Throws a user error on a link loop.
std::string followLinks(const std::string& path);
// A relative path made absolute against the current folder (not resolved any further).
std::string absolutePath(const std::string& path);
// The first `bytes` bytes of a file (fewer when it is shorter or cannot be read).
std::string fileStart(const std::string& path, size_t bytes);

// Opens a file for writing in binary mode; nullptr (errno set) when it cannot.
FILE* openForWriting(const std::string& path);
// Puts what was written to an open file on the storage device: "" on success, else the reason.
std::string syncToStorage(FILE* file);
// The same for a closed file, and for a folder's entries after a rename.
std::string syncFile(const std::string& path);
std::string syncFolder(const std::string& folder);
// strerror's text with a small first letter, to follow "cannot write x: ".
std::string errorText(int error);

// Sets or (value nullptr) removes a variable in this process's environment before a plugin
// that reads it is loaded.
void setEnvironmentVariable(const char* name, const char* value);

}  // namespace kivhost
