// A render that cannot finish writing leaves the user's file as it was: a full disk, the
// file-size limit (ulimit -f), a closed terminal, Ctrl-C twice. Each ends with a non-zero exit,
// the old output byte for byte, and no temporary file beside it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "tests/support/KivhostRunner.h"

namespace {

using kivtest::ReadFileBytes;
using kivtest::RunResult;

const std::string kPrecious = "the user's own file, which a failed run must not touch\n";

bool hasFfmpeg() { return access("/usr/bin/ffmpeg", X_OK) == 0 && access("/usr/bin/ffprobe", X_OK) == 0; }

// Noise does not compress: every output of it is far larger than the room left.
kivtest::Image noise(int width, int height) {
  kivtest::Image picture(width, height);
  std::mt19937 random(7);
  for (uint8_t& byte : picture.rgba) byte = uint8_t(random());
  for (size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
  return picture;
}

struct Output {
  const char* name;     // relative to the output folder
  const char* guarded;  // the existing file that must keep its bytes
  const char* frames;
};
// A video and a sequence for every way a run can be cut short; stills join the full-disk table.
const Output kVideo = {"old.mp4", "old.mp4", "4"};
const Output kSequence = {"seq/%02d.png", "seq/00.png", "3"};

class KivhostStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ASSERT_TRUE(kivtest::WritePng(scratch_.Path("noise.png"), noise(256, 192)));
  }

  // Writes the old file (its folder too) and returns the kivhost arguments for the output.
  std::vector<std::string> renderInto(const std::string& folder, const Output& output,
                                      const std::string& input = "noise.png", std::string frames = "") const {
    mkdir((folder + "/seq").c_str(), 0755);
    EXPECT_TRUE(kivtest::WriteFileBytes(folder + "/" + output.guarded, kPrecious));
    std::vector<std::string> args = {
        "render", KIV_TEST_PLUGIN_PATH,       "-i",       scratch_.Path(input),
        "-o",     folder + "/" + output.name, "--frames", frames.empty() ? output.frames : frames};
    if (frames.empty()) args.push_back("-q");  // a long run shows its progress line
    return args;
  }
  void expectUntouched(const std::string& folder, const Output& output) const {
    EXPECT_EQ(ReadFileBytes(folder + "/" + output.guarded), kPrecious) << output.guarded << " changed";
    EXPECT_EQ(kivtest::KivhostTempFiles(folder), std::vector<std::string>{});
    EXPECT_EQ(kivtest::KivhostTempFiles(folder + "/seq"), std::vector<std::string>{});
  }
  void expectOneLine(const RunResult& result, const std::string& says) const {
    EXPECT_NE(result.exitCode, 0);
    const std::vector<std::string> err = kivtest::Lines(result.err);
    ASSERT_EQ(err.size(), 1u) << result.err;
    EXPECT_EQ(err[0].rfind("kivhost: ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(says), std::string::npos) << err[0];
  }

  kivtest::ScratchDir scratch_{"kivhost_storage"};
};

// A small tmpfs in a mount namespace of this test process's own.
class NearlyFullDisk {
 public:
  explicit NearlyFullDisk(const std::string& folder)
      : folder_(folder), tmpfs_("tmpfs", folder, "tmpfs", 0, "size=600k") {}
  const std::string& skipReason() const { return tmpfs_.skipReason(); }

  // Fills the disk, then frees `room` bytes.
  void fillLeaving(size_t room) const {
    const std::string filler = folder_ + "/filler";
    FILE* file = std::fopen(filler.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::vector<char> block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size()) {
    }
    std::fclose(file);
    struct stat info {};
    ASSERT_EQ(stat(filler.c_str(), &info), 0);
    ASSERT_EQ(truncate(filler.c_str(), info.st_size > off_t(room) ? info.st_size - off_t(room) : 0), 0);
  }
  void empty() const { unlink((folder_ + "/filler").c_str()); }

 private:
  std::string folder_;
  kivtest::PrivateMount tmpfs_;
};

TEST_F(KivhostStorage, FullDiskKeepsTheOldFile) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string disk = scratch_.Folder("disk");
  NearlyFullDisk tmpfs(disk);
  if (!tmpfs.skipReason().empty()) GTEST_SKIP() << tmpfs.skipReason();
  const Output outputs[] = {{"old.png", "old.png", "1"}, {"old.jpg", "old.jpg", "1"}, kSequence, kVideo};
  for (const Output& output : outputs) {
    SCOPED_TRACE(output.name);
    const std::vector<std::string> args = renderInto(disk, output);
    tmpfs.fillLeaving(8192);
    const RunResult result = kivtest::RunProcess(KIVHOST_PATH, args, {}, scratch_);
    tmpfs.empty();
    expectOneLine(result, "no space left on device");
    expectUntouched(disk, output);
  }
}

TEST_F(KivhostStorage, FileSizeLimitKeepsTheOldFile) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (const Output& output : {kVideo, kSequence}) {
    SCOPED_TRACE(output.name);
    std::vector<std::string> args = renderInto(scratch_.Path(""), output);
    // prlimit sets RLIMIT_FSIZE in the child it starts, as `ulimit -f 16` in a shell would.
    args.insert(args.begin(), {"--fsize=16384", KIVHOST_PATH});
    const RunResult result = kivtest::RunProcess("/usr/bin/prlimit", args, {}, scratch_);
    expectOneLine(result, "file too large");
    expectUntouched(scratch_.Path(""), output);
  }
}

