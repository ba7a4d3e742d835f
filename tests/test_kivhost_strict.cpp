// The reference host's strict mode: every piece of host GL state a plugin leaves changed stops
// the run with one line naming the call and the state; --lenient warns and carries on.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/KivhostRunner.h"

namespace {

using kivtest::RunProcess;
using kivtest::ScratchDir;

// Each test gets a fresh scratch directory holding a 16×8 input picture, written before any run.
class KivhostStrict : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.ok());
    kivtest::Image picture(16, 8);
    // Each byte is i*7 truncated to 8 bits, so the values wrap: byte 37 gives 259, stored as 3.
    for (size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = uint8_t(i * 7);
    ASSERT_TRUE(kivtest::WritePng(scratch.Path("in.png"), picture));
  }
  // Runs the host quietly (-q) on the leak plugin, with its Leak parameter set to the named kind,
  // adding --lenient when asked.
  kivtest::RunResult Render(const std::string& leak, bool lenient = false) {
    std::vector<std::string> args = {"render",   KIV_LEAK_PLUGIN_PATH,    "--input", scratch.Path("in.png"),
                                     "--output", scratch.Path("out.png"), "--set",   "Leak=" + leak,
                                     "-q"};
    if (lenient) args.push_back("--lenient");
    return RunProcess(KIVHOST_PATH, args, {}, scratch);
  }
  ScratchDir scratch{"kivhost-strict"};
};

TEST_F(KivhostStrict, EveryLeakStopsTheRun) {
  struct Case {
    const char* leak;
    const char* named;  // a word the error line must contain
  } cases[] = {
      {"Program", "program"},
      {"Texture", "unit 5"},
      {"Blend", "blend"},
      {"Viewport", "viewport"},
      {"Error", "gl_invalid_operation"},
      {"Framebuffer", "framebuffer"},
      {"Active Unit", "active"},
      {"Cull", "cull"},
      {"Pack Alignment", "gl_pack_alignment"},
      {"Pack Buffer", "gl_pixel_pack_buffer_binding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leak);
    const kivtest::RunResult r = Render(c.leak);
    // Strict mode must stop the run with exit code 1; stderr is printed if it does not.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::string lower = r.err;
    // Lowercasing lets matches ignore case, so "GL_PACK_ALIGNMENT" matches "gl_pack_alignment";
    // the unsigned char cast keeps tolower defined for bytes above 127.
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // The error line must name the call, "process frame", as well as the leaked state.
    EXPECT_NE(lower.find("process frame"), std::string::npos) << r.err;
    EXPECT_NE(lower.find(c.named), std::string::npos) << r.err;
  }
}

TEST_F(KivhostStrict, CleanPluginAndLenientModePass) {
  // With "None" the plugin leaks nothing, so strict mode must exit 0.
  const kivtest::RunResult clean = Render("None");
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  // The same Blend leak that fails in strict mode must exit 0 under --lenient and print a warning.
  const kivtest::RunResult lenient = Render("Blend", true);
  EXPECT_EQ(lenient.exitCode, 0) << lenient.err;
  EXPECT_NE(lenient.err.find("warning"), std::string::npos) << lenient.err;
}

}  // namespace
