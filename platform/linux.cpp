#include "platform/Platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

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

// Opens `path` without ever waiting (a FIFO without a writer or reader, a device), and keeps
// it only when it is a regular file; -1 otherwise.
int OpenRegularFile(const char* path, int flags) {
  const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// At most `cap` bytes from the start of a regular file; empty for anything else.
std::string ReadHead(const std::string& path, size_t cap) {
  std::string text;
  const int fd = OpenRegularFile(path.c_str(), O_RDONLY);
  if (fd < 0) return text;
  text.resize(cap);
  size_t got = 0;
  while (got < cap) {
    const ssize_t n = read(fd, &text[got], cap - got);
    if (n > 0) {
      got += size_t(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  text.resize(got);
  return text;
}

// The user-dirs file is a few hundred bytes; a larger one is read no further than this.
constexpr size_t kUserDirsCap = 64 * 1024;

// The documents folder named in the XDG user-dirs file; the file's last valid line wins, as
// when a shell reads it. Read on the render thread, so a FIFO or a huge file must not hold it.
std::string UserDirsDocuments(const std::string& home) {
  std::string config = Variable("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {  // a relative value is invalid and ignored
    if (home.empty()) return "";
    config = home + "/.config";
  }
  std::string text = ReadHead(config + "/user-dirs.dirs", kUserDirsCap);
  if (text.size() == kUserDirsCap) text.erase(text.rfind('\n') + 1);  // a line cut by the cap is not read
  std::string documents;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ParseDocumentsLine(text.substr(start, end - start), home, documents);
    start = end + 1;
  }
  return documents;
}

// The file-size limit's signal would end the host: it is held back around a write, and one
// that write raised is taken off the thread before the mask is put back.
class HeldFileSizeSignal {
 public:
  HeldFileSizeSignal() {
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &signal_, &previousMask_);
    sigset_t pending;
    hostPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
  }
  ~HeldFileSizeSignal() {
    sigset_t pending;
    if (!hostPending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
      const timespec now = {0, 0};
      sigtimedwait(&signal_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }
  HeldFileSizeSignal(const HeldFileSizeSignal&) = delete;
  HeldFileSizeSignal& operator=(const HeldFileSizeSignal&) = delete;

 private:
  sigset_t signal_;
  sigset_t previousMask_;
  bool hostPending_ = false;  // one the host had pending already stays for the host
};

// Writes all of `text` at the end of the file, or cuts back what got in.
bool AppendOrCutBack(int fd, const char* text, size_t length) {
  const HeldFileSizeSignal held;
  size_t done = 0;
  while (done < length) {
    const ssize_t n = write(fd, text + done, length - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n == 0 || errno != EINTR) {
      break;  // a full disk, the file-size limit, an I/O error
    }
  }
  if (done == length) return true;
  // Appending leaves the offset right after our bytes: back to where they began, so the next
  // line does not start on the end of half of this one.
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (done > 0 && end >= off_t(done)) (void)ftruncate(fd, end - off_t(done));
  return false;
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

bool AppendWholeLines(const std::string& path, const char* text, size_t length) {
  const int fd = OpenRegularFile(path.c_str(), O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return false;
  const bool whole = AppendOrCutBack(fd, text, length);
  close(fd);
  return whole;
}

bool LocalCalendarTime(std::tm& out) {
  const std::time_t now = std::time(nullptr);
  return localtime_r(&now, &out) != nullptr;
}

}  // namespace platform