// How the terminal ends the run, mid-way through a long render.
struct Stop {
  const char* what;
  std::vector<int> signals;  // sent while the process is stopped, so all are pending at once
};

TEST_F(KivhostStorage, StopRequestsKeepTheOldFile) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(kivtest::WritePng(scratch_.Path("small.png"), noise(16, 12)));
  // A second request while the first is still unwinding ends the process at once; two of one
  // kind cannot both be pending, so Ctrl-C twice is sent in two steps (see below).
  const Stop stops[] = {{"terminal closed", {SIGHUP}},
                        {"Ctrl-\\", {SIGQUIT}},
                        {"Ctrl-C twice", {SIGINT, SIGINT}},
                        {"Ctrl-C, then kill", {SIGINT, SIGTERM}}};
  for (const Output& output : {kVideo, kSequence}) {
    for (const Stop& stop : stops) {
      SCOPED_TRACE(std::string(output.name) + ", " + stop.what);
      kivtest::BackgroundProcess run(KIVHOST_PATH,
                                     renderInto(scratch_.Path(""), output, "small.png", "1000000"), {},
                                     scratch_, "stopped");
      ASSERT_TRUE(run.started());
      ASSERT_TRUE(kivtest::WaitUntil(120, [&] { return run.ErrSoFar().find("frame ") != std::string::npos; }))
          << run.ErrSoFar();
      kivtest::SleepSeconds(0.2);
      run.Signal(SIGSTOP);
      for (size_t i = 0; i < stop.signals.size(); ++i) {
        run.Signal(stop.signals[i]);
        // The same signal twice would merge into one: the first is taken before the second.
        if (i + 1 < stop.signals.size() && stop.signals[i + 1] == stop.signals[i]) {
          run.Signal(SIGCONT);
          kivtest::SleepSeconds(0.01);
          run.Signal(SIGSTOP);
        }
      }
      run.Signal(SIGCONT);
      RunResult result;
      ASSERT_TRUE(run.WaitFor(60, result)) << "kivhost did not stop";
      const bool pendingAtOnce = stop.signals.size() == 2 && stop.signals[0] != stop.signals[1];
      if (pendingAtOnce) {
        // Requests pending together have no order: whichever is taken second ends the run.
        EXPECT_TRUE(result.exitCode == 128 + stop.signals[0] || result.exitCode == 128 + stop.signals[1])
            << result.exitCode << "\n" << result.err;
      } else {
        EXPECT_EQ(result.exitCode, 128 + stop.signals.back()) << result.err;
      }
      expectUntouched(scratch_.Path(""), output);
      // Both pending at once: the second ends the run before the first is answered, in one line.
      if (pendingAtOnce) {
        const std::vector<std::string> err = kivtest::Lines(result.err);
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), "kivhost: stopped at once by a second stop request; temporary files removed")
            << result.err;
        EXPECT_EQ(result.err.find("kivhost:"), result.err.rfind("kivhost:")) << result.err;
      }
    }
  }
}

}  // namespace
