// Video goes through the ffmpeg and ffprobe tools on Linux; the Windows build of kivhost reads
// and writes PNG stills and sequences only, and says so when asked for a video.
#include "host/Subprocess.h"

#include "host/HostError.h"

namespace kivhost {

namespace {

HostError videoUnsupported(const std::vector<std::string>& argv) {
  return userError(
      "video files need " + (argv.empty() ? std::string("ffmpeg") : argv.front()) +
      ", which this Windows build of kivhost does not run: use PNG or JPEG stills and PNG sequences");
}

}  // namespace

Subprocess::Subprocess(const std::vector<std::string>& argv, Pipe) { throw videoUnsupported(argv); }

Subprocess::~Subprocess() = default;

ChildExit Subprocess::finish() { return {}; }

void Subprocess::end() {}

bool Subprocess::waitForOutput(double) { return true; }

std::string ChildExit::describe() const { return "exit " + std::to_string(code); }

std::string Subprocess::errorSummary() { return {}; }

unsigned Subprocess::errorLineCount() { return 0; }

CommandResult runToEnd(const std::vector<std::string>& argv, double) { throw videoUnsupported(argv); }

}  // namespace kivhost
