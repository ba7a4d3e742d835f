// The performance log on a real GL context with a clock the test moves: switching on and off
// with the marker, which folder wins, the line's exact form, windows without GPU samples, two
// instances, files that cannot be written or fill up, and the queries freed in Clean.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "diagnostics/PerfLog.h"
#include "ffgl/GLEntryPoints.h"
#include "platform/UserFiles.h"
#include "tests/support/FakePerfInputs.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/KivhostRunner.h"
#include "tests/support/PerfLineForm.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using ParsedLine = kivtest::ParsedPerfLine;
constexpr auto Parse = kivtest::ParsePerfLine;

void Touch(const std::string& path) { std::ofstream(path) << ""; }

class PerfLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kivtest::SharedContext().Ok());
    ASSERT_TRUE(ffglex::LoadGLEntryPoints());
    ASSERT_TRUE(scratch_.ok());
    docs_ = scratch_.Folder("docs") + "/";
    other_ = scratch_.Folder("other") + "/";
    inputs_.folders = {docs_, other_};
  }

  // One frame of `cpu` seconds starting at `t`.
  void Frame(kiv::PerfLog& log, double t, double cpu = 0.002, int w = 640, int h = 360, float scale = 1.f) {
    inputs_.now = t;
    log.BeginPerfFrame();
    inputs_.now = t + cpu;
    log.EndPerfFrame(w, h, scale);
  }
  // Frames every `step` seconds over [from, to).
  void Frames(kiv::PerfLog& log, double from, double to, double step = 0.5) {
    for (double t = from; t < to - 1e-9; t += step) Frame(log, t);
  }

  kivtest::ScratchDir scratch_{"perf_log"};
  std::string docs_, other_;
  kivtest::FakePerfInputs inputs_;
  kiv::PerfSwitch switch_{inputs_};
};

TEST_F(PerfLogTest, MarkerSwitchesTheLogOnAndOffAtChecks) {
  kiv::PerfLog log(switch_);
  Frame(log, 0);
  EXPECT_FALSE(log.Active());
  Touch(docs_ + "perf_on");
  Frame(log, 2.9);  // the next check is due at 3
  EXPECT_FALSE(log.Active());
  Frame(log, 3);
  EXPECT_TRUE(log.Active());
  Frames(log, 3.5, 8.5);  // the window of 3..8 ends with the frame at 8
  EXPECT_EQ(Lines(docs_ + "perf.log").size(), 1u);

  std::remove((docs_ + "perf_on").c_str());
  Frame(log, 9);  // check due at 9
  EXPECT_FALSE(log.Active());
  Frames(log, 9.5, 20);
  EXPECT_EQ(Lines(docs_ + "perf.log").size(), 1u);

  inputs_.perfVariable = true;  // "FX_PERF" alone logs to the first candidate; seen at 21
  Frames(log, 20, 27);
  EXPECT_TRUE(log.Active());
  EXPECT_EQ(Lines(docs_ + "perf.log").size(), 2u);
}

TEST_F(PerfLogTest, FirstFolderHoldingTheMarkerGetsTheLog) {
  struct Case {
    const char* what;
    bool markerInDocs, markerInOther, variable;
    const std::string* expectedFolder;
    const std::string* emptyFolder;
  };
  const Case cases[] = {
      {"marker in both: documents wins", true, true, false, &docs_, &other_},
      {"marker only in the later folder", false, true, false, &other_, &docs_},
      {"marker in the later folder beats FX_PERF's default", false, true, true, &other_, &docs_},
      {"FX_PERF alone: the first candidate", false, false, true, &docs_, &other_},
  };
  for (const Case& c : cases) {
    for (const std::string* folder : {&docs_, &other_}) {
      std::remove((*folder + "perf_on").c_str());
      std::remove((*folder + "perf.log").c_str());
    }
    if (c.markerInDocs) Touch(docs_ + "perf_on");
    if (c.markerInOther) Touch(other_ + "perf_on");
    inputs_.perfVariable = c.variable;
    kiv::PerfSwitch shared(inputs_);
    kiv::PerfLog log(shared);
    Frames(log, 0, 5.5);
    EXPECT_EQ(Lines(*c.expectedFolder + "perf.log").size(), 1u) << c.what;
    EXPECT_TRUE(Lines(*c.emptyFolder + "perf.log").empty()) << c.what;
  }
}

