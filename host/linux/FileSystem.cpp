/*
 * Linux versions of the host's file helpers, built on stat, access, pathconf, readdir, rename and
 * fsync. Most report failure as a value: nullopt, false, an empty vector or an error text. For
 * unlessRegularFile, replaceFile and the sync functions, an empty string means success.
 * createTempBeside and followLinks throw user errors instead. createTempBeside makes a uniquely
 * named file in the target's folder and gives it the target's mode, or the umask default, so a
 * file renamed over the target keeps the same permissions.
 */
#include "host/FileSystem.h"

#include "host/HostError.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kivhost {

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{uint64_t(info.st_dev), uint64_t(info.st_ino)};
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string unlessRegularFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "does not exist";
  if (S_ISREG(info.st_mode)) return {};
  const char* kind = S_ISDIR(info.st_mode)                            ? "a folder"
                     : S_ISFIFO(info.st_mode)                         ? "a FIFO"
                     : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                     : S_ISSOCK(info.st_mode)                         ? "a socket"
                                                                      : "not a file";
  return std::string("is not a regular file (") + kind + ")";
}

size_t nameLimit(const std::string& folder) {
  constexpr long kUsual = 255;  // NAME_MAX of every common Linux file system
  const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf returns -1 when the folder has no limit or cannot be queried, and 255 is used then.
  return size_t(limit > 0 ? limit : kUsual);
}

// Making an entry needs write and search permission on the folder; access checks both for the real
// user and group IDs.
bool canCreateFilesIn(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::string createTempBeside(const std::string& target) {
  const TempName name = tempNameBeside(target, "XXXXXX", nameLimit(parentFolder(target)));
  std::vector<char> buffer(name.path.begin(), name.path.end());
  buffer.push_back('\0');
  // mkstemps replaces the six X characters that sit before the last suffixLength characters,
  // writing the final name into buffer, so the name keeps its suffix.
  const int fd = mkstemps(buffer.data(), int(name.suffixLength));
  if (fd < 0) throw userError("cannot create a file beside " + target + ": " + std::strerror(errno));

  struct stat existing {};
  mode_t mode = 0;
  if (stat(target.c_str(), &existing) == 0) {
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    mode = existing.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is set to 0 and put back at once. 0666 less
    // the mask is the mode a new file would get: 0644 under a mask of 022.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  close(fd);
  return buffer.data();
}

std::string replaceFile(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? std::string() : std::strerror(errno);
}

void removeFile(const std::string& path) { unlink(path.c_str()); }

void removeFileAtOnce(const char* path) { unlink(path); }

std::string followLinks(const std::string& path) {
  constexpr int kMostLinks = 40;  // as the kernel's own ELOOP limit
  std::string current = path;
  for (int hop = 0; hop < kMostLinks; ++hop) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    // The st_size of a link is the length of its target. When it is 0, as some file systems
    // report, PATH_MAX is used instead, and the one extra byte shows whether the target was cut
    // short.
    std::vector<char> text(size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
    const ssize_t length = readlink(current.c_str(), text.data(), text.size());
    // A length that fills the whole buffer may be a cut-short target, so the current path is
    // returned as it stands.
    if (length < 0 || size_t(length) >= text.size()) return current;
    const std::string link(text.data(), size_t(length));
    // A relative target is resolved against the link's own folder, not the current folder.
    current = link.front() == '/' ? link : parentFolder(current) + "/" + link;
  }
  throw userError("output " + path + ": too many levels of symbolic links");
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::vector<char> folder(PATH_MAX);
  // When the current folder cannot be read, the relative path is returned unchanged.
  if (!getcwd(folder.data(), folder.size())) return path;
  return std::string(folder.data()) + "/" + path;
}

std::string fileStart(const std::string& path, size_t bytes) {
  // O_NONBLOCK stops a FIFO or device from blocking the open or the read. The single read may
  // return fewer than `bytes`.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string start(bytes, '\0');
  const ssize_t got = read(fd, start.data(), bytes);
  close(fd);
  start.resize(got > 0 ? size_t(got) : 0);
  return start;
}

// The "e" in the mode is glibc's close-on-exec flag, like O_CLOEXEC in the opens here, so spawned
// children do not inherit the file.
FILE* openForWriting(const std::string& path) { return std::fopen(path.c_str(), "wbe"); }

namespace {

std::string syncDescriptor(int fd) {
  // A tmpfs or pipe that cannot sync has nothing to put on a device: that is no failure.
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return errorText(errno);
  return {};
}

std::string syncPath(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errorText(errno);
  const std::string reason = syncDescriptor(fd);
  close(fd);
  return reason;
}

}  // namespace

std::string syncToStorage(FILE* file) { return syncDescriptor(fileno(file)); }

std::string syncFile(const std::string& path) { return syncPath(path, O_RDONLY); }

// O_DIRECTORY makes the open fail on anything but a folder. Syncing the folder puts its entries,
// such as a name just made by rename, on storage.
std::string syncFolder(const std::string& folder) { return syncPath(folder, O_RDONLY | O_DIRECTORY); }

void setEnvironmentVariable(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

}  // namespace kivhost
