// The Windows leg: the cross-built kivhost.exe and KivTolmanet.dll under Wine (WGL served by
// Mesa's llvmpipe through Wine's GLX) against the Linux kivhost and KivTolmanet.so on the same
// llvmpipe. The two builds share every line of plugin code, so any difference is the Windows
// platform layer, the Windows GL loading or the host's WGL side.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/KivhostRunner.h"
#include "tests/support/PerfLineForm.h"

namespace kivtest {
namespace {

constexpr int kMaxChannelDifference = 2;  // out of 255

// Unix path as a Windows program under Wine sees it (drive Z: is the Unix root).
std::string WinePath(const std::string& path) { return "Z:" + path; }
// The same with Windows separators, as a Windows user's settings would hold it.
std::string WindowsPath(const std::string& path) {
  std::string windows = WinePath(path);
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows text-mode stdout
    lines.push_back(line);
  }
  return lines;
}

// The lines of `output`, with the one line naming the plugin path replaced by a marker.
std::vector<std::string> WithoutPath(const std::string& output, const std::string& path) {
  std::vector<std::string> lines = Lines(output);
  for (std::string& line : lines) {
    const size_t at = line.find(path);
    if (at != std::string::npos) line.replace(at, path.size(), "<plugin>");
  }
  return lines;
}

void ExpectSameLines(const std::vector<std::string>& onLinux, const std::vector<std::string>& onWindows) {
  ASSERT_FALSE(onLinux.empty());
  for (size_t i = 0; i < std::max(onLinux.size(), onWindows.size()); ++i) {
    const std::string expected = i < onLinux.size() ? onLinux[i] : "(no line)";
    const std::string observed = i < onWindows.size() ? onWindows[i] : "(no line)";
    EXPECT_EQ(expected, observed) << "line " << i + 1;
  }
}

// A picture with a bright disc that moves by `step` pixels a frame over a coloured ramp, so the
// motion field, the blob tracker and the bursts all have work.
Image MovingDisc(int w, int h, int step) {
  Image image(w, h);
  const double cx = 24 + 10.0 * step, cy = h / 2.0, r = h / 3.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.at(x, y);
      const bool disc = std::hypot(x - cx, y - cy) < r;
      p[0] = disc ? 250 : uint8_t(30 + 150 * x / (w - 1));
      p[1] = disc ? 245 : uint8_t(40 + 120 * y / (h - 1));
      p[2] = disc ? 240 : ((x / 5 + y / 5) % 2 ? 150 : 30);
      p[3] = 255;
    }
  return image;
}

class WineLeg : public ::testing::Test {
 protected:
  RunResult Linux(const std::vector<std::string>& args) {
    return RunProcess(KIVHOST_PATH, args, {"FX_DEMO_CLOCK=1"}, scratch_);
  }
  // kivhost.exe, or another Windows `program`; `env` adds "NAME=VALUE" entries.
  RunResult Windows(const std::vector<std::string>& args, std::vector<std::string> env = {},
                    const char* program = KIV_WINDOWS_HOST) {
    std::vector<std::string> all = {KIV_WINE_PREFIX, program};
    all.insert(all.end(), args.begin(), args.end());
    env.push_back("FX_DEMO_CLOCK=1");
    RunResult result = RunProcess(KIV_UNDER_WINE, all, env, scratch_);
    if (result.exitCode == 125) ADD_FAILURE() << "Wine/Xvfb set-up failed: " << result.err;
    return result;
  }