TEST_F(PerfLogTest, LineHasTheExactFormAndValues) {
  inputs_.perfVariable = true;
  kiv::PerfLog log(switch_);
  // Eleven frames over 0..5 s; the GPU finishes each one, so samples become available.
  for (int i = 0; i <= 10; ++i) {
    Frame(log, i * 0.5, i == 4 ? 0.004 : 0.002, 1920, 1080, 0.75f);
    glFinish();
  }
  const std::vector<std::string> lines = Lines(docs_ + "perf.log");
  ASSERT_EQ(lines.size(), 1u);
  const ParsedLine p = Parse(lines[0]);
  ASSERT_TRUE(p.ok) << lines[0];
  EXPECT_EQ(p.name, "Kiv Tolmanet    ");
  EXPECT_EQ(p.width, " 1920");
  EXPECT_EQ(p.height, "1080 ");
  EXPECT_EQ(p.scale, " 75");
  EXPECT_EQ(p.fps, "  2.2");      // 11 frames over 5.002 s
  EXPECT_EQ(p.cpuMean, " 2.18");  // (10 x 2 + 4) / 11 ms
  EXPECT_EQ(p.cpuMax, " 4.00");
  const double gpuMean = std::stod(p.gpuMean), gpuMax = std::stod(p.gpuMax);
  EXPECT_GE(gpuMean, 0.0) << "no GPU sample was read";
  EXPECT_GE(gpuMax, gpuMean);
}

TEST_F(PerfLogTest, WindowWithoutGpuSamplesWritesMinusOne) {
  inputs_.perfVariable = true;
  kiv::PerfLog log(switch_);
  Frame(log, 0, 5.0);  // one frame fills the window; its timestamps are never read in it
  const std::vector<std::string> lines = Lines(docs_ + "perf.log");
  ASSERT_EQ(lines.size(), 1u);
  // The 5000 ms CPU figure outgrows its column, so the GPU part is matched as text.
  EXPECT_NE(lines[0].find("    0.2 fps  gpu  -1.00 ms (max   0.00)  cpu 5000.00 ms"), std::string::npos)
      << lines[0];
}

TEST_F(PerfLogTest, TwoInstancesWriteTheirOwnLines) {
  Touch(docs_ + "perf_on");
  kiv::PerfLog first(switch_), second(switch_);
  for (double t = 0; t < 10.2; t += 0.5) {
    Frame(first, t, 0.002, 640, 360);
    Frame(second, t + 0.1, 0.003, 320, 180);
  }
  const std::vector<std::string> lines = Lines(docs_ + "perf.log");
  ASSERT_EQ(lines.size(), 4u);
  int firsts = 0, seconds = 0;
  for (const std::string& line : lines) {
    const ParsedLine p = Parse(line);
    ASSERT_TRUE(p.ok) << line;
    if (p.width == "  640") firsts += p.cpuMean == " 2.00";
    if (p.width == "  320") seconds += p.cpuMean == " 3.00";
  }
  EXPECT_EQ(firsts, 2);
  EXPECT_EQ(seconds, 2);
}

TEST_F(PerfLogTest, UnwritableLogLosesOnlyItsWindow) {
  inputs_.perfVariable = true;
  const std::string missing = scratch_.Path("missing") + "/";
  inputs_.folders = {missing};
  kiv::PerfLog log(switch_);
  Frames(log, 0, 5.5);  // the folder does not exist: the line is dropped
  EXPECT_TRUE(log.Active());
  scratch_.Folder("missing");
  Frames(log, 5.5, 11);
  EXPECT_EQ(Lines(missing + "perf.log").size(), 1u);

  // A FIFO in the log's place would block an ordinary open until a reader came.
  std::remove((missing + "perf.log").c_str());
  ASSERT_EQ(mkfifo((missing + "perf.log").c_str(), 0644), 0);
  Frames(log, 11, 17);
  EXPECT_TRUE(log.Active());
  log.Release();
}

