// kivhost check: a quick conformance run for any effect. Two instances render a generated test
// pattern alternately, are resized, and are destroyed, every call under the strict state check.

#include "host/Commands.h"
#include "host/HostError.h"
#include "host/HostFramebuffer.h"
#include "host/HostSession.h"
#include "host/InputTexture.h"
#include "host/PluginInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace kivhost {

namespace {

// Frame numbers are divided by this to give the time passed to each instance: frame 45 is sent as
// 1.5 seconds.
constexpr double kCheckFps = 30.0;
constexpr uint32_t kFramesAfterResize = 2;

void ok(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));  // C99 formats on MinGW too
// Each passed step prints one line, "ok " and the formatted text, and is flushed at once, so the
// output shows how far the run got even if a later plugin call ends the process.
void ok(const char* format, ...) {
  std::fputs("ok ", stdout);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Set parameter (8) then get parameter (9) on every numeric parameter: the value must come back
// (an option's label value, an integer's whole number), then the default is put back.
uint32_t checkParameterRoundTrip(PluginLibrary& library, void* instance,
                                 const std::vector<ParamInfo>& parameters) {
  uint32_t checked = 0;
  for (const ParamInfo& param : parameters) {
    // Only numeric parameters that may be set and read back are probed: text, unsettable and event
    // parameters are skipped.
    if (isTextParam(param.type) || !isSettableParam(param.type) || param.type == ffgl::kParamEvent) continue;
    ParamValue probe;
    // An option list is probed with its last option's value, any other parameter with its maximum:
    // options 0, 1 and 2 send 2.
    probe.number = param.options.empty() ? param.max : param.options.back().value;
    if (!library.setParameter(instance, param.index, false, probe))
      throw pluginError("set parameter (8) failed for " + param.name);
    const float got = library.getParameter(instance, param.index);
    // The tolerance grows with the probe: a probe of 1000 allows 0.01, one of 0.5 allows 1e-5.
    const float tolerance = 1e-5f * std::fmax(1.0f, std::fabs(probe.number));
    // Written as a negated comparison so that a NaN coming back also fails.
    if (!(std::fabs(got - probe.number) <= tolerance))
      throw pluginError("get parameter (9) for " + param.name + " returned " + formatNumber(got) +
                        " after set parameter (8) sent " + formatNumber(probe.number));
    ParamValue original;
    original.number = param.defaultValue;
    // The default goes back before the next parameter, so the frames that follow draw with default
    // settings.
    if (!library.setParameter(instance, param.index, false, original))
      throw pluginError("set parameter (8) failed for " + param.name);
    ++checked;
  }
  return checked;
}

void renderAlternating(PluginInstance& a, PluginInstance& b, InputTexture& input,
                       HostFramebuffer& framebuffer, uint32_t inputCount, uint32_t firstFrame,
                       uint32_t frames, uint32_t patternWidth, uint32_t patternHeight) {
  // Every input slot is given the same texture record.
  const std::vector<ffgl::Texture> inputs(inputCount, input.record());
  Rgba8Image pixels;
  for (uint32_t frame = firstFrame; frame < firstFrame + frames; ++frame) {
    // A new pattern for each frame number, premultiplied, then uploaded, so consecutive frames
    // differ.
    pixels = testPattern(patternWidth, patternHeight, frame);
    premultiply(pixels);
    input.upload(pixels);
    // Both instances draw the same frame in turn into one framebuffer, cleared before each, so
    // each one must set up its own GL state instead of finding it left by the other.
    for (PluginInstance* instance : {&a, &b}) {
      framebuffer.bindAndClear();
      instance->processFrame(inputs, framebuffer.id(), {frame / kCheckFps, 120.0f});
      framebuffer.read(pixels);
    }
  }
}

}  // namespace

int runCheck(const CheckOptions& options) {
  const uint32_t width = options.width, height = options.height;
  // Strict session: host state is checked after each call, and any failure throws, so reaching the
  // final return means every step passed.
  HostSession session(options.plugin, /*lenient=*/false);
  const PluginIdentity& id = session.identity();
  ok("load %s: %s \"%s\" API %u.%u, %s, %u input(s)", options.plugin.c_str(), id.uniqueId.c_str(),
     id.name.c_str(), id.apiMajor, id.apiMinor, pluginTypeName(id.type), session.inputCount());
  ok("initialise and %zu parameters read", session.parameters().size());
  ok("on %s", session.glDescription().c_str());  // which driver this run has proven

  InputTexture input(width, height, options.pad);
  HostFramebuffer framebuffer(width, height);
  framebuffer.bind();
  PluginInstance first(session.library(), session.parameters(), width, height);
  PluginInstance second(session.library(), session.parameters(), width, height);
  first.readDisplayNames(session.parameters());
  ok("two instances at %ux%u", width, height);

  const uint32_t roundTrips =
      checkParameterRoundTrip(session.library(), first.handle(), session.parameters());
  ok("set and get of %u parameters", roundTrips);

  renderAlternating(first, second, input, framebuffer, session.inputCount(), 0, options.frames, width,
                    height);
  ok("%u frames on each instance, alternating", options.frames);

  // Three quarters of each side, at least 1: 640 becomes 480, and 1 becomes 0 and is raised to 1.
  const uint32_t resizedWidth = std::max(1u, width * 3 / 4);
  const uint32_t resizedHeight = std::max(1u, height * 3 / 4);
  HostFramebuffer resized(resizedWidth, resizedHeight);
  resized.bind();
  first.resize(resizedWidth, resizedHeight);
  second.resize(resizedWidth, resizedHeight);
  // Frame numbering continues from options.frames; the input pattern keeps the original size.
  renderAlternating(first, second, input, resized, session.inputCount(), options.frames, kFramesAfterResize,
                    width, height);
  ok("resize to %ux%u and %u more frames on each", resizedWidth, resizedHeight, kFramesAfterResize);

  // Destroyed in the reverse order of creation, both before the session finishes.
  second.destroy();
  first.destroy();
  ok("de-instantiate both");
  session.finish();
  ok("de-initialise");
  ok("%d calls, host state intact after each", session.guard().callCount());
  return 0;
}

}  // namespace kivhost
