// kivhost as a user runs it: a subprocess with arguments, judged by exit code, output lines and
// the pixels it writes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/KivhostRunner.h"

namespace {

// Any kind of entry counts, directories included: the check is only whether stat succeeds on the
// path.
bool fileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Splits on '\n'. A final newline adds no empty entry, empty text gives an empty vector, and a
// '\r' before the newline stays in the line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

using kivtest::Image;
using kivtest::RunResult;

class KivhostCli : public ::testing::Test {
 protected:
  // A failed assertion in SetUp stops the test before its body runs, so no test runs without its
  // scratch folder.
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }

  std::string path(const std::string& name) const { return scratch_.Path(name); }

  // Each run gets no extra environment entries and is tied to this test's scratch folder.
  RunResult run(const std::vector<std::string>& args) const {
    return kivtest::RunProcess(KIVHOST_PATH, args, {}, scratch_);
  }

  kivtest::ScratchDir scratch_{"kivhost_cli"};
};

// Reads the build-time path of the test tint plugin, which changes the green and blue channels.
std::string tintPlugin() { return KIV_TEST_PLUGIN_PATH; }

// A plugin the build should have made; its absence is a broken build, so the test fails.
#define REQUIRE_PLUGIN(path) ASSERT_TRUE(fileExists(path)) << "plugin not built: " << (path)

// What kivhost should write for one straight-alpha input pixel through the tint plugin
// (premultiplied output = premultiplied input * (1, 1 - tint, 1 - tint, 1)), following the
// 8-bit steps: premultiply on upload, the RGBA8 framebuffer, un-premultiply for PNG.
std::array<int, 4> expectedTint(const uint8_t* straight, float tint) {
  // Red and alpha pass through. Green and blue are scaled by 1 - tint, so a tint of 1 removes
  // them.
  const float factor[4] = {1.0f, 1.0f - tint, 1.0f - tint, 1.0f};
  const int a = straight[3];
  std::array<int, 4> out{};
  out[3] = a;
  for (int c = 0; c < 3; ++c) {
    // Adding 127 before the integer division rounds to the nearest value. For (200, 100, 50, 128)
    // at tint 0.5, green gives (12800 + 127) / 255 = 50, then lround(50 * 0.5) = 25, then
    // lround(25 * 255 / 128) = 50.
    const int premultiplied = (straight[c] * a + 127) / 255;
    const int framebuffer = int(std::lround(premultiplied * factor[c]));
    // Alpha 0 is forced to 0 so there is no division by zero. min caps values that rounding pushes
    // above 255.
    out[c] = a == 0 ? 0 : std::min(255, int(std::lround(framebuffer * 255.0 / a)));
  }
  return out;
}

// A 4x3 picture: primaries, greys, half-transparent colours and one transparent pixel.
constexpr int kSmallW = 4, kSmallH = 3;
Image smallPicture() {
  Image picture(kSmallW, kSmallH);
  // Pixels are stored row-major with four bytes each. The fully transparent pixel is (0, 2).
  picture.rgba = {
      255, 0,   0,  255, 0,   255, 0,   255, 0,   0,   255, 255, 255, 255, 255, 255,
      200, 100, 50, 128, 10,  240, 130, 200, 128, 128, 128, 255, 90,  30,  220, 160,
      0,   0,   0,  0,   255, 200, 100, 255, 60,  60,  60,  255, 250, 250, 10,  140,
  };
  return picture;
}

// --- bad input: one "kivhost:" line on stderr, exit code 2 ------------------------------------

struct BadInputCase {
  // Label added to every failure message, so the failing case can be told apart.
  const char* what;
  std::vector<std::string> args;  // "{tint}", "{in}" and "{out}" are filled in
  // Cases without the plugin run first. They need only a file that is missing or has no plugMain.
  bool needsPlugin;
};

