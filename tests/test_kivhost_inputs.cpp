// An input that fails is a failed run: a decoder that dies, a video that ends before its frames
// or decodes to nothing, a playlist that would open other files. Every kind of output is left as
// it was, with one "kivhost:" line and a non-zero exit. A sequence goes in as a whole or not at
// all; damage the decoder gets past is one warning line; output files keep their modes.

#include <gtest/gtest.h>

#include <cstdlib>

#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/KivhostRunner.h"

namespace {

using kivtest::Image;
using kivtest::ReadFileBytes;
using kivtest::RunResult;

bool hasFfmpeg() { return access("/usr/bin/ffmpeg", X_OK) == 0 && access("/usr/bin/ffprobe", X_OK) == 0; }

Image grey(int width, int height, uint8_t level) {
  Image picture(width, height);
  for (size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = i % 4 == 3 ? 255 : level;
  return picture;
}

// The old frames of an output sequence, each with bytes of its own.
std::map<std::string, std::string> oldFrames(const std::string& folder, int count) {
  std::map<std::string, std::string> frames;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/%02d.png", i);
    frames[folder + name] = "old frame " + std::to_string(i) + "\n";
    EXPECT_TRUE(kivtest::WriteFileBytes(folder + name, frames[folder + name]));
  }
  return frames;
}

class KivhostInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ASSERT_TRUE(kivtest::WritePng(path("in.png"), grey(16, 12, 90)));
  }

  std::string path(const std::string& name) const { return scratch_.Path(name); }
  RunResult kivhost(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
    return kivtest::RunProcess(KIVHOST_PATH, args, env, scratch_);
  }
  std::vector<std::string> render(const std::string& input, const std::string& output,
                                  const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"render", KIV_TEST_PLUGIN_PATH, "-i", path(input),
                                     "-o",     path(output),         "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  void ffmpeg(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-v", "error", "-nostdin", "-y"});
    const RunResult made = kivtest::RunProcess("/usr/bin/ffmpeg", args, {}, scratch_);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  // An H.264 test picture clip of 64x48, one key frame, "moov" first (so a cut end still opens).
  void makeClip(const std::string& name, int frames) const {
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v", std::to_string(frames), "-c:v",
            "libx264", "-g", "100", "-bf", "0", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
            path(name)});
  }
  // Flips `count` bytes of the media data from `offset` on (count -1: all of it).
  void damage(const std::string& name, size_t offset, long count) const {
    std::string bytes = ReadFileBytes(path(name));
    const size_t media = bytes.find("mdat");
    ASSERT_NE(media, std::string::npos);
    const size_t end = count < 0 ? bytes.size() : media + 4 + offset + size_t(count);
    for (size_t i = media + 4 + offset; i < end && i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ 0x5a);
    ASSERT_TRUE(kivtest::WriteFileBytes(path(name), bytes));
  }
  // A tool of the test's own ahead of the real one on PATH; returns the PATH entry.
  std::string fakeTool(const std::string& name, const std::string& script) const {
    const std::string tools = scratch_.Folder("tools");
    EXPECT_TRUE(kivtest::WriteFileBytes(tools + "/" + name, "#!/bin/bash\n" + script));
    EXPECT_EQ(chmod((tools + "/" + name).c_str(), 0755), 0);
    return "PATH=" + tools + ":/usr/bin:/bin";
  }
  void expectOneLine(const RunResult& result, const std::string& says) const {
    const std::vector<std::string> err = kivtest::Lines(result.err);
    ASSERT_EQ(err.size(), 1u) << result.err;
    EXPECT_EQ(err[0].rfind("kivhost: ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(says), std::string::npos) << err[0];
  }
  std::vector<std::string> leftovers(const std::string& folder) const {
    return kivtest::KivhostTempFiles(folder);
  }

  kivtest::ScratchDir scratch_{"kivhost_inputs"};
};

// --- inputs that fail ------------------------------------------------------------------------

struct InputFault {
  const char* what;
  const char* input;
  bool firstFrameFails;  // also into a still, which needs the first frame only
  bool killDecoder;      // the decoding ffmpeg dies by SIGKILL after two frames
  const char* says;
};

TEST_F(KivhostInputs, FailingInputLeavesEveryKindOfOutputAsItWas) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  makeClip("clip.mp4", 13);
  // Three bytes short: all 13 packets are there, the last one does not decode.
  const std::string whole = ReadFileBytes(path("clip.mp4"));
  ASSERT_TRUE(kivtest::WriteFileBytes(path("cut.mp4"), whole.substr(0, whole.size() - 3)));
  ASSERT_TRUE(kivtest::WriteFileBytes(path("noise.mp4"), whole));
  damage("noise.mp4", 0, -1);
  // A live HLS playlist (no end tag) under a video's name, its one segment a local file.
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=10", "-frames:v", "10", path("segment.ts")});
  ASSERT_TRUE(kivtest::WriteFileBytes(path("live.mp4"),
                                      "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
                                      "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\nsegment.ts\n"));
  // Only the decoder's command has -fps_mode; the tool's other uses pass through.
  const std::string killer = fakeTool("ffmpeg",
                                      "if [[ \" $* \" == *\" -fps_mode passthrough \"* ]]; then\n"
                                      "  /usr/bin/ffmpeg \"$@\" | head -c 24576\n  kill -KILL $$\nfi\n"
                                      "exec /usr/bin/ffmpeg \"$@\"\n");
  const std::string seq = scratch_.Folder("seq");

  // clang-format off
  const std::vector<InputFault> faults = {
      {"decoder killed", "clip.mp4", true, true, "ffmpeg killed by SIGKILL"},
      {"last frame cut off", "cut.mp4", false, false, "ended after 12 of 13 frames"},
      {"media all noise", "noise.mp4", true, false, "cannot decode"},
      {"live playlist", "live.mp4", true, false, "playlist"},
  };
  // clang-format on
  const struct {
    const char* output;
    std::vector<std::string> extra;
  } outputs[] = {{"old.png", {"--frames", "1"}}, {"seq/%02d.png", {}}, {"old.mp4", {}}};
  for (const InputFault& fault : faults) {
    for (const auto& output : outputs) {
      if (!fault.firstFrameFails && !output.extra.empty()) continue;
      SCOPED_TRACE(std::string(fault.what) + " into " + output.output);
      const std::map<std::string, std::string> old = oldFrames(seq, 13);
      for (const char* name : {"old.png", "old.mp4"}) ASSERT_TRUE(kivtest::WriteFileBytes(path(name), name));
      const RunResult result =
          kivhost(render(fault.input, output.output, output.extra),
                  fault.killDecoder ? std::vector<std::string>{killer} : std::vector<std::string>{});
      EXPECT_NE(result.exitCode, 0);
      expectOneLine(result, fault.says);
      for (const auto& [file, bytes] : old) EXPECT_EQ(ReadFileBytes(file), bytes) << file;
      EXPECT_EQ(kivtest::ListFolder(seq).size(), old.size());
      for (const char* name : {"old.png", "old.mp4"}) EXPECT_EQ(ReadFileBytes(path(name)), name);
      EXPECT_EQ(leftovers(path("")), std::vector<std::string>{});
    }
  }
}

