#include "platform/Platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "platform/UserFiles.h"

namespace platform {

void* CurrentGLContext() {
  // A surfaceless EGL context is what headless hosts use; GLX is the desktop fallback.
  if (EGLContext egl = eglGetCurrentContext(); egl != EGL_NO_CONTEXT) return egl;
  return reinterpret_cast<void*>(glXGetCurrentContext());
}

void DebugOutput(const char*) {}

int64_t WallClockNanoseconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

double MonotonicSeconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 1e9;
}

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// One line of user-dirs.dirs in its documented forms, XDG_DOCUMENTS_DIR="$HOME/Path" or
// XDG_DOCUMENTS_DIR="/Path", where a backslash escapes the next character. The value is read as
// text, never handed to a shell. False for any other line.
bool ParseDocumentsLine(const std::string& line, const std::string& home, std::string& path) {
  static const std::string kKey = "XDG_DOCUMENTS_DIR";
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line.compare(i, kKey.size(), kKey) != 0) return false;
  i = line.find_first_not_of(" \t", i + kKey.size());
  if (i == std::string::npos || line[i] != '=') return false;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line[i] != '"') return false;
  ++i;

  const bool underHome = line.compare(i, 5, "$HOME") == 0 && (line[i + 5] == '/' || line[i + 5] == '"');
  if (underHome) i += 5;
  std::string value;
  bool closed = false;
  for (; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      value += line[++i];
    } else if (line[i] == '"') {
      closed = true;
      break;
    } else {
      value += line[i];
    }
  }
  if (!closed) return false;
  if (underHome) {
    if (home.empty()) return false;
    value = home + value;
  } else if (value.empty() || value[0] != '/') {
    return false;
  }
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  path = value;
  return true;
}

// The documents folder named in the XDG user-dirs file; the file's last valid line wins, as
// when a shell reads it.
std::string UserDirsDocuments(const std::string& home) {
  std::string config = Variable("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {  // a relative value is invalid and ignored
    if (home.empty()) return "";
    config = home + "/.config";
  }
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line, documents;
  while (std::getline(file, line)) ParseDocumentsLine(line, home, documents);
  return documents;
}

}  // namespace

std::string DocumentsFolder() {
  const std::string home = Variable("HOME");
  std::string documents = UserDirsDocuments(home);
  if (documents.empty() && !home.empty()) documents = home + "/Documents";
  return documents;
}

NativePath ToWidePath(const std::string& path) { return path; }

// The identity conversion needs no copy: the file functions take the narrow path as it is.
bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::FILE* OpenForAppend(const std::string& path) {
  // Non-blocking open so a FIFO without a reader fails at once instead of waiting.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "ab");
  if (!file) close(fd);
  return file;
}

bool LocalCalendarTime(std::tm& out) {
  const std::time_t now = std::time(nullptr);
  return localtime_r(&now, &out) != nullptr;
}

}  // namespace platform
