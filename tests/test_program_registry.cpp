// Programs shared per GL context through the process-wide registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ffgl/FFGLShader.h"
#include "platform/Platform.h"
#include "shaders/PassVertexShader.h"
#include "shaders/ProgramRegistry.h"
#include "tests/support/GLTestContext.h"

namespace {

using ffglex::FFGLShader;
using kiv::ProgramRegistry;

// kFragment declares the uniform gain that FindUniform looks up. kOtherFragment is a different
// text, so it gets an entry of its own.
const std::string kFragment =
    "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nuniform float gain;\n"
    "void main() { fragColor = vec4(uv * gain, 0.0, 1.0); }\n";
const std::string kOtherFragment =
    "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nvoid main() { fragColor = vec4(uv, 1.0, 1.0); }\n";

class ProgramRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every count here is taken for the current context, so the registry is installed and the
    // shared context set up before each test compiles anything.
    kiv::ProgramRegistry::Install();
    kivtest::SharedContext();
  }
  // Entries counts only the registry's entries for whichever context is current.
  size_t Entries() const { return ProgramRegistry::Instance().EntryCount(platform::CurrentGLContext()); }
};

TEST_F(ProgramRegistryTest, EqualTextsShareOneProgramUntilTheLastRelease) {
  FFGLShader a, b, c;
  ASSERT_TRUE(a.Compile(kiv::kPassVertexShader, kFragment));
  ASSERT_TRUE(b.Compile(kiv::kPassVertexShader, kFragment));
  ASSERT_TRUE(c.Compile(kiv::kPassVertexShader, kOtherFragment));
  // Equal vertex and fragment texts give the same GL program; any difference in text gives a
  // separate one.
  EXPECT_EQ(a.GetGLID(), b.GetGLID());
  EXPECT_NE(a.GetGLID(), c.GetGLID());
  EXPECT_EQ(Entries(), 2u);
  // The shared entry counts both holders, a and b.
  EXPECT_EQ(ProgramRegistry::RefCount(a.Entry()), 2);
  EXPECT_GE(a.FindUniform("gain"), 0);
  EXPECT_EQ(a.FindUniform("missing"), -1);

  const GLuint shared = a.GetGLID();
  a.FreeGLResources();  // the first release keeps the program for b
  EXPECT_EQ(a.GetGLID(), 0u);
  // The program must outlive a's release because b still refers to it.
  EXPECT_EQ(glIsProgram(shared), GL_TRUE);
  EXPECT_EQ(ProgramRegistry::RefCount(b.Entry()), 1);
  b.FreeGLResources();
  // Once the last holder lets go, the registry deletes the program itself, so the driver no longer
  // knows the name.
  EXPECT_EQ(glIsProgram(shared), GL_FALSE);
  c.FreeGLResources();
  // c's release removes the second entry, which leaves the context with no entries.
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(ProgramRegistryTest, RecompilingReleasesWhatTheObjectHeld) {
  FFGLShader a;
  ASSERT_TRUE(a.Compile(kiv::kPassVertexShader, kFragment));
  const GLuint first = a.GetGLID();
  // a was the only holder of its first program, so recompiling with another text deletes that
  // program, and only the new entry remains.
  ASSERT_TRUE(a.Compile(kiv::kPassVertexShader, kOtherFragment));
  EXPECT_EQ(glIsProgram(first), GL_FALSE);
  EXPECT_EQ(Entries(), 1u);
  EXPECT_FALSE(a.Compile("", kFragment));  // no vertex text: fails without a report
  a.FreeGLResources();
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(ProgramRegistryTest, ProgramTheDriverNoLongerHasIsNotReused) {
  FFGLShader a, b;
  ASSERT_TRUE(a.Compile(kiv::kPassVertexShader, kFragment));
  const GLuint stale = a.GetGLID();
  // The registry has to find out that the program is gone rather than hand out the stale name. a's
  // entry is still counted, which is why two entries remain.
  glDeleteProgram(stale);  // someone else deleted it behind the registry's back
  ASSERT_TRUE(b.Compile(kiv::kPassVertexShader, kFragment));
  EXPECT_NE(b.GetGLID(), stale);
  EXPECT_EQ(glIsProgram(b.GetGLID()), GL_TRUE);
  EXPECT_EQ(Entries(), 2u);
  a.FreeGLResources();
  b.FreeGLResources();
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(ProgramRegistryTest, EntriesBelongToTheirContext) {
  FFGLShader onFirst;
  ASSERT_TRUE(onFirst.Compile(kiv::kPassVertexShader, kFragment));
  {
    kivtest::GLTestContext other;  // not sharing objects with the first
    ASSERT_TRUE(other.Ok());
    FFGLShader onOther;
    ASSERT_TRUE(onOther.Compile(kiv::kPassVertexShader, kFragment));
    EXPECT_EQ(ProgramRegistry::RefCount(onOther.Entry()), 1);
    // Each context keeps its own entry with its own count of 1, even though both texts are equal.
    EXPECT_EQ(ProgramRegistry::RefCount(onFirst.Entry()), 1);
    onOther.FreeGLResources();
  }
  // SharedContext is called again after the other context is destroyed, so the remaining release
  // and count apply to the first context's entries.
  kivtest::SharedContext();
  onFirst.FreeGLResources();
  EXPECT_EQ(Entries(), 0u);
}

// The three cases fail at vertex compile, at fragment compile and at link. Each must print one
// stdout line starting with the stage prefix, followed by the driver's log, and must register
// nothing.
TEST_F(ProgramRegistryTest, FailuresReportOneLineEach) {
  struct Case {
    std::string vertex, fragment, prefix;
  } cases[] = {
      {"#version 410 core\nvoid main() { gl_Position = undefinedThing; }\n", kFragment,
       "Vertex Shader error: "},
      {kiv::kPassVertexShader, "#version 410 core\nout vec4 fragColor;\nvoid main() { nope; nope2; }\n",
       "Fragment Shader error: "},
      // Compiles, but the link finds no main in the fragment stage.
      {kiv::kPassVertexShader, "#version 410 core\nout vec4 fragColor;\nvoid notMain() {}\n",
       "Fragment Shader error: "},
  };
  for (const Case& c : cases) {
    FFGLShader program;
    kivtest::ExpectedGLMessages compileErrors;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(program.Compile(c.vertex, c.fragment));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(c.prefix, 0), 0u) << out;
    EXPECT_GT(out.size(), c.prefix.size() + 1) << "the driver's log follows the prefix";
    // Exactly one newline means the driver's multi-line log was flattened onto the report line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_FALSE(program.IsReady());
  }
  EXPECT_EQ(Entries(), 0u);
  EXPECT_EQ(kivtest::HostStateViolations(), "");
}

// Two stages that compile but do not link, with a log longer than the 1023 characters a report
// carries: the mismatched varying's name alone is 1200 characters.
struct LongLinkLog {
  // The vertex stage writes a float and the fragment stage reads a vec2 under the same
  // 1200-character name, so both compile but the link fails with a log that quotes the name.
  std::string name = "v" + std::string(1200, 'q');
  std::string vertex = "#version 410 core\nlayout(location = 0) in vec4 vPosition;\nout float " + name +
                       ";\nvoid main() { " + name + " = 1.0; gl_Position = vPosition; }\n";
  std::string fragment = "#version 410 core\nin vec2 " + name +
                         ";\nout vec4 fragColor;\nvoid main() { fragColor = vec4(" + name +
                         ", 0.0, 1.0); }\n";

  // The whole log, linked here apart from the code under test.
  std::string FullLog() const {
    GLuint program = glCreateProgram();
    for (const auto& [stage, text] :
         {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
      GLuint shader = glCreateShader(stage);
      const char* src = text.c_str();
      glShaderSource(shader, 1, &src, nullptr);
      glCompileShader(shader);
      glAttachShader(program, shader);
      glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    // The buffer has at least one byte even if the driver reports a length of 0. The find('\0')
    // then trims the terminator, and for an empty log it leaves an empty string.
    std::string log(size_t(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, &log[0]);
    glDeleteProgram(program);
    log.resize(log.find('\0'));
    return log;
  }
};

// A report is one line: line breaks inside the log become blanks, trailing ones go.
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // For example, "a\nb\n" first loses its trailing break and then becomes "a b".
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

TEST_F(ProgramRegistryTest, LinkReportCarriesTheFirst1023CharactersOfTheLog) {
  const LongLinkLog probe;
  const std::string full = probe.FullLog();
  ASSERT_GT(full.size(), 1100u) << full;
  FFGLShader program;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(program.Compile(probe.vertex, probe.fragment));
  const std::string out = testing::internal::GetCapturedStdout();
  // The log is cut to 1023 characters before it is flattened, and the report adds the prefix in
  // front and one newline at the end.
  EXPECT_EQ(out, "Fragment Shader error: " + OneLine(full.substr(0, 1023)) + "\n");
  EXPECT_EQ(kivtest::HostStateViolations(), "");
}

// Reports may come from several threads (instances on several contexts): each line arrives whole.
TEST(ShaderReports, LinesFromConcurrentThreadsDoNotInterleave) {
  // 8 threads each writing 5000 reports gives 40000 lines, all distinct, to check against.
  constexpr int kThreads = 8, kLines = 5000;
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        ffglex::ReportShaderError("Fragment Shader error: thread " + std::to_string(t) + " line " +
                                  std::to_string(i));
    });
  for (std::thread& thread : threads) thread.join();
  std::istringstream out(testing::internal::GetCapturedStdout());
  std::set<std::string> expected, seen;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i)
      expected.insert("Fragment Shader error: thread " + std::to_string(t) + " line " + std::to_string(i));
  int lines = 0;
  for (std::string line; std::getline(out, line); ++lines) {
    // A line made of pieces from two reports matches none of the expected texts.
    EXPECT_EQ(expected.count(line), 1u) << "broken line: " << line;
    seen.insert(line);
    // Stopping at the first failure keeps one interleaving from producing thousands of repeated
    // failures.
    if (HasFailure()) break;
  }
  // An equal line count together with an equal set shows that every report arrived exactly once
  // and whole.
  EXPECT_EQ(lines, kThreads * kLines);
  EXPECT_EQ(seen, expected);
}

}  // namespace