  // Renders `input` through both hosts into two PNG sequences; every frame must match.
  void ExpectSameRender(const std::string& input, int frames, const std::vector<std::string>& extra) {
    const std::string linuxOut = scratch_.Folder("onLinux"), windowsOut = scratch_.Folder("onWindows");
    std::vector<std::string> linuxArgs = {"render", KIV_PLUGIN_PATH,        "-i", input,
                                          "-o",     linuxOut + "/%04d.png", "-q"};
    std::vector<std::string> windowsArgs = {
        "render", WinePath(KIV_WINDOWS_PLUGIN),       "-i", WinePath(input),
        "-o",     WinePath(windowsOut + "/%04d.png"), "-q"};
    linuxArgs.insert(linuxArgs.end(), extra.begin(), extra.end());
    windowsArgs.insert(windowsArgs.end(), extra.begin(), extra.end());
    const RunResult onLinux = Linux(linuxArgs);
    ASSERT_EQ(onLinux.exitCode, 0) << onLinux.err;
    const RunResult onWindows = Windows(windowsArgs);
    ASSERT_EQ(onWindows.exitCode, 0) << onWindows.out << onWindows.err;

    for (int f = 0; f < frames; ++f) {
      char name[16];
      std::snprintf(name, sizeof name, "/%04d.png", f);
      const Image expected = ReadPng(linuxOut + name), observed = ReadPng(windowsOut + name);
      ASSERT_FALSE(expected.empty()) << "Linux frame " << f;
      ASSERT_FALSE(observed.empty()) << "Windows frame " << f;
      ASSERT_EQ(expected.width, observed.width);
      ASSERT_EQ(expected.height, observed.height);
      int worst = 0;
      size_t worstAt = 0;
      for (size_t i = 0; i < expected.rgba.size(); ++i) {
        const int d = std::abs(int(expected.rgba[i]) - int(observed.rgba[i]));
        if (d > worst) worst = d, worstAt = i;
      }
      EXPECT_LE(worst, kMaxChannelDifference)
          << "frame " << f << ": pixel " << worstAt / 4 % expected.width << ","
          << worstAt / 4 / expected.width << " channel " << worstAt % 4 << ": Linux "
          << int(expected.rgba[worstAt]) << ", Windows " << int(observed.rgba[worstAt]);
    }
  }

  ScratchDir scratch_{"wine_leg"};
};

TEST_F(WineLeg, InfoMatchesLinuxLineForLine) {
  const RunResult onLinux = Linux({"info", KIV_PLUGIN_PATH});
  ASSERT_EQ(onLinux.exitCode, 0) << onLinux.err;
  const RunResult onWindows = Windows({"info", WinePath(KIV_WINDOWS_PLUGIN)});
  ASSERT_EQ(onWindows.exitCode, 0) << onWindows.out << onWindows.err;
  ExpectSameLines(WithoutPath(onLinux.out, KIV_PLUGIN_PATH),
                  WithoutPath(onWindows.out, WinePath(KIV_WINDOWS_PLUGIN)));
}

// Two instances, frames, resize and teardown with every call under the strict host-state
// check; the report (call counts included) is the Linux one.
TEST_F(WineLeg, CheckPassesAsOnLinux) {
  const RunResult onLinux = Linux({"check", KIV_PLUGIN_PATH, "--size", "96x54", "--frames", "3"});
  ASSERT_EQ(onLinux.exitCode, 0) << onLinux.out << onLinux.err;
  const RunResult onWindows =
      Windows({"check", WinePath(KIV_WINDOWS_PLUGIN), "--size", "96x54", "--frames", "3"});
  ASSERT_EQ(onWindows.exitCode, 0) << onWindows.out << onWindows.err;
  EXPECT_EQ(onWindows.err, "");
  ExpectSameLines(WithoutPath(onLinux.out, KIV_PLUGIN_PATH),
                  WithoutPath(onWindows.out, WinePath(KIV_WINDOWS_PLUGIN)));
}

TEST_F(WineLeg, StillRendersAsOnLinux) {
  const std::string input = scratch_.Path("still.png");
  ASSERT_TRUE(WritePng(input, MovingDisc(128, 32, 0)));
  ExpectSameRender(input, 1, {"--set", "Hue=0.3", "--set", "Scope=Full Frame"});
}

// A moving disc over several frames: the temporal fields, the frame clock and the blob
// tracker's readback all carry state from frame to frame.
TEST_F(WineLeg, SequenceRendersAsOnLinux) {
  const std::string folder = scratch_.Folder("input");
  constexpr int kFrames = 4;
  for (int f = 0; f < kFrames; ++f) {
    char name[16];
    std::snprintf(name, sizeof name, "/%04d.png", f);
    ASSERT_TRUE(WritePng(folder + name, MovingDisc(128, 32, f)));
  }
  ExpectSameRender(folder + "/%04d.png", kFrames, {"--set", "Blob_Source=Motion"});
}

