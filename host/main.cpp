// kivhost: a reference FFGL 2.x host for the command line, headless on EGL.

#include "host/Commands.h"
#include "host/HostError.h"
#include "host/Numbers.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using kivhost::requireInRange;
using kivhost::requirePositive;
using kivhost::requireSize;
using kivhost::requireWholeNumber;

// Largest width or height --size accepts, in render, live and check.
constexpr uint32_t kMaxSide = 16384;
// Upper bound for --frames, --screenshot-frame and the frame number of --at.
constexpr uint32_t kMaxFrames = 10000000;
// Upper bound for --bpm in render and live; requirePositive also rejects zero and below.
constexpr double kMaxRate = 1000;  // beats per minute

// Printed as the footer of render's help.
const char* const kRenderNotes =
    "Input: a PNG/JPEG still, a numbered image sequence (frames/%04d.png, first frame 0 to 4) or a\n"
    "video (.mp4 .mov .mkv .avi .webm ...; shown upright when the file holds a rotation).\n"
    "Output, by extension: .png, .jpg/.jpeg, a numbered sequence of either (out/%04d.png, from 0),\n"
    "or a video (libx264 yuv420p, mpeg4 without x264; .webm uses VP9; odd sides are padded).\n"
    "'%' only counts in a name with %d or %0Nd (write %% there for a percent sign).\n"
    "Alpha: images decode as straight RGBA and are premultiplied on upload; the plugin works on\n"
    "premultiplied colour; PNG output is un-premultiplied again, JPEG and video output keep\n"
    "premultiplied colour (the picture over black).\n"
    "Time: frame index / fps is sent with set time before every frame; beat info carries --bpm and\n"
    "the phase within the current bar of 4 beats. --clock host makes the effect's own time follow\n"
    "these frame times (it sets FX_DEMO_CLOCK=1 for the plugin), so the same render repeats exactly;\n"
    "--clock wall lets it follow the wall clock as in a live host.\n"
    "Safety: everything is checked before anything is written; the output is written beside its\n"
    "target and put in place only when the render succeeds, so a failed or interrupted (Ctrl-C)\n"
    "run leaves an existing file as it was. The output may not be one of the input files.\n"
    "Every plugin call is checked against the host-state contract; a violation stops the run\n"
    "(exit 1) unless --lenient. Bad input exits 2.";

const char* const kLiveNotes =
    "Keys: space pauses and plays, r resets every parameter, s saves the output picture as\n"
    "kivhost-still-NNNN.png in the current folder, t taps the tempo (the bar starts at the first tap).\n"
    "Every plugin call is checked against the host-state contract as in render; a violation is\n"
    "shown in the window, the host state is put back and the show goes on. Runs on software GL\n"
    "(Mesa llvmpipe) at the reduced default size.";

}  // namespace