TEST_F(KivhostCli, BadInputExitsTwoWithOneLine) {
  ASSERT_TRUE(kivtest::WritePng(path("in.png"), smallPicture())) << path("in.png");
  const std::vector<BadInputCase> cases = {
      {"missing plugin file", {"info", "/nonexistent/NoSuchPlugin.so"}, false},
      {"library without plugMain", {"info", "/lib/x86_64-linux-gnu/libm.so.6"}, false},
      {"unknown parameter", {"render", "{tint}", "-i", "{in}", "-o", "{out}", "--set", "NoSuch=1"}, true},
      {"value not a number", {"render", "{tint}", "-i", "{in}", "-o", "{out}", "--set", "Tint=abc"}, true},
      {"missing input image", {"render", "{tint}", "-i", "{in}.missing.png", "-o", "{out}"}, true},
      {"size without height", {"render", "{tint}", "-i", "{in}", "-o", "{out}", "--size", "64x"}, true},
      {"size of zero", {"render", "{tint}", "-i", "{in}", "-o", "{out}", "--size", "0x48"}, true},
      {"several frames into one PNG",
       {"render", "{tint}", "-i", "{in}", "-o", "{out}", "--frames", "3"},
       true},
  };
  for (const BadInputCase& c : cases) {
    if (c.needsPlugin) {
      // The assertion returns from the whole test, so a missing plugin stops every case that comes
      // after it.
      REQUIRE_PLUGIN(tintPlugin()) << " (" << c.what << ")";
    }
    std::vector<std::string> args;
    // arg is a copy, so replacing text in it leaves the case table unchanged.
    for (std::string arg : c.args) {
      for (auto [key, value] : {std::pair<std::string, std::string>{"{tint}", tintPlugin()},
                                {"{in}", path("in.png")},
                                {"{out}", path("out.png")}}) {
        // Only the first occurrence of each key is replaced. "{in}.missing.png" becomes the input
        // path with ".missing.png" added, which is a file that does not exist.
        const size_t at = arg.find(key);
        if (at != std::string::npos) arg.replace(at, key.size(), value);
      }
      args.push_back(arg);
    }
    const RunResult result = run(args);
    EXPECT_EQ(result.exitCode, 2) << c.what << "\nstderr: " << result.err;
    const std::vector<std::string> errLines = lines(result.err);
    ASSERT_EQ(errLines.size(), 1u) << c.what << "\nstderr: " << result.err;
    // rfind at position 0 checks whether the line starts with the prefix. A result of 0 means it
    // does.
    EXPECT_EQ(errLines[0].rfind("kivhost: ", 0), 0u) << c.what << ": " << errLines[0];
  }
}

// --- info ------------------------------------------------------------------------------------

