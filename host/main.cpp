// kivhost: a reference FFGL 2.x host for the command line, headless on EGL.

#include "host/Commands.h"
#include "host/HostError.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using kivhost::userError;

constexpr uint32_t kMaxSide = 16384;

// "WxH" with both sides in 1..16384.
void parseSize(const std::string& text, uint32_t& width, uint32_t& height) {
  const size_t x = text.find('x');
  auto side = [&](const std::string& part) -> uint32_t {
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos)
      throw userError("bad --size \"" + text + "\": expected WxH, e.g. 640x360");
    const unsigned long value = std::strtoul(part.c_str(), nullptr, 10);
    if (value < 1 || value > kMaxSide)
      throw userError("bad --size \"" + text + "\": each side must be 1 to " + std::to_string(kMaxSide));
    return uint32_t(value);
  };
  if (x == std::string::npos) throw userError("bad --size \"" + text + "\": expected WxH, e.g. 640x360");
  width = side(text.substr(0, x));
  height = side(text.substr(x + 1));
}

const char* const kRenderNotes =
    "Input: a PNG/JPEG still, a numbered image sequence (frames/%04d.png, first frame 0 to 4) or a\n"
    "video (.mp4 .mov .mkv .avi .webm ...). Output: a PNG, a PNG sequence (out/%04d.png, from 0)\n"
    "or a video (libx264 yuv420p, mpeg4 without x264; .webm uses VP9).\n"
    "Alpha: images decode as straight RGBA and are premultiplied on upload; the plugin works on\n"
    "premultiplied colour; PNG output is un-premultiplied again, video output keeps premultiplied\n"
    "colour (the picture over black).\n"
    "Time: frame index / fps is sent with set time before every frame; beat info carries --bpm and\n"
    "the phase within the current bar of 4 beats.\n"
    "Every plugin call is checked against the host-state contract; a violation stops the run\n"
    "(exit 1) unless --lenient. Bad input exits 2.";

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE  // Windows has no SIGPIPE (and no ffmpeg pipe)
  // A dead ffmpeg must surface as a write error, not kill the host.
  std::signal(SIGPIPE, SIG_IGN);
#endif

  CLI::App app{"kivhost: a headless FFGL 2.x host (OpenGL 4.1 core on EGL)", "kivhost"};
  app.require_subcommand(1);

  kivhost::InfoOptions info;
  CLI::App* infoCommand = app.add_subcommand("info", "Show the plugin's info record and parameters");
  infoCommand->add_option("PLUGIN", info.plugin, "FFGL library (.so)")->required();

  kivhost::RenderOptions render;
  std::string renderSize;
  CLI::App* renderCommand =
      app.add_subcommand("render", "Render input frames through one instance of the plugin");
  renderCommand->footer(kRenderNotes);
  renderCommand->add_option("PLUGIN", render.plugin, "FFGL library (.so)")->required();
  renderCommand->add_option("--input,-i", render.input, "Image, image sequence or video")->required();
  renderCommand->add_option("--output,-o", render.output, "PNG, PNG sequence or video")->required();
  renderCommand->add_option("--size", renderSize, "Output size WxH (default: the input's)");
  renderCommand->add_option("--frames", render.frames,
                            "Frames to render (default: 1 for a still, all of a video or sequence)");
  renderCommand->add_option("--fps", render.fps, "Frame rate (default: the video's, else 30)");
  renderCommand
      ->add_option("--set", render.settings,
                   "NAME=VALUE in range units; NAME a parameter or display name, VALUE a "
                   "number or an option label")
      ->allow_extra_args(false);
  renderCommand->add_option("--bpm", render.bpm, "Tempo for beat info (default 120)");
  renderCommand->add_flag("--pad", render.pad,
                          "Allocate the input texture at the next power of two (maxUV < 1)");
  renderCommand->add_flag("--lenient", render.lenient,
                          "Host-state contract violations warn instead of stopping the run");
  renderCommand->add_flag("--quiet,-q", render.quiet, "No progress line");

  kivhost::CheckOptions check;
  std::string checkSize;
  CLI::App* checkCommand =
      app.add_subcommand("check",
                         "Conformance run: two instances render a test pattern alternately, are resized "
                         "and destroyed, every call under the strict host-state check");
  checkCommand->add_option("PLUGIN", check.plugin, "FFGL library (.so)")->required();
  checkCommand->add_option("--size", checkSize, "Frame size WxH (default 320x180)");
  checkCommand->add_option("--frames", check.frames, "Frames per instance (default 8)");
  checkCommand->add_flag("--pad", check.pad, "Power-of-two input texture (maxUV < 1)");

  try {
    app.parse(argc, argv);
    if (*infoCommand) return kivhost::runInfo(info);
    if (*renderCommand) {
      if (!renderSize.empty()) parseSize(renderSize, render.width, render.height);
      if (renderCommand->count("--frames") && render.frames == 0)
        throw userError("--frames must be at least 1");
      if (renderCommand->count("--fps") && !(render.fps > 0)) throw userError("--fps must be above 0");
      if (!(render.bpm > 0)) throw userError("--bpm must be above 0");
      return kivhost::runRender(render);
    }
    if (!checkSize.empty()) parseSize(checkSize, check.width, check.height);
    if (check.frames == 0) throw userError("--frames must be at least 1");
    return kivhost::runCheck(check);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "kivhost: %s (see kivhost --help)\n", error.what());
    return kivhost::kExitUserError;
  } catch (const kivhost::HostError& error) {
    std::fprintf(stderr, "kivhost: %s\n", error.what());
    return error.exitCode();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kivhost: internal error: %s\n", error.what());
    return kivhost::kExitPluginError;
  }
}