// At the process's file-size limit a line that does not fit is cut back to where it began (no
// half line for the next one to be glued onto), and the limit's signal, whose default action
// ends the process, never reaches it. In a child, whose limit and signal state are its own.
TEST(PerfLogFile, FileSizeLimitKeepsWholeLinesAndTheProcess) {
  kivtest::ScratchDir scratch("perf_fsize");
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.Path("perf.log");
  const std::string line = std::string(99, 'x') + "\n";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{250, 250};  // two and a half lines
    setrlimit(RLIMIT_FSIZE, &limit);
    int whole = 0;
    for (int i = 0; i < 4; ++i) whole += platform::AppendWholeLines(path, line.data(), line.size());
    sigset_t pending, blocked;
    sigpending(&pending);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    const bool signalGone = !sigismember(&pending, SIGXFSZ) && !sigismember(&blocked, SIGXFSZ);
    _exit(signalGone ? whole : 100 + whole);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2) << "whole lines written; 100 more: the signal was left pending or blocked";
  EXPECT_EQ(kivtest::ReadFileBytes(path), line + line);
}

TEST_F(PerfLogTest, CleanDeletesTheTimestampQueries) {
  inputs_.perfVariable = true;
  const kivtest::LiveGLObjects before = kivtest::CountLiveGLObjects();
  kiv::PerfLog log(switch_);
  for (double t = 0; t < 2; t += 0.5) {
    Frame(log, t);
    glFinish();  // every ring slot gets used
  }
  EXPECT_EQ(kivtest::CountLiveGLObjects().queries, before.queries + 8);
  log.Release();
  EXPECT_EQ(kivtest::CountLiveGLObjects(), before);
  EXPECT_TRUE(log.Active());  // the state stays; the next frame makes new queries
  Frames(log, 2, 5.5);
  EXPECT_EQ(Lines(docs_ + "perf.log").size(), 1u);
  log.Release();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PerfLogTest, SharedSwitchWaitsThreeSecondsUnlessTheClockWentBack) {
  kiv::PerfSwitch shared(inputs_);
  shared.Reevaluate(100);
  EXPECT_FALSE(shared.On());
  Touch(other_ + "perf_on");
  shared.Reevaluate(102.9);
  EXPECT_FALSE(shared.On());
  shared.Reevaluate(103);
  EXPECT_TRUE(shared.On());
  EXPECT_EQ(shared.Folder(), other_);
  std::remove((other_ + "perf_on").c_str());
  shared.Reevaluate(96.5);  // next check at 106 is still within 10 s of now: not due
  EXPECT_TRUE(shared.On());
  shared.Reevaluate(95.9);  // more than 10 s before the next check: the clock went back
  EXPECT_FALSE(shared.On());
  EXPECT_EQ(shared.Folder(), "");
}

// --- the line itself ---------------------------------------------------------------------------

TEST(PerfLine, DocumentedExample) {
  kiv::PerfLine line;
  line.stamp = "2025-03-14 21:05:09";
  line.name = "Kiv Tolmanet";
  line.width = 1920;
  line.height = 1080;
  line.scale = 0.75;
  line.fps = 59.9;
  line.gpuMean = 3.22;
  line.gpuMax = 5.5;
  line.cpuMean = 1.84;
  line.cpuMax = 4.02;
  char text[256];
  const size_t n = kiv::FormatPerfLine(text, sizeof text, line);
  EXPECT_EQ(
      std::string(text, n),
      "2025-03-14 21:05:09  Kiv Tolmanet       1920x1080  scale  75%   59.9 fps  gpu   3.22 ms (max   5.50)  "
      "cpu  1.84 ms (max  4.02)\n");
}

TEST(PerfLine, PluginNamePaddedOrCutAtSixteen) {
  const char unterminated[16] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',
                                 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
  struct Case {
    const char* field;
    const char* expected;
  };
  const Case cases[] = {
      {"Kiv", "Kiv"},
      {"Sixteen chars ok", "Sixteen chars ok"},
      {"A name longer than sixteen", "A name longer th"},
      {unterminated, "ABCDEFGHIJKLMNOP"},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    char name[17];
    kiv::PluginLogName(c.field, name);
    EXPECT_STREQ(name, c.expected);
    kiv::PerfLine line;
    line.stamp = "2025-03-14 21:05:09";
    line.name = name;
    char text[256];
    kiv::FormatPerfLine(text, sizeof text, line);
    const ParsedLine p = Parse(std::string(text).substr(0, std::string(text).size() - 1));
    ASSERT_TRUE(p.ok) << text;
    EXPECT_EQ(p.name, (std::string(c.expected) + std::string(16, ' ')).substr(0, 16));
  }
}

}  // namespace