TEST_F(KivhostCli, InfoShowsRecordAndParameterTable) {
  REQUIRE_PLUGIN(tintPlugin());
  const RunResult result = run({"info", tintPlugin()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // These are substring checks over all of stdout. They do not check which line each field appears
  // on.
  EXPECT_NE(result.out.find("KTTT"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Kiv Test Tint"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("2.1"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("effect"), std::string::npos) << result.out;

  const std::vector<std::string> out = lines(result.out);
  // The row for parameter 0 is the line that starts with "0 " and names Tint.
  const auto row = std::find_if(out.begin(), out.end(), [](const std::string& line) {
    return line.rfind("0 ", 0) == 0 && line.find("Tint") != std::string::npos;
  });
  ASSERT_NE(row, out.end()) << result.out;
  EXPECT_NE(row->find("range"), std::string::npos) << *row;
  EXPECT_NE(row->find("0 .. 1"), std::string::npos) << *row;
}

// --- render: exact pixels through the tint plugin ---------------------------------------------

struct TintCase {
  // Passed as-is after --set, so the tint value is both in this string and in tint.
  const char* setting;  // by name or display name
  float tint;
  bool pad;  // power-of-two input texture: the plugin must honour maxUV
};

TEST_F(KivhostCli, RenderTintsPremultipliedPixels) {
  REQUIRE_PLUGIN(tintPlugin());
  const Image input = smallPicture();
  ASSERT_TRUE(kivtest::WritePng(path("in.png"), input)) << path("in.png");
  const TintCase cases[] = {
      {"Tint=0", 0.0f, false},
      {"Tint=0.5", 0.5f, false},
      {"Tint=0.25", 0.25f, true},
      {"Tint=1", 1.0f, true},
  };
  // One step of 8-bit error on a pixel with alpha 128 becomes about two steps after dividing by
  // alpha again.
  constexpr int kTolerance = 2;  // 8-bit rounding of the GPU, widened by un-premultiplying
  for (const TintCase& c : cases) {
    std::vector<std::string> args = {"render",        tintPlugin(), "-i",      path("in.png"), "-o",
                                     path("out.png"), "--set",      c.setting, "--quiet"};
    if (c.pad) args.push_back("--pad");
    const RunResult result = run(args);
    ASSERT_EQ(result.exitCode, 0) << c.setting << "\n" << result.err;

    const Image output = kivtest::ReadPng(path("out.png"));
    ASSERT_EQ(output.width, kSmallW);
    ASSERT_EQ(output.height, kSmallH);
    // i % kSmallW is the column and i / kSmallW is the row. Both match the row-major order of
    // smallPicture.
    for (int i = 0; i < kSmallW * kSmallH; ++i) {
      const std::array<int, 4> expected = expectedTint(&input.rgba[i * 4], c.tint);
      for (int ch = 0; ch < 4; ++ch)
        EXPECT_NEAR(output.rgba[i * 4 + ch], expected[ch], kTolerance)
            << c.setting << (c.pad ? " padded" : "") << ", pixel (" << i % kSmallW << ", " << i / kSmallW
            << ") channel " << ch;
    }
  }
}

// --pad allocates the next power of two on each side: the plugin's maxUV (drawn by ShowUV) is
// the picture's share of it.
TEST_F(KivhostCli, PadGivesThePluginAPowerOfTwoTexture) {
  REQUIRE_PLUGIN(tintPlugin());
  ASSERT_TRUE(kivtest::WritePng(path("odd.png"), Image(5, 3)));
  const struct {
    bool pad;
    // With --pad, 5 x 3 is allocated as 8 x 4, so maxUV is (0.625, 0.75). That gives 159.4 and
    // 191.25 as 8-bit values. Without padding, maxUV is 1 on both axes.
    int red, green;                                   // 255 * maxUV
  } cases[] = {{false, 255, 255}, {true, 159, 191}};  // 5/8 and 3/4
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", tintPlugin(), "-i", path("odd.png"), "-o", path("uv.png"),
                                     "--set",  "ShowUV=1",   "-q"};
    if (c.pad) args.push_back("--pad");
    const RunResult result = run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Image uv = kivtest::ReadPng(path("uv.png"));
    ASSERT_EQ(uv.width, 5);
    // (2, 1) is the centre pixel of the 5 x 3 picture, away from the edges.
    EXPECT_NEAR(uv.at(2, 1)[0], c.red, 1) << (c.pad ? "padded" : "not padded");
    EXPECT_NEAR(uv.at(2, 1)[1], c.green, 1) << (c.pad ? "padded" : "not padded");
  }
}

// --- render: video out and back in through ffmpeg ---------------------------------------------

TEST_F(KivhostCli, VideoRoundTripKeepsFramesAndColour) {
  REQUIRE_PLUGIN(tintPlugin());
  if (!fileExists("/usr/bin/ffmpeg") || !fileExists("/usr/bin/ffprobe"))
    GTEST_SKIP() << "ffmpeg is not installed";
  constexpr int kSide = 32;
  Image flat(kSide, kSide);
  for (int i = 0; i < kSide * kSide; ++i) {
    flat.rgba[i * 4 + 0] = 200;
    flat.rgba[i * 4 + 1] = 160;
    flat.rgba[i * 4 + 2] = 80;
    flat.rgba[i * 4 + 3] = 255;
  }
  ASSERT_TRUE(kivtest::WritePng(path("flat.png"), flat)) << path("flat.png");

  // The input is opaque, so premultiplying does not change it. Tint 0.5 keeps red at 200 and
  // halves green and blue to 80 and 40, which are the values checked below.
  const RunResult encode = run({"render", tintPlugin(), "-i", path("flat.png"), "-o", path("clip.mp4"),
                                "--frames", "3", "--set", "Tint=0.5", "-q"});
  ASSERT_EQ(encode.exitCode, 0) << encode.err;
  // The frame pattern points into this folder, so it must exist before decoding. The scratch
  // folder starts without it.
  ASSERT_EQ(mkdir(path("frames").c_str(), 0755), 0);
  const RunResult decode =
      run({"render", tintPlugin(), "-i", path("clip.mp4"), "-o", path("frames/%02d.png"), "-q"});
  ASSERT_EQ(decode.exitCode, 0) << decode.err;

  constexpr int kVideoTolerance = 10;  // yuv420p and lossy coding
  for (int frame = 0; frame < 3; ++frame) {
    char name[32];
    // Decoded frames are numbered from 00, so frames 00 to 02 are the three frames encoded.
    std::snprintf(name, sizeof name, "frames/%02d.png", frame);
    const Image pixels = kivtest::ReadPng(path(name));
    ASSERT_EQ(pixels.width, kSide) << name;
    ASSERT_EQ(pixels.height, kSide) << name;
    const uint8_t* centre = pixels.at(kSide / 2, kSide / 2);
    EXPECT_NEAR(centre[0], 200, kVideoTolerance) << name;
    EXPECT_NEAR(centre[1], 80, kVideoTolerance) << name;
    EXPECT_NEAR(centre[2], 40, kVideoTolerance) << name;
    EXPECT_EQ(centre[3], 255) << name;
  }
  // The missing 03 shows that the round trip made exactly three frames and no more.
  EXPECT_FALSE(fileExists(path("frames/03.png")));
}

// --- check: the conformance run ----------------------------------------------------------------

void expectCheckPasses(const RunResult& result) {
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::vector<std::string> out = lines(result.out);
  ASSERT_FALSE(out.empty());
  // Every stdout line must start with "ok ". Any other line, such as a failure line, fails the
  // check.
  for (const std::string& line : out) EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
  // The run must go through to de-initialising the plugin, not only pass the checks before it.
  EXPECT_NE(result.out.find("de-initialise"), std::string::npos) << result.out;
}

TEST_F(KivhostCli, CheckPassesOnTintPlugin) {
  REQUIRE_PLUGIN(tintPlugin());
  expectCheckPasses(run({"check", tintPlugin(), "--size", "64x36", "--frames", "3"}));
  // The second run uses a size that is not a power of two, plus --pad, so the plugin is checked
  // with a padded texture too.
  expectCheckPasses(run({"check", tintPlugin(), "--size", "50x30", "--frames", "2", "--pad"}));
}

TEST_F(KivhostCli, CheckPassesOnKivTolmanet) {
  // This plugin is a different build product from the tint plugin, so it has its own existence
  // check.
  REQUIRE_PLUGIN(std::string(KIV_PLUGIN_PATH));
  expectCheckPasses(run({"check", KIV_PLUGIN_PATH, "--size", "96x54", "--frames", "3"}));
}

}  // namespace