// Numeric options are taken as strings and checked after parsing with the host's require helpers,
// so an empty string means the option was not given and the options' defaults stay in place.
int main(int argc, char** argv) {
#ifdef SIGPIPE  // Windows has no SIGPIPE (and no ffmpeg pipe)
  // A dead ffmpeg must surface as a write error, not kill the host.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
  // Past the file-size limit (ulimit -f) a write then fails with EFBIG and is reported like a
  // full disk, instead of the signal killing the host with its temporary files in place.
  std::signal(SIGXFSZ, SIG_IGN);
#endif

  CLI::App app{"kivhost: a headless FFGL 2.x host (OpenGL 4.1 core on EGL)", "kivhost"};
  // Exactly one subcommand; none or two is a parse error.
  app.require_subcommand(1);

  kivhost::InfoOptions info;
  CLI::App* infoCommand = app.add_subcommand("info", "Show the plugin's info record and parameters");
  infoCommand->add_option("PLUGIN", info.plugin, "FFGL library (.so)")->required();

  kivhost::RenderOptions render;
  std::string renderSize, renderFrames, renderFps, renderBpm, renderClock;
  CLI::App* renderCommand =
      app.add_subcommand("render", "Render input frames through one instance of the plugin");
  renderCommand->footer(kRenderNotes);
  renderCommand->add_option("PLUGIN", render.plugin, "FFGL library (.so)")->required();
  renderCommand->add_option("--input,-i", render.input, "Image, image sequence or video")->required();
  renderCommand
      ->add_option("--output,-o", render.output, "PNG or JPEG, a numbered sequence of them, or a video")
      ->required();
  renderCommand->add_option("--size", renderSize, "Output size WxH (default: the input's)");
  renderCommand->add_option("--frames", renderFrames,
                            "Frames to render (default: 1 for a still, all of a video or sequence)");
  renderCommand->add_option("--fps", renderFps, "Frame rate, 0.01 to 1000 (default: the video's, else 30)");
  renderCommand
      ->add_option("--set", render.settings,
                   "NAME=VALUE in range units; NAME a parameter or display name, VALUE a "
                   "number or an option label")
      ->allow_extra_args(false);
  renderCommand->add_option("--bpm", renderBpm, "Tempo for beat info (default 120)");
  renderCommand
      ->add_option("--clock", renderClock,
                   "host: the effect's time follows the frame times, for repeatable renders; wall: "
                   "the wall clock (default: FX_DEMO_CLOCK from the environment, else wall)")
      ->check(CLI::IsMember({"host", "wall"}));
  renderCommand->add_flag("--pad", render.pad,
                          "Allocate the input texture at the next power of two (maxUV < 1)");
  renderCommand->add_flag("--lenient", render.lenient,
                          "Host-state contract violations warn instead of stopping the run");
  renderCommand->add_flag("--quiet,-q", render.quiet, "No progress line");

  kivhost::CheckOptions check;
  std::string checkSize, checkFrames;
  CLI::App* checkCommand =
      app.add_subcommand("check",
                         "Conformance run: two instances render a test pattern alternately, are resized "
                         "and destroyed, every call under the strict host-state check");
  checkCommand->add_option("PLUGIN", check.plugin, "FFGL library (.so)")->required();
  checkCommand->add_option("--size", checkSize, "Frame size WxH (default 320x180)");
  checkCommand->add_option("--frames", checkFrames, "Frames per instance (default 8)");
  checkCommand->add_flag("--pad", check.pad, "Power-of-two input texture (maxUV < 1)");

  kivhost::LiveOptions live;
  std::string liveSize, liveBpm, liveShotFrame;
  std::vector<std::string> liveScript;
  CLI::App* liveCommand = app.add_subcommand(
      "live",
      "A window that plays a video in a loop, a sequence or a camera through the plugin in real time");
  liveCommand->footer(kLiveNotes);
  liveCommand->add_option("PLUGIN", live.plugin, "FFGL library (.so)")->required();
  liveCommand->add_option("--input,-i", live.input, "Video (looped), image sequence, still, or /dev/videoN")
      ->required();
  liveCommand->add_option("--size", liveSize,
                          "Output size WxH (default: the input's, reduced to fit 640x360)");
  liveCommand->add_option("--set", live.settings, "NAME=VALUE: a control's starting value")
      ->allow_extra_args(false);
  liveCommand->add_option("--bpm", liveBpm, "Starting tempo (default 120)");
  liveCommand->add_flag("--pad", live.pad, "Power-of-two input texture (maxUV < 1)");
  liveCommand->add_option("--at", liveScript, "N:NAME=VALUE: change a control before frame N (for scripts)")
      ->allow_extra_args(false);
  liveCommand->add_option("--screenshot", live.screenshot,
                          "Write the window as a PNG after --screenshot-frame");
  liveCommand->add_option("--screenshot-frame", liveShotFrame,
                          "Frames drawn before the screenshot (default 30)");

  try {
    app.parse(argc, argv);
    // A subcommand tests true once it was parsed; each branch returns its command's exit code.
    if (*infoCommand) return kivhost::runInfo(info);
    if (*renderCommand) {
      // requireSize writes the parsed sides into width and height.
      if (!renderSize.empty()) requireSize("--size", renderSize, kMaxSide, render.width, render.height);
      if (!renderFrames.empty()) render.frames = requireWholeNumber("--frames", renderFrames, 1, kMaxFrames);
      if (!renderFps.empty())
        render.fps = requireInRange("--fps", renderFps, kivhost::kMinFps, kivhost::kMaxFps);
      if (!renderBpm.empty()) render.bpm = float(requirePositive("--bpm", renderBpm, kMaxRate));
      if (!renderClock.empty())
        render.clock = renderClock == "host" ? kivhost::RenderClock::Host : kivhost::RenderClock::Wall;
      return kivhost::runRender(render);
    }
    if (*liveCommand) {
      if (!liveSize.empty()) requireSize("--size", liveSize, kMaxSide, live.width, live.height);
      if (!liveBpm.empty()) live.bpm = float(requirePositive("--bpm", liveBpm, kMaxRate));
      if (!liveShotFrame.empty())
        live.screenshotFrame = requireWholeNumber("--screenshot-frame", liveShotFrame, 1, kMaxFrames);
      // Each entry splits at its first colon: "12:gain=0.5" becomes frame 12 and "gain=0.5"; the
      // setting itself is not checked here.
      for (const std::string& entry : liveScript) {
        const size_t colon = entry.find(':');
        if (colon == std::string::npos)
          throw kivhost::userError("--at expects N:NAME=VALUE, got \"" + entry + "\"");
        // Frame 0 is allowed, so a change can apply before the first frame drawn.
        live.script.push_back(
            {requireWholeNumber("--at", entry.substr(0, colon), 0, kMaxFrames), entry.substr(colon + 1)});
      }
      return kivhost::runLive(live);
    }
    // Only check is left, since exactly one subcommand was parsed and the other three returned.
    if (!checkSize.empty()) requireSize("--size", checkSize, kMaxSide, check.width, check.height);
    if (!checkFrames.empty()) check.frames = requireWholeNumber("--frames", checkFrames, 1, kMaxFrames);
    return kivhost::runCheck(check);
  } catch (const CLI::CallForHelp& help) {
    // app.exit prints the requested help and returns its exit code.
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    // Every other parse error is reported in the host's own format and counts as bad input.
    std::fprintf(stderr, "kivhost: %s (see kivhost --help)\n", error.what());
    return kivhost::kExitUserError;
  } catch (const kivhost::HostError& error) {
    std::fprintf(stderr, "kivhost: %s\n", error.what());
    // A HostError carries the exit code its kind of failure maps to.
    return error.exitCode();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kivhost: internal error: %s\n", error.what());
    // Any other exception is an internal error and exits with the plugin-error code.
    return kivhost::kExitPluginError;
  }
}
