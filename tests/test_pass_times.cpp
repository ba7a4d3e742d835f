// Pass times: the printed line's exact form, each bucket's average in its own column, the
// 30-frame period, one set of queries per GL context and its release with the context's last
// instance, a host's own timer query left alone, and the switch read once at load (end to end
// through kivhost, where "hist", "pre" and "state" must read 0.000).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/PassTimes.h"
#include "ffgl/GLEntryPoints.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/KivhostRunner.h"

namespace {

const std::regex kLineForm(
    R"(^passes ms: stab (\d+\.\d{3}) fields (\d+\.\d{3}) hist (\d+\.\d{3}) pre (\d+\.\d{3}) )"
    R"(state (\d+\.\d{3}) main (\d+\.\d{3}) blit (\d+\.\d{3}) debris (\d+\.\d{3})$)");

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
  return text;
}

// The buckets in Render's order, with nothing between "hist", "pre" and "state", for one
// instance (`user`).
void Frame(kiv::PassTimes& times, const void* user = nullptr) {
  for (int k = 0; k < kiv::kPassBuckets; ++k) times.BeginBucket(kiv::PassBucket(k));
  times.Collect(user);
}

class PassTimesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kivtest::SharedContext().Ok());
    ASSERT_TRUE(ffglex::LoadGLEntryPoints());
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
  }
  void TearDown() override {
    if (out_) std::fclose(out_);
  }
  std::FILE* out_ = nullptr;
};

