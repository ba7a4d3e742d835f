#pragma once

// The subcommands. Each returns the process exit code; errors arrive as HostError.

#include <cstdint>
#include <string>
#include <vector>

namespace kivhost {

struct InfoOptions {
  std::string plugin;
};

// Whose clock the plugin's effect time follows: its own wall clock (as in a live host), or the
// host's frame times, so the same render gives the same frames. Unchanged leaves the plugin's
// environment switch as the user's environment has it.
enum class RenderClock { Unchanged, Wall, Host };

// The frame rates a render takes, from --fps or the input: one frame in 100 s up to 1000 a
// second. ffmpeg's encoders fail far below (1e-9 is no rate they can write).
constexpr double kMinFps = 0.01;
constexpr double kMaxFps = 1000;

struct RenderOptions {
  std::string plugin;
  std::string input;
  std::string output;
  uint32_t width = 0;  // 0: the input's size
  uint32_t height = 0;
  uint32_t frames = 0;                // 0: 1 for a still image, all frames of a video or sequence
  double fps = 0;                     // 0: the video's rate, else 30; else kMinFps..kMaxFps
  std::vector<std::string> settings;  // NAME=VALUE
  float bpm = 120;
  RenderClock clock = RenderClock::Unchanged;
  bool pad = false;
  bool lenient = false;
  bool quiet = false;
};

struct CheckOptions {
  std::string plugin;
  uint32_t width = 320;
  uint32_t height = 180;
  uint32_t frames = 8;
  bool pad = false;
};

// Test automation for the live window: a change made as a user would make it, at a frame.
struct ScriptedChange {
  uint32_t frame = 0;
  std::string setting;  // NAME=VALUE
};

struct LiveOptions {
  std::string plugin;
  std::string input;
  uint32_t width = 0;  // 0: the input's size, reduced to fit 640x360
  uint32_t height = 0;
  std::vector<std::string> settings;  // NAME=VALUE, the controls' starting values
  float bpm = 120;
  bool pad = false;
  std::vector<ScriptedChange> script;
  std::string screenshot;  // the window's picture, written after screenshotFrame frames
  uint32_t screenshotFrame = 30;
};

int runInfo(const InfoOptions& options);
int runRender(const RenderOptions& options);
int runCheck(const CheckOptions& options);
int runLive(const LiveOptions& options);

}  // namespace kivhost
