// kivhost never damages a user's files: every failing run leaves an existing output byte for
// byte as it was and no temporary file behind, with one "kivhost:" line and the right exit code.
// Also: one number reader for every option, '%' and bare plugin names, rotated phone clips.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "tests/support/KivhostRunner.h"

namespace {

using kivtest::Image;
using kivtest::ReadFileBytes;
using kivtest::RunResult;

// Guarded files hold these exact bytes, and each test compares against them after a run, so any
// write, truncation or replacement by kivhost shows as a mismatch.
const std::string kPrecious = "the user's own file: not a picture, not a video, just bytes\n";

// Both tools are checked only at these fixed paths, not on PATH; tests that need them skip when
// either one is missing or not executable.
bool hasFfmpeg() { return access("/usr/bin/ffmpeg", X_OK) == 0 && access("/usr/bin/ffprobe", X_OK) == 0; }

// A picture whose halves tell up from down: red above, blue below.
Image halves(int width, int height) {
  Image picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = picture.at(x, y);
      // Channels are R, G, B, A: rows with y < height/2 get red 230 and blue 20, the rest the
      // reverse, so for height 12 rows 0–5 are red and rows 6–11 blue. Green stays 20 and alpha
      // 255, which keeps the two colours far apart for colourAt below.
      p[0] = y < height / 2 ? 230 : 20;
      p[2] = y < height / 2 ? 20 : 230;
      p[1] = 20;
      p[3] = 255;
    }
  return picture;
}