TEST_F(PassTimesTest, OneLineEveryThirtyCollections) {
  kiv::PassTimes times(true, out_);
  for (int i = 0; i < 29; ++i) Frame(times);
  EXPECT_EQ(Contents(out_), "");
  Frame(times);
  for (int i = 0; i < 30; ++i) Frame(times);
  const std::vector<std::string> lines = Lines(Contents(out_));
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLineForm)) << line;
    // Nothing ran between their marks: llvmpipe reads 0.000, zink's timestamps a few hundredths.
    for (int bucket : {3, 4, 5}) EXPECT_LT(std::stod(m[bucket]), 0.5) << line;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Stands in for a driver's timer: the query begun for the test's i-th bucket (the test names i
// before it begins the bucket) reports a time of its own, so every column's source can be told apart.
// Puts the driver's entry points back when it goes.
class KnownBucketTimes {
 public:
  KnownBucketTimes() : begin_(__glewBeginQuery), result_(__glewGetQueryObjectui64v) {
    realBegin = begin_;
    __glewBeginQuery = [](GLenum target, GLuint query) {
      bucketOf[query] = nextBucket;
      realBegin(target, query);
    };
    __glewGetQueryObjectui64v = [](GLuint query, GLenum, GLuint64* nanoseconds) {
      *nanoseconds = Nanoseconds(bucketOf[query]);
    };
  }
  ~KnownBucketTimes() {
    __glewBeginQuery = begin_;
    __glewGetQueryObjectui64v = result_;
  }
  KnownBucketTimes(const KnownBucketTimes&) = delete;
  KnownBucketTimes& operator=(const KnownBucketTimes&) = delete;

  // 0.125 ms, 0.250 ms, ... up to 1.000 ms: exact in binary and in the printed three decimals.
  static GLuint64 Nanoseconds(int bucket) { return GLuint64(bucket + 1) * 125000; }
  static inline int nextBucket = 0;

 private:
  static inline std::map<GLuint, int> bucketOf;
  static inline PFNGLBEGINQUERYPROC realBegin = nullptr;
  PFNGLBEGINQUERYPROC begin_;
  PFNGLGETQUERYOBJECTUI64VPROC result_;
};

TEST_F(PassTimesTest, EachBucketsTimeComesOutInItsOwnColumn) {
  const struct {
    kiv::PassBucket bucket;
    const char* column;
  } columns[] = {{kiv::kStab, "stab"}, {kiv::kFields, "fields"}, {kiv::kHist, "hist"},
                 {kiv::kPre, "pre"},   {kiv::kState, "state"},   {kiv::kMain, "main"},
                 {kiv::kBlit, "blit"}, {kiv::kDebris, "debris"}};
  KnownBucketTimes timer;
  kiv::PassTimes times(true, out_);
  const int user = 0;
  for (int frame = 0; frame < 30; ++frame) {
    for (int i = 0; i < kiv::kPassBuckets; ++i) {
      KnownBucketTimes::nextBucket = i;
      times.BeginBucket(columns[i].bucket);
    }
    times.Collect(&user);
  }
  times.Release(&user);
  std::string expected = "passes ms:";
  for (int i = 0; i < kiv::kPassBuckets; ++i) {
    char column[32];
    std::snprintf(column, sizeof column, " %s %.3f", columns[i].column,
                  double(KnownBucketTimes::Nanoseconds(i)) / 1e6);
    expected += column;
  }
  EXPECT_EQ(Contents(out_), expected + "\n");
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PassTimesTest, EachContextTimesWithItsOwnQueries) {
  kivtest::GLTestContext second;
  ASSERT_TRUE(second.Ok());
  kiv::PassTimes times(true, out_);
  for (int i = 0; i < 15; ++i) {
    kivtest::SharedContext().MakeCurrent();
    Frame(times);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    second.MakeCurrent();
    Frame(times);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  kivtest::SharedContext().MakeCurrent();
  EXPECT_EQ(Lines(Contents(out_)).size(), 1u);  // frames of both contexts count together
}

// A host that destroys a context and makes a new one may get the same handle back (Windows
// reuses them): the new context must not be handed the old one's query names. Contexts are made
// and destroyed in turn, each with two instances, until handles have come back a few times.
TEST_F(PassTimesTest, ContextUnderAReusedHandleStartsFresh) {
  kiv::PassTimes times(true, out_);
  const int first = 1, second = 2;
  std::set<void*> seen;
  int reused = 0;
  for (int round = 0; round < 40 && reused < 3; ++round) {
    kivtest::GLTestContext context;
    ASSERT_TRUE(context.Ok());
    reused += !seen.insert(context.Handle()).second;
    for (int i = 0; i < 2; ++i) {
      Frame(times, &first);
      Frame(times, &second);
      ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "round " << round;
    }
    const kivtest::LiveGLObjects withQueries = kivtest::CountLiveGLObjects();
    times.Release(&first);
    EXPECT_EQ(kivtest::CountLiveGLObjects(), withQueries) << "the context still has an instance";
    times.Release(&second);
    EXPECT_EQ(kivtest::CountLiveGLObjects().queries, withQueries.queries - kiv::kPassBuckets);
  }
  kivtest::SharedContext().MakeCurrent();
  if (reused == 0) GTEST_SKIP() << "no context handle came back in 40 rounds";
}

TEST_F(PassTimesTest, HostTimerQueryIsLeftOpen) {
  GLuint hostQuery = 0;
  glGenQueries(1, &hostQuery);
  glBeginQuery(GL_TIME_ELAPSED, hostQuery);
  kiv::PassTimes times(true, out_);
  Frame(times);
  GLint current = 0;
  glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &current);
  EXPECT_EQ(GLuint(current), hostQuery);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glEndQuery(GL_TIME_ELAPSED);
  glDeleteQueries(1, &hostQuery);
}

TEST(PassTimesSwitch, ReadOnceAtLoad) {
  if (std::getenv("FX_PASS_TIMES")) GTEST_SKIP() << "FX_PASS_TIMES is set for this run";
  setenv("FX_PASS_TIMES", "1", 1);
  EXPECT_FALSE(kiv::ProcessPassTimes().Enabled());
  unsetenv("FX_PASS_TIMES");
}

// The plugin as a host loads it: an empty value switches the pass times on, 30 frames print
// one line, and Render's three empty buckets hold no pass: each reads under a tenth of the main
// pass. llvmpipe times a query on the CPU, so an empty bucket can read a microsecond or two on a
// busy machine; zink's timestamps of an empty stretch read 0.06-0.18 ms, the main pass 7 ms.
TEST(PassTimesSwitch, EmptyValueEnablesThemInThePlugin) {
  kivtest::ScratchDir scratch("pass_times");
  ASSERT_TRUE(scratch.ok());
  kivtest::Image still(32, 18);
  for (int y = 0; y < still.height; ++y)
    for (int x = 0; x < still.width; ++x) {
      uint8_t* p = still.at(x, y);
      p[0] = p[1] = p[2] = uint8_t(x * 8);
      p[3] = 255;
    }
  ASSERT_TRUE(kivtest::WritePng(scratch.Path("in.png"), still));
  const std::vector<std::string> args = {"render",   KIV_PLUGIN_PATH,
                                         "-i",       scratch.Path("in.png"),
                                         "-o",       scratch.Folder("out") + "/%02d.png",
                                         "--size",   "64x36",
                                         "--frames", "30",
                                         "-q"};

  const kivtest::RunResult on = kivtest::RunProcess(KIVHOST_PATH, args, {"FX_PASS_TIMES="}, scratch);
  ASSERT_EQ(on.exitCode, 0) << on.err;
  int printed = 0;
  for (const std::string& line : Lines(on.err)) {
    std::smatch m;
    if (!std::regex_match(line, m, kLineForm)) continue;
    ++printed;
    for (int bucket = 3; bucket <= 5; ++bucket) EXPECT_LT(std::stod(m[bucket]), 0.1 * std::stod(m[6])) << line;
  }
  EXPECT_EQ(printed, 1) << on.err;
}

}  // namespace