TEST_F(KivhostInputs, DamageTheDecoderGetsPastIsOneWarning) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  makeClip("damaged.mp4", 20);
  damage("damaged.mp4", 700, 16);  // inside the key frame's slice data: concealed, not lost
  const std::string frames = scratch_.Folder("frames");
  const RunResult result = kivhost(render("damaged.mp4", "frames/%02d.png"));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  expectOneLine(result, "decoding errors in the input");
  EXPECT_EQ(kivtest::ListFolder(frames).size(), 20u);
}

TEST_F(KivhostInputs, FirstCtrlCStopsTheProbe) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  makeClip("clip.mp4", 3);
  const std::string stuck = fakeTool("ffprobe", "exec sleep 60\n");
  kivtest::BackgroundProcess run(KIVHOST_PATH, render("clip.mp4", "out.png", {"--frames", "1"}), {stuck},
                                 scratch_, "probe");
  ASSERT_TRUE(run.started());
  kivtest::SleepSeconds(1.0);
  run.Signal(SIGINT);
  RunResult result;
  ASSERT_TRUE(run.WaitFor(10, result)) << "kivhost did not stop the probe";
  EXPECT_EQ(result.exitCode, 128 + SIGINT) << result.err;
  expectOneLine(result, "kivhost: interrupted: ");
}