// Each test gets its own scratch folder with in.png (16x12 halves) already written; kivhost and
// ffmpeg runs start there, and the temp-file checks look there.
class KivhostSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT in SetUp ends the test before its body when the scratch folder could not be made.
    ASSERT_TRUE(scratch_.ok());
    ASSERT_TRUE(kivtest::WritePng(path("in.png"), halves(16, 12)));
  }

  std::string path(const std::string& name) const { return scratch_.Path(name); }
  RunResult kivhost(const std::vector<std::string>& args, const std::string& workingDir = "") const {
    return kivtest::RunProcess(KIVHOST_PATH, args, {}, scratch_, workingDir);
  }
  RunResult ffmpeg(std::vector<std::string> args) const {
    // These go in front of the caller's arguments, so ffmpeg prints only errors, never reads
    // stdin, and overwrites outputs (-y). Overwriting is needed because halves.png and the plain_
    // files are written again for each clip.
    args.insert(args.begin(), {"-v", "error", "-nostdin", "-y"});
    return kivtest::RunProcess("/usr/bin/ffmpeg", args, {}, scratch_);
  }
  // A short video of the halves picture, optionally tagged with a display rotation.
  void makeClip(const std::string& name, int rotation = 0) {
    ASSERT_TRUE(kivtest::WritePng(path("halves.png"), halves(48, 32)));
    // One looped still becomes 4 frames at 10 fps in yuv420p. The even 48x32 size suits 4:2:0
    // chroma, and the frame count is what framesIn later expects of clip.mp4.
    RunResult made = ffmpeg({"-loop", "1", "-i", path("halves.png"), "-frames:v", "4", "-r", "10", "-pix_fmt",
                             "yuv420p", path("plain_" + name)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // A stream copy only adds the rotate tag to the first video stream, so the pixels stay those
    // of plain_<name>. Rotation 0 still writes the tag.
    made = ffmpeg({"-i", path("plain_" + name), "-c", "copy", "-metadata:s:v:0",
                   "rotate=" + std::to_string(rotation), path(name)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  // Temporary files a run left in the scratch folder (or a sub-folder of it).
  std::vector<std::string> leftovers(const std::string& folder = "") const {
    // An empty folder means the scratch folder itself, through path(""); a sub-folder must be
    // given as a full path.
    return kivtest::KivhostTempFiles(folder.empty() ? path("") : folder);
  }

  kivtest::ScratchDir scratch_{"kivhost_safety"};
};

// --- failing runs leave the user's files alone ------------------------------------------------

struct FailureCase {
  const char* what;
  const char* plugin;  // "tint", "leak", or a scratch file name
  const char* input;   // scratch file names
  const char* output;
  std::vector<std::string> extra;
  const char* guarded;  // a scratch file that must keep its bytes
  // 2 for every refusal in the table below, 1 for the single run that fails mid-render.
  int exitCode;
  const char* says;  // a fragment of the one error line
};

TEST_F(KivhostSafety, FailingRunsLeaveExistingFilesUnchanged) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // The clip and the objects below are shared by all cases and never remade between them, so a
  // case that changed one would also fail later cases' guarded checks.
  makeClip("clip.mp4");
  // sub lets sub/../clip.mp4 name the input by another spelling; folder.mp4 is a directory with a
  // video extension.
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path("folder.mp4").c_str(), 0755), 0);
  // The hard link shares clip.mp4's inode, so only an identity check, not a name comparison, can
  // see it as the input.
  ASSERT_EQ(link(path("clip.mp4").c_str(), path("linked.mp4").c_str()), 0);
  ASSERT_EQ(mkdir(path("seq").c_str(), 0755), 0);
  for (const char* frame : {"seq/00.png", "seq/01.png"})
    ASSERT_TRUE(kivtest::WritePng(path(frame), halves(8, 6)));
  for (const char* name : {"old.mp4", "old.png", "old.txt", "old"})
    ASSERT_TRUE(kivtest::WriteFileBytes(path(name), kPrecious));
  for (const char* fifo : {"in.fifo", "plugin.fifo"}) ASSERT_EQ(mkfifo(path(fifo).c_str(), 0644), 0);
  // One byte over the usual 255-byte name limit: refused before the first frame, not at the rename.
  const std::string tooLong = std::string(252, 'n') + ".png";

  // clang-format off
  const std::vector<FailureCase> cases = {
      {"same file in and out", "tint", "clip.mp4", "clip.mp4", {}, "clip.mp4", 2, "is an input file"},
      {"same file spelt differently", "tint", "clip.mp4", "sub/../clip.mp4", {}, "clip.mp4", 2, "is an input file"},
      {"hard link to the input", "tint", "clip.mp4", "linked.mp4", {}, "clip.mp4", 2, "is an input file"},
      {"sequence over its own frames", "tint", "seq/%02d.png", "seq/%02d.png", {}, "seq/01.png", 2, "is an input file"},
      {"value not a number", "tint", "clip.mp4", "old.mp4", {"--set", "Tint=abc"}, "old.mp4", 2, "not a number"},
      {"value beyond a float", "tint", "clip.mp4", "old.mp4", {"--set", "Tint=1e39"}, "old.mp4", 2, "out of range"},
      {"unknown parameter", "tint", "clip.mp4", "old.mp4", {"--set", "Nope=1"}, "old.mp4", 2, "unknown parameter"},
      {"missing plugin", "nothing.so", "clip.mp4", "old.mp4", {}, "old.mp4", 2, "does not exist"},
      {"missing input", "tint", "none.mp4", "old.mp4", {}, "old.mp4", 2, "does not exist"},
      {"input is a FIFO", "tint", "in.fifo", "old.png", {}, "old.png", 2, "is not a regular file (a FIFO)"},
      {"input is a device", "tint", "/dev/zero", "old.png", {}, "old.png", 2, "is not a regular file (a device)"},
      {"input is a folder", "tint", "sub", "old.png", {}, "old.png", 2, "is not a regular file (a folder)"},
      {"plugin is a FIFO", "plugin.fifo", "in.png", "old.png", {}, "old.png", 2, "is not a regular file (a FIFO)"},
      {"input not a picture", "tint", "old.txt", "old.mp4", {}, "old.mp4", 2, "as a picture or a video"},
      {"video ffprobe rejects", "tint", "old.mp4", "old.png", {}, "old.png", 2, "Invalid data found"},
      {"output is a folder", "tint", "clip.mp4", "folder.mp4", {}, "old.mp4", 2, "is a folder"},
      {"output folder missing", "tint", "in.png", "none/out.png", {}, "old.png", 2, "does not exist"},
      {"unknown extension", "tint", "in.png", "old.txt", {}, "old.txt", 2, "unknown extension .txt"},
      {"no extension", "tint", "in.png", "old", {}, "old", 2, "no extension"},
      {"several frames into one image", "tint", "clip.mp4", "old.png", {}, "old.png", 2, "holds one frame"},
      {"two frame numbers", "tint", "clip.mp4", "%d_%d.png", {}, "old.png", 2, "one %d"},
      {"fps infinite", "tint", "clip.mp4", "old.mp4", {"--fps", "inf"}, "old.mp4", 2, "not a finite number"},
      {"fps not a number", "tint", "clip.mp4", "old.mp4", {"--fps", "nan"}, "old.mp4", 2, "not a finite number"},
      {"fps no container takes", "tint", "clip.mp4", "old.mp4", {"--fps", "1e-9"}, "old.mp4", 2, "must be 0.01 to 1000"},
      {"output name too long", "tint", "in.png", tooLong.c_str(), {}, "old.png", 2, "too long: 256 bytes"},
      {"bpm infinite", "tint", "clip.mp4", "old.mp4", {"--bpm", "inf"}, "old.mp4", 2, "not a finite number"},
      {"bpm zero", "tint", "clip.mp4", "old.mp4", {"--bpm", "0"}, "old.mp4", 2, "above 0"},
      {"size side too large", "tint", "clip.mp4", "old.mp4", {"--size", "100000x10"}, "old.mp4", 2, "1 to 16384"},
      {"frames zero", "tint", "clip.mp4", "old.mp4", {"--frames", "0"}, "old.mp4", 2, "1 to"},
      {"plugin breaks the host state mid-render", "leak", "in.png", "old.mp4",
       {"--frames", "3", "--set", "Leak=Blend"}, "old.mp4", 1, "broke the host-state contract"},
  };
  // clang-format on
  const std::map<std::string, std::string> plugins = {{"tint", KIV_TEST_PLUGIN_PATH},
                                                      {"leak", KIV_LEAK_PLUGIN_PATH}};
  // Every case is held to the same checks: its exit code, exactly one stderr line that starts with
  // "kivhost: " and holds its fragment, unchanged guarded bytes, and no temporary files in the
  // scratch folder.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The bytes are read before the run. The non-empty assert makes sure the guarded file exists
    // and holds data, since an empty read would also match an erased file.
    const std::string before = ReadFileBytes(path(c.guarded));
    ASSERT_FALSE(before.empty());
    // Names found in the plugins map become the built plugin paths; anything else, such as
    // nothing.so or plugin.fifo, is a scratch file name.
    const std::string plugin = plugins.count(c.plugin) ? plugins.at(c.plugin) : path(c.plugin);
    // An absolute input such as /dev/zero is passed as is; any other input is taken relative to
    // the scratch folder.
    const std::string input = c.input[0] == '/' ? c.input : path(c.input);
    std::vector<std::string> args = {"render", plugin, "-i", input, "-o", path(c.output), "-q"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult result = kivhost(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    const std::vector<std::string> err = kivtest::Lines(result.err);
    ASSERT_EQ(err.size(), 1u) << result.err;
    // rfind starting at position 0 can only match at the start, so this checks for a prefix.
    EXPECT_EQ(err[0].rfind("kivhost: ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
    // Using == inside EXPECT_TRUE, rather than EXPECT_EQ, makes a failure print only the file name
    // instead of both byte strings.
    EXPECT_TRUE(ReadFileBytes(path(c.guarded)) == before) << c.guarded << " changed";
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// --- Ctrl-C in the middle of a render ---------------------------------------------------------

TEST_F(KivhostSafety, InterruptedRenderLeavesOldFileAndNoPartialOutput) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // The sequence case renders into seq, and its file count is compared before and after, so the
  // folder must exist first.
  ASSERT_EQ(mkdir(path("seq").c_str(), 0755), 0);
  struct Case {
    const char* output;
    const char* guarded;
    int signal;  // Ctrl-C, or a polite kill
  } cases[] = {{"old.mp4", "old.mp4", SIGINT}, {"seq/%05d.png", "seq/00000.png", SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    ASSERT_TRUE(kivtest::WriteFileBytes(path(c.guarded), kPrecious));
    // Counted after the guarded file is written, so seq/00000.png is included. An interrupted
    // sequence must leave seq with exactly these files: no new frames and no old one removed.
    const size_t filesBefore = kivtest::ListFolder(path("seq")).size();
    // A million frames keeps the render going far longer than the test waits, so the signal always
    // lands mid-render.
    kivtest::BackgroundProcess run(
        KIVHOST_PATH,
        {"render", KIV_TEST_PLUGIN_PATH, "-i", path("in.png"), "-o", path(c.output), "--frames", "1000000"},
        {}, scratch_, "interrupted");
    ASSERT_TRUE(run.started());
    // Mid-way: the progress line shows frames were rendered and written.
    ASSERT_TRUE(kivtest::WaitUntil(120, [&] { return run.ErrSoFar().find("frame ") != std::string::npos; }))
        << run.ErrSoFar();
    // A short extra pause makes the signal arrive after writing has gone on for a while, not at
    // the first progress line.
    kivtest::SleepSeconds(0.3);
    run.Signal(c.signal);
    RunResult result;
    ASSERT_TRUE(run.WaitFor(60, result)) << "kivhost did not stop on signal " << c.signal;
    // 128 plus the signal number is the shell convention for death by a signal: 130 for SIGINT (2)
    // and 143 for SIGTERM (15).
    EXPECT_EQ(result.exitCode, 128 + c.signal) << result.err;
    const std::vector<std::string> err = kivtest::Lines(result.err);
    ASSERT_FALSE(err.empty());
    // Only the last line is checked, because this run has no -q and progress lines come first on
    // stderr.
    EXPECT_NE(err.back().find("kivhost: interrupted: "), std::string::npos) << result.err;
    EXPECT_EQ(ReadFileBytes(path(c.guarded)), kPrecious);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    // The sequence case writes into seq, so temporaries are looked for there as well as in the
    // scratch folder.
    EXPECT_EQ(leftovers(path("seq")), std::vector<std::string>{});
    EXPECT_EQ(kivtest::ListFolder(path("seq")).size(), filesBefore);
  }
}

// A tool that dies is named with its signal, never as "exit -1".
TEST_F(KivhostSafety, ToolKilledBySignalIsNamed) {
  // The fake ffmpeg lives here, and the PATH given below puts it ahead of /usr/bin. This test
  // needs no real ffmpeg, so it has no skip.
  const std::string tools = scratch_.Folder("tools");
  // The script sends SIGSEGV to its own shell ($$), so the tool ends by a signal instead of with
  // an exit status.
  ASSERT_TRUE(kivtest::WriteFileBytes(tools + "/ffmpeg", "#!/bin/sh\nkill -SEGV $$\n"));
  ASSERT_EQ(chmod((tools + "/ffmpeg").c_str(), 0755), 0);
  ASSERT_TRUE(kivtest::WriteFileBytes(path("old.mp4"), kPrecious));
  const RunResult result = kivtest::RunProcess(
      KIVHOST_PATH,
      {"render", KIV_TEST_PLUGIN_PATH, "-i", path("in.png"), "-o", path("old.mp4"), "--frames", "3", "-q"},
      {"PATH=" + tools + ":/usr/bin:/bin"}, scratch_);
  // Only a non-zero code is required here, unlike the 128+signal codes of the interrupted runs.
  EXPECT_NE(result.exitCode, 0);
  const std::vector<std::string> err = kivtest::Lines(result.err);
  ASSERT_EQ(err.size(), 1u) << result.err;
  EXPECT_NE(err[0].find("ffmpeg"), std::string::npos) << err[0];
  EXPECT_NE(err[0].find("killed by SIGSEGV"), std::string::npos) << err[0];
  EXPECT_EQ(ReadFileBytes(path("old.mp4")), kPrecious);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// --- accepted spellings -----------------------------------------------------------------------

TEST_F(KivhostSafety, OneNumberReaderAndPlainNames) {
  // Every case must succeed and write a 16x12 picture, the size of in.png, at the written name.
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    const char* output;
    const char* written;  // the file the run must create
  } cases[] = {
      {"blank after a value", {"--set", "Tint=0.3 "}, "a.png", "a.png"},
      {"blank before a value", {"--set", "Tint= 0.3"}, "b.png", "b.png"},
      {"nan is a value a host can send", {"--set", "Tint=nan"}, "c.png", "c.png"},
      {"blanks around options", {"--fps", " 24", "--bpm", "128 "}, "d.png", "d.png"},
      {"percent in a plain name", {}, "100%.png", "100%.png"},
      {"percent escaped in a pattern", {}, "e%%%02d.png", "e%00.png"},
      {"JPEG through its extension", {}, "f.jpg", "f.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"render", KIV_TEST_PLUGIN_PATH, "-i", path("in.png"),
                                     "-o",     path(c.output),       "-q"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult result = kivhost(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // written differs from output only for a pattern: in e%%%02d.png, %% is a literal percent and
    // %02d is frame 0, which gives e%00.png.
    const Image written = kivtest::ReadPng(path(c.written));
    EXPECT_EQ(written.width, 16) << c.written;
    EXPECT_EQ(written.height, 12) << c.written;
  }
}

TEST_F(KivhostSafety, BarePluginNameIsAFileInTheCurrentFolder) {
  // The plugin is copied under another name into its own folder. That folder becomes the working
  // directory below, so the slash-free name Tint.so can resolve only there.
  const std::string folder = scratch_.Folder("plugins");
  const RunResult copied =
      kivtest::RunProcess("/bin/cp", {KIV_TEST_PLUGIN_PATH, folder + "/Tint.so"}, {}, scratch_);
  ASSERT_EQ(copied.exitCode, 0) << copied.err;
  const RunResult here = kivhost({"info", "Tint.so"}, folder);
  EXPECT_EQ(here.exitCode, 0) << here.err;
  EXPECT_NE(here.out.find("Kiv Test Tint"), std::string::npos) << here.out;
  // A system library's bare name is not looked up on the library path.
  const RunResult system = kivhost({"info", "libm.so.6"}, folder);
  // Exit 2 with "does not exist" is the same refusal a missing file gets, which shows the bare
  // name was looked for only in the working folder.
  EXPECT_EQ(system.exitCode, 2) << system.err;
  EXPECT_NE(system.err.find("does not exist"), std::string::npos) << system.err;
}

// --- rotated phone clips ----------------------------------------------------------------------

TEST_F(KivhostSafety, RotatedClipRendersUpright) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // As players show such a file: the tag becomes a display matrix turning the stored picture
  // counter-clockwise by that angle (ffmpeg shows rotate=90 with the top on the left).
  struct Case {
    int rotation;
    // This is the upright size: rotations of 90 and 270 swap the stored 48x32 frame to 32x48.
    int width, height;
    char left, right, top, bottom;  // 'r' red, 'b' blue, '-' either (a border between halves)
  } cases[] = {
      {0, 48, 32, '-', '-', 'r', 'b'},
      {90, 32, 48, 'r', 'b', '-', '-'},
      {180, 48, 32, '-', '-', 'b', 'r'},
      {270, 32, 48, 'b', 'r', '-', '-'},
  };
  // For rotate=90, the stored red top turns counter-clockwise to the left edge and the blue bottom
  // to the right. 180 puts blue on top and red below, and 270 puts red on the right.
  for (const Case& c : cases) {
    SCOPED_TRACE("rotate=" + std::to_string(c.rotation));
    const std::string clip = "rot" + std::to_string(c.rotation) + ".mp4";
    makeClip(clip, c.rotation);
    const RunResult result = kivhost(
        {"render", KIV_TEST_PLUGIN_PATH, "-i", path(clip), "-o", path("upright.png"), "--frames", "1", "-q"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Image out = kivtest::ReadPng(path("upright.png"));
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    // 'r' needs red above 150 and blue below 100, and 'b' the reverse. Anything else, such as a
    // blend at the border, is '?', which matches no expected value.
    const auto colourAt = [&](int x, int y) {
      const uint8_t* p = out.at(x, y);
      return p[0] > 150 && p[2] < 100 ? 'r' : p[2] > 150 && p[0] < 100 ? 'b' : '?';
    };
    const struct {
      char expected;
      int x, y;
      const char* side;
    } probes[] = {{c.left, 2, c.height / 2, "left"},
                  {c.right, c.width - 3, c.height / 2, "right"},
                  {c.top, c.width / 2, 2, "top"},
                  {c.bottom, c.width / 2, c.height - 3, "bottom"}};
    // Probes sit two pixels in from each edge, at the middle of the other axis. Sides marked '-'
    // cross the border between halves and are not checked.
    for (const auto& probe : probes)
      if (probe.expected != '-') {
        EXPECT_EQ(colourAt(probe.x, probe.y), probe.expected) << probe.side;
      }
  }
}

// --- names and inputs as users have them ---------------------------------------------------------

// Frames in an output: files of a "%02d" sequence, packets of a video, 1 for a decodable PNG.
int framesIn(const kivtest::ScratchDir& scratch, const std::string& output) {
  // A '%' marks a sequence: its frames are the entries of its folder minus any kivhost
  // temporaries.
  if (output.find('%') != std::string::npos) {
    const std::string folder = output.substr(0, output.rfind('/'));
    return int(kivtest::ListFolder(folder).size() - kivtest::KivhostTempFiles(folder).size());
  }
  if (output.size() > 4 && output.compare(output.size() - 4, 4, ".png") == 0)
    return kivtest::ReadPng(output).empty() ? 0 : 1;
  // Any other output is taken as a video. The "file:" prefix keeps names such as take1:final.mp4
  // or concat:… from being read as protocols, and csv=p=0 prints only the packet count for atoi. A
  // failed probe gives -1, which fails the comparison.
  const RunResult probe = kivtest::RunProcess("/usr/bin/ffprobe",
                                              {"-v", "error", "-count_packets", "-show_entries",
                                               "stream=nb_read_packets", "-of", "csv=p=0", "file:" + output},
                                              {}, scratch);
  return probe.exitCode == 0 ? std::atoi(probe.out.c_str()) : -1;
}

TEST_F(KivhostSafety, NamesAndInputsAsUsersHaveThem) {
  if (!hasFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  makeClip("clip.mp4");  // 4 frames
  // Each copy is made by stream copy and so holds the same 4 frames. "file:" keeps the colon in
  // take1:final.mp4 from being read as a protocol prefix.
  for (const char* copy : {"clip.3gp", "clip.ts", "take1:final.mp4"}) {
    const RunResult made = ffmpeg({"-i", path("clip.mp4"), "-c", "copy", "file:" + path(copy)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  // Read as a protocol, this name would be clip.mp4 twice over (8 frames); the file has 2.
  const RunResult protocolName = ffmpeg({"-i", path("clip.mp4"), "-frames:v", "2", "-c", "copy", "-f", "mp4",
                                         "file:" + path("concat:clip.mp4|clip.mp4")});
  ASSERT_EQ(protocolName.exitCode, 0) << protocolName.err;
  const RunResult gif =
      ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=5", "-frames:v", "5", path("anim.gif")});
  ASSERT_EQ(gif.exitCode, 0) << gif.err;
  // gap lacks 0004 after 0001–0003, and gap1 lacks 0002 after 0000–0001; each case expects the
  // first missing name in the error.
  ASSERT_EQ(mkdir(path("gap").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path("gap1").c_str(), 0755), 0);
  for (const char* frame : {"gap/0001.png", "gap/0002.png", "gap/0003.png", "gap/0005.png", "gap/0006.png",
                            "gap1/0000.png", "gap1/0001.png", "gap1/0003.png"})
    ASSERT_TRUE(kivtest::WritePng(path(frame), halves(8, 6)));
  ASSERT_TRUE(kivtest::WritePng(path("panorama.png"), halves(20000, 2)));
  ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
  ASSERT_TRUE(kivtest::WriteFileBytes(path("real/target.png"), kPrecious));
  // The target is relative, so it resolves against the link's own folder; the render must write
  // through the link into real/target.png.
  ASSERT_EQ(symlink("real/target.png", path("link.png").c_str()), 0);
  ASSERT_EQ(mkdir(path("pipe:").c_str(), 0755), 0);
  // 246 + 4 = 250 bytes, which must succeed, while the 256-byte name in the failure table is
  // refused.
  const std::string longName = std::string(246, 'n') + ".png";  // 250 bytes
  for (const char* folder : {"o3gp", "ots", "ogif"}) ASSERT_EQ(mkdir(path(folder).c_str(), 0755), 0);

  struct Case {
    const char* what;
    std::string input, output;  // relative outputs run in the scratch folder
    int exitCode;
    const char* says;  // error fragment, or "" for a run that succeeds
    int frames;        // frames the output must hold on success
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"colon names in and out", "take1:final.mp4", "2024-01-01T12:30:00.mp4", 0, "", 4},
      {"a protocol's name is a file name", "concat:clip.mp4|clip.mp4", "oconcat.mp4", 0, "", 2},
      {"a folder named pipe:", "clip.mp4", "pipe:/out.mkv", 0, "", 4},
      {"Ogg takes its own codec", "clip.mp4", "out.ogv", 0, "", 4},
      {"3gp is read by probing", "clip.3gp", "o3gp/%02d.png", 0, "", 4},
      {"MPEG-TS is read by probing", "clip.ts", "ots/%02d.png", 0, "", 4},
      {"an animated GIF is a video", "anim.gif", "ogif/%02d.png", 0, "", 5},
      {"output through a symlink", "in.png", "link.png", 0, "", 1},
      {"a 250-byte file name", "in.png", longName, 0, "", 1},
      {"standard output is no output", "in.png", "-", 2, "no extension", 0},
      {"a gap in a sequence", "gap/%04d.png", "gapped.mp4", 2, "gap/0004.png is missing", 0},
      {"a gap of one frame", "gap1/%04d.png", "gapped.mp4", 2, "gap1/0002.png is missing", 0},
      {"input over the GL limit", "panorama.png", "pano.png", 2, "over this GL's limit", 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Outputs are passed without path() and the run starts in the scratch folder, so relative
    // names resolve as they would for a user typing them there.
    const RunResult result =
        kivhost({"render", KIV_TEST_PLUGIN_PATH, "-i", path(c.input), "-o", c.output, "-q"}, path(""));
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    if (c.exitCode == 0) {
      // With -q given, a successful run must leave stderr completely empty.
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(framesIn(scratch_, path(c.output)), c.frames);
    } else {
      const std::vector<std::string> err = kivtest::Lines(result.err);
      ASSERT_EQ(err.size(), 1u) << result.err;
      EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
    }
  }
  // The link is still a link, and its target holds the new picture.
  struct stat link {};
  // lstat describes the link itself, not its target, so this detects a link that was replaced by a
  // regular file.
  ASSERT_EQ(lstat(path("link.png").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  // 16 is in.png's width, so the target now holds the rendered picture instead of the precious
  // bytes.
  EXPECT_EQ(kivtest::ReadPng(path("real/target.png")).width, 16);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  // Temporaries could sit beside the resolved target, so real is checked as well as the scratch
  // folder.
  EXPECT_EQ(leftovers(path("real")), std::vector<std::string>{});
}

}  // namespace