// The strict host-state check works on WGL too: a plugin that leaves state changed stops the
// Windows run with the Linux host's line. One leak each of a capability, a binding and an error.
TEST_F(WineLeg, LeaksStopTheRunAsOnLinux) {
  kivtest::Image picture(16, 8);
  for (size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = uint8_t(i * 7);
  const std::string input = scratch_.Path("in.png");
  ASSERT_TRUE(WritePng(input, picture));
  for (const char* leak : {"Blend", "Framebuffer", "Error"}) {
    SCOPED_TRACE(leak);
    const std::string set = std::string("Leak=") + leak;
    const RunResult onLinux = Linux(
        {"render", KIV_LEAK_PLUGIN_PATH, "-i", input, "-o", scratch_.Path("linux.png"), "--set", set, "-q"});
    const RunResult onWindows = Windows({"render", WinePath(KIV_WINDOWS_LEAK_PLUGIN), "-i", WinePath(input),
                                         "-o", WinePath(scratch_.Path("windows.png")), "--set", set, "-q"});
    EXPECT_EQ(onLinux.exitCode, 1) << onLinux.err;
    EXPECT_EQ(onWindows.exitCode, 1) << onWindows.err;
    EXPECT_NE(onLinux.err.find("broke the host-state contract"), std::string::npos) << onLinux.err;
    ExpectSameLines(Lines(onLinux.err), Lines(onWindows.err));
  }
}

// A failed Windows render leaves an existing output as it was and no temporary file beside it:
// a bad --set stops the run before anything is made; an undecodable second input frame stops it
// after frame 0 went to its temporary file, so that file's removal is the Windows file calls'.
TEST_F(WineLeg, FailedRenderLeavesTheOutputUnchanged) {
  const std::string input = scratch_.Folder("input");
  ASSERT_TRUE(WritePng(input + "/0000.png", MovingDisc(32, 16, 0)));
  ASSERT_TRUE(WriteFileBytes(input + "/0001.png", "not a picture"));
  const std::string folder = scratch_.Folder("out");
  const struct {
    const char* what;
    std::string input, output;
    const char* set;
  } cases[] = {
      {"bad --set", input + "/0000.png", folder + "/0000.png", "NoSuchParameter=1"},
      {"bad second frame", input + "/%04d.png", folder + "/%04d.png", "Hue=0.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileBytes(folder + "/0000.png", "precious bytes"));
    const RunResult run = Windows({"render", WinePath(KIV_WINDOWS_PLUGIN), "-i", WinePath(c.input), "-o",
                                   WinePath(c.output), "--set", c.set, "-q"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(ReadFileBytes(folder + "/0000.png"), "precious bytes");
    EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"0000.png"});
  }
}

// A program that does not compile: its report is one line on standard output and the same
// line with its "\n", in one call, on the debugger output (Wine's debugstr channel shows
// OutputDebugStringA), so reports from two threads cannot interleave.
TEST_F(WineLeg, ShaderReportGoesToStdoutAndDebuggerOutput) {
  const RunResult run = Windows({"check", WinePath(KIV_WINDOWS_BROKEN_PLUGIN)}, {"KIV_WINEDEBUG=+debugstr"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  std::vector<std::string> reports;
  for (const std::string& line : Lines(run.out))
    if (line.rfind("Fragment Shader error: ", 0) == 0) reports.push_back(line);
  ASSERT_EQ(reports.size(), 1u) << run.out;
  EXPECT_NE(reports[0].find("undeclaredColour"), std::string::npos) << reports[0];

  const std::vector<std::string> debugger = Lines(run.err);
  const std::string expectedLine = "OutputDebugStringA \"" + reports[0] + "\\n\"";
  const auto at = std::find_if(debugger.begin(), debugger.end(), [&](const std::string& line) {
    return line.size() >= expectedLine.size() &&
           line.compare(line.size() - expectedLine.size(), expectedLine.size(), expectedLine) == 0;
  });
  EXPECT_NE(at, debugger.end()) << "no debugger output of the report in:\n" << run.err;
}

// A scratch folder "Zoë\Documents\KivFX\" holding a "perf_on" marker; returns the "Zoë" folder.
std::string MarkedOneDrive(const ScratchDir& scratch) {
  const std::string oneDrive = scratch.Folder("Zo\xc3\xab");  // UTF-8 on this side
  const std::string folder = scratch.Folder("Zo\xc3\xab/Documents") + "/KivFX/";
  EXPECT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
  std::ofstream(folder + "perf_on").flush();
  return oneDrive;
}

// The candidates as Windows serves their sources: the shell's documents folder, then "OneDrive",
// "USERPROFILE" and "PUBLIC". Wine sets the last two from its profile for every process, and its
// documents folder is the profile's "Documents", so the list holds one candidate twice. Without
// a UTF-8 manifest the narrow environment is in the ANSI code page, so the "OneDrive" path is
// not UTF-8 and only the ANSI conversion finds the marker in it.
TEST_F(WineLeg, SettingsFoldersInOrderEndingInBackslashes) {
  const std::string oneDrive = MarkedOneDrive(scratch_);
  const RunResult run = Windows({"perf_on"}, {"OneDrive=" + WindowsPath(oneDrive), "LC_ALL=C.UTF-8"},
                                KIV_WINDOWS_SETTINGS_FOLDERS);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  const std::string tail = "\\Documents\\KivFX\\";
  const std::string& documents = lines[0];
  ASSERT_EQ(documents.rfind("C:\\users\\", 0), 0u) << documents;
  ASSERT_GT(documents.size(), tail.size() + 2);
  EXPECT_EQ(documents.compare(documents.size() - tail.size() - 2, tail.size() + 2, tail + "\t0"), 0)
      << documents;
  std::string ansiOneDrive = WindowsPath(oneDrive);
  ansiOneDrive.replace(ansiOneDrive.size() - 2, 2, "\xeb");  // "ë" in Windows-1252
  EXPECT_EQ(lines[1], ansiOneDrive + tail + "\t1");
  EXPECT_EQ(lines[2], documents);
  EXPECT_EQ(lines[3], "C:\\users\\Public" + tail + "\t0");

  // The shell named a real folder: C: is the prefix's drive_c.
  std::string unixDocuments = KIV_WINE_PREFIX "/drive_c/" + documents.substr(3, documents.size() - 3 - 8);
  std::replace(unixDocuments.begin(), unixDocuments.end(), '\\', '/');
  struct stat info;
  EXPECT_EQ(stat(unixDocuments.c_str(), &info), 0) << unixDocuments;
}

// The plugin in kivhost.exe, whose manifest makes UTF-8 the code page, so there the "OneDrive"
// path is UTF-8 text with a non-ASCII letter: the marker is found and the line is appended next
// to it, with a bare line feed. The log's clock is the real one, so the render runs until the
// first 5-second window has been written.
TEST_F(WineLeg, PerfLogLineInTheMarkedFolder) {
  const std::string oneDrive = MarkedOneDrive(scratch_);
  const std::string folder = oneDrive + "/Documents/KivFX/";
  const std::string input = scratch_.Path("in.png");
  ASSERT_TRUE(WritePng(input, MovingDisc(32, 16, 0)));
  const std::string frames = scratch_.Folder("frames");

  const RunResult run = Windows({"render", WinePath(KIV_WINDOWS_PLUGIN), "-i", WinePath(input), "-o",
                                 WinePath(frames + "/%05d.png"), "--frames", "5000", "-q"},
                                {"OneDrive=" + WindowsPath(oneDrive), "LC_ALL=C.UTF-8",
                                 "KIV_WINE_UNTIL=" + folder + "perf.log"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  std::ifstream log(folder + "perf.log", std::ios::binary);
  std::string line;
  ASSERT_TRUE(std::getline(log, line)) << "no perf.log in " << folder;
  EXPECT_TRUE(log.good()) << "the line has no line feed";
  ASSERT_FALSE(line.empty());
  EXPECT_NE(line.back(), '\r');
  const ParsedPerfLine p = ParsePerfLine(line);
  ASSERT_TRUE(p.ok) << line;
  EXPECT_EQ(p.name, "Kiv Tolmanet    ");
  EXPECT_EQ(p.width, "   32");
  EXPECT_EQ(p.height, "16   ");
  EXPECT_EQ(p.scale, "100");
  EXPECT_GT(std::stod(p.fps), 0.0) << line;
  EXPECT_GT(std::stod(p.cpuMean), 0.0) << line;
  // The timestamp queries answer through WGL too: at least one GPU sample in the window.
  EXPECT_GE(std::stod(p.gpuMean), 0.0) << line;
  EXPECT_GE(std::stod(p.gpuMax), std::stod(p.gpuMean)) << line;
}

}  // namespace
}  // namespace kivtest