// The peak resident memory, in bytes, of a run of kivhost with `args`; -1 when it failed.
long long peakMemory(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {KIVHOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return (long long)usage.ru_maxrss * 1024;
}

// A still's picture is held once by the host and once by the GL, never copied again on the way.
TEST_F(KivhostInputs, StillCostsTwoCopiesOfItsPicture) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // zink stages an upload in a Vulkan buffer of its own, one more copy that is the driver's.
  if (const char* renderer = std::getenv("KIV_TEST_GL_RENDERER"); renderer && std::string(renderer) == "zink")
    GTEST_SKIP() << "on zink the driver stages the upload in a copy of its own";
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer holds freed memory back, so the peak is not the program's";
#endif
#endif
  constexpr int kSide = 4000;
  constexpr long long kCopy = 4LL * kSide * kSide;
  for (const auto& [name, side] : {std::pair<const char*, int>{"small.png", 16}, {"large.png", kSide}})
    ffmpeg({"-f", "lavfi", "-i", "color=gray:s=" + std::to_string(side) + "x" + std::to_string(side),
            "-frames:v", "1", "-pix_fmt", "gray", path(name)});
  const long long small = peakMemory(render("small.png", "small_out.png", {"--size", "320x240"}));
  const long long large = peakMemory(render("large.png", "large_out.png", {"--size", "320x240"}));
  ASSERT_GT(small, 0);
  ASSERT_GT(large, 0);
  // Two copies and room for the PNG decoder's own rows (about 1.8 copies here; 3.9 when the
  // pixels were copied on their way to the texture).
  EXPECT_LT(large - small, kCopy * 5 / 2) << "peak " << large << " bytes against " << small;
}

// --- outputs ---------------------------------------------------------------------------------

TEST_F(KivhostInputs, SequenceGoesInAllOrNone) {
  const std::string seq = scratch_.Folder("seq");
  const std::map<std::string, std::string> old = oldFrames(seq, 4);
  ASSERT_TRUE(kivtest::WriteFileBytes(path("pin"), old.at(seq + "/02.png")));
  // A mount over one old frame: no rename may move or replace it, whoever runs the test.
  const kivtest::PrivateMount pinned(path("pin").c_str(), seq + "/02.png", nullptr, MS_BIND, nullptr);
  if (!pinned.skipReason().empty()) GTEST_SKIP() << pinned.skipReason();
  const RunResult result = kivhost(render("in.png", "seq/%02d.png", {"--frames", "4"}));
  EXPECT_NE(result.exitCode, 0);
  expectOneLine(result, "cannot replace " + seq + "/02.png");
  // 00 and 01 were in before 02 failed: they have their old bytes back.
  for (const auto& [file, bytes] : old) EXPECT_EQ(ReadFileBytes(file), bytes) << file;
  EXPECT_EQ(kivtest::ListFolder(seq).size(), old.size());
}

TEST_F(KivhostInputs, FinishedVideoShortOfTheFramesPlannedIsRefused) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // The encoder keeps only the first two frames it is given, and exits 0.
  const std::string dropping =
      fakeTool("ffmpeg",
               "if [[ \" $* \" == *\" -i - \"* ]]; then\n"
               "  exec /usr/bin/ffmpeg \"${@:1:$#-1}\" -vf 'select=lt(n\\,2)' \"${@: -1}\"\n"
               "fi\nexec /usr/bin/ffmpeg \"$@\"\n");
  ASSERT_TRUE(kivtest::WriteFileBytes(path("old.mp4"), "old"));
  const RunResult result = kivhost(render("in.png", "old.mp4", {"--frames", "3"}), {dropping});
  EXPECT_NE(result.exitCode, 0);
  expectOneLine(result, "holds 2 of 3 frames");
  EXPECT_EQ(ReadFileBytes(path("old.mp4")), "old");
  EXPECT_EQ(leftovers(path("")), std::vector<std::string>{});
}

// A replaced file keeps its own permission bits; a new one gets what the umask leaves.
TEST_F(KivhostInputs, OutputModes) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  scratch_.Folder("seq");
  const struct {
    const char* output;
    const char* file;  // the file whose mode is checked
    mode_t before;     // 0: no file there before
    mode_t after;
  } cases[] = {
      {"old.png", "old.png", 0604, 0604},         {"new.png", "new.png", 0, 0640},
      {"old.mp4", "old.mp4", 0600, 0600},         {"new.mp4", "new.mp4", 0, 0640},
      {"seq/%02d.png", "seq/00.png", 0604, 0604}, {"seq/%02d.png", "seq/01.png", 0, 0640},
  };
  const mode_t mask = umask(027);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    unlink(path("seq/00.png").c_str());
    unlink(path("seq/01.png").c_str());
    if (c.before) {
      ASSERT_TRUE(kivtest::WriteFileBytes(path(c.file), "old"));
      ASSERT_EQ(chmod(path(c.file).c_str(), c.before), 0);
    }
    const bool sequence = std::string(c.output).find('%') != std::string::npos;
    const RunResult result = kivhost(render("in.png", c.output, {"--frames", sequence ? "2" : "1"}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    struct stat info {};
    ASSERT_EQ(stat(path(c.file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.after);
  }
  umask(mask);
}

}  // namespace
