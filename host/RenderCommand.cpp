// kivhost render: input frames through one plugin instance into PNG files or a video.

#include "host/Commands.h"
#include "host/FileSystem.h"
#include "host/FrameSink.h"
#include "host/FrameSource.h"
#include "host/HostError.h"
#include "host/HostFramebuffer.h"
#include "host/HostSession.h"
#include "host/InputTexture.h"
#include "host/Interrupt.h"
#include "host/PluginInstance.h"

#include "PlatformGL.h"  // host/linux/ or host/windows/

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kivhost {

namespace {

constexpr double kDefaultFps = 30.0;
constexpr const char* kHostClockVariable = "FX_DEMO_CLOCK";

// "frame 12/300  4.1 fps" on stderr, rewritten in place at most ten times a second.
class ProgressLine {
 public:
  ProgressLine(uint32_t total, bool quiet) : total_(total), quiet_(quiet) {}
  // Ends the line, so an error message thrown past it starts on a line of its own.
  ~ProgressLine() { end(); }

  void update(uint32_t done) {
    const auto now = Clock::now();
    if (quiet_ || (done < total_ && now - lastPrint_ < std::chrono::milliseconds(100))) return;
    lastPrint_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\rframe %u/%u  %.1f fps ", done, total_, seconds > 0 ? done / seconds : 0.0);
    std::fflush(stderr);
    printed_ = true;
    noteOpenLine(true);
  }
  void end() {
    if (printed_) std::fputc('\n', stderr);
    printed_ = false;
    noteOpenLine(false);
  }

 private:
  using Clock = std::chrono::steady_clock;
  uint32_t total_;
  bool quiet_;
  bool printed_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastPrint_{};
};

uint32_t framesToRender(const RenderOptions& options, const FrameSource& source) {
  if (source.isStill()) return options.frames ? options.frames : 1;
  if (source.frameCount() == 0) {
    if (options.frames) return options.frames;
    throw userError("cannot count the frames of " + options.input + ": give --frames");
  }
  if (options.frames > source.frameCount()) {
    std::fprintf(stderr, "kivhost: warning: %s has %u frames, rendering those\n", options.input.c_str(),
                 source.frameCount());
    return source.frameCount();
  }
  return options.frames ? options.frames : source.frameCount();
}

// --fps, else the input's own rate, else 30; a rate no container takes is refused before any frame.
double renderRate(const RenderOptions& options, const FrameSource& source) {
  if (options.fps > 0) return options.fps;
  const double own = source.fps();
  if (own <= 0) return kDefaultFps;
  if (own < kMinFps || own > kMaxFps) {
    char text[160];
    std::snprintf(text, sizeof text, " gives %g frames a second, outside %g to %g: give --fps", own, kMinFps,
                  kMaxFps);
    throw userError("input " + options.input + text);
  }
  return own;
}

// "WxH" scaled down, keeping its shape, until no side is over `limit`.
std::string sizeWithin(uint32_t width, uint32_t height, uint32_t limit) {
  const double scale = std::min(1.0, double(limit) / std::max(width, height));
  return std::to_string(std::max(1u, uint32_t(width * scale))) + "x" +
         std::to_string(std::max(1u, uint32_t(height * scale)));
}

// Past the GL's texture or viewport limit the first frame would only end in GL errors: the
// sizes are bad input, said as such before any frame is drawn.
void requireWithinGLLimits(const RenderOptions& options, const FrameSource& source, uint32_t width,
                           uint32_t height) {
  GLint texture = 0, viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  const uint32_t limit = uint32_t(std::max(1, std::min({texture, viewport[0], viewport[1]})));
  const uint32_t inputWidth = options.pad ? nextPowerOfTwo(source.width()) : source.width();
  const uint32_t inputHeight = options.pad ? nextPowerOfTwo(source.height()) : source.height();
  const std::string over = ", over this GL's limit of " + std::to_string(limit) + " pixels a side";
  if (std::max(inputWidth, inputHeight) > limit)
    throw userError("input " + options.input + " is " + std::to_string(inputWidth) + "x" +
                    std::to_string(inputHeight) + (options.pad ? " padded" : "") + over +
                    ": --size sets the output only, so scale the input to " +
                    sizeWithin(source.width(), source.height(), limit) + " or less first");
  if (std::max(width, height) > limit)
    throw userError("output size " + std::to_string(width) + "x" + std::to_string(height) + over +
                    ": use --size " + sizeWithin(width, height, limit) + " or less");
}

// The plugin reads its clock switch once, when it is loaded: set it before.
void useClock(RenderClock clock) {
  if (clock == RenderClock::Unchanged) return;
  setEnvironmentVariable(kHostClockVariable, clock == RenderClock::Host ? "1" : nullptr);
}

}  // namespace

int runRender(const RenderOptions& options) {
  catchInterrupts();
  // Every check comes before the first byte is written: the input, the output, the clock,
  // the plugin and the parameters.
  std::unique_ptr<FrameSource> source = openFrameSource(options.input);
  const uint32_t width = options.width ? options.width : source->width();
  const uint32_t height = options.height ? options.height : source->height();
  const uint32_t frames = framesToRender(options, *source);
  source->limit(frames);
  const double fps = renderRate(options, *source);
  const OutputPlan plan = planOutput(options.output, frames, source->files());
  useClock(options.clock);

  HostSession session(options.plugin, options.lenient);
  requireWithinGLLimits(options, *source, width, height);
  InputTexture input(source->width(), source->height(), options.pad);
  HostFramebuffer framebuffer(width, height);
  framebuffer.bind();
  PluginInstance instance(session.library(), session.parameters(), width, height);
  instance.readDisplayNames(session.parameters());
  const std::vector<ParamAssignment> assignments = resolveAssignments(session.parameters(), options.settings);
  const std::vector<ffgl::Texture> inputs(session.inputCount(), input.record());

  const std::string untouched = "nothing was written to " + options.output;
  std::unique_ptr<FrameSink> sink = openFrameSink(plan, width, height, fps);
  ProgressLine progress(frames, options.quiet);
  Rgba8Image pixels;
  for (uint32_t frame = 0; frame < frames; ++frame) {
    stopIfInterrupted(untouched);
    // A still is uploaded once and its picture let go: the texture is the copy it needs.
    if (frame == 0 || !source->isStill()) {
      if (!source->read(pixels)) {
        const std::string reason = source->endReason();
        throw userError("input " + options.input + " ended after " + std::to_string(frame) + " of " +
                        std::to_string(frames) + " frames" + (reason.empty() ? "" : ": " + reason));
      }
      premultiply(pixels);
      input.upload(pixels);
      if (source->isStill()) Rgba8Image().swap(pixels);
    }
    framebuffer.bindAndClear();
    instance.setParameters(assignments);
    instance.processFrame(inputs, framebuffer.id(), {frame / fps, options.bpm});
    framebuffer.read(pixels);
    sink->write(pixels);
    progress.update(frame + 1);
  }
  progress.end();
  source->finish();

  instance.destroy();
  session.finish();
  sink->finish();
  stopIfInterrupted(untouched);
  sink->commit();
  if (session.guard().violationCount() > 0)
    std::fprintf(stderr, "kivhost: warning: %d plugin calls broke the host-state contract\n",
                 session.guard().violationCount());
  if (const unsigned errors = source->decodingErrors())
    std::fprintf(stderr, "kivhost: warning: %u decoding errors in the input (%s)\n", errors,
                 source->endReason().c_str());
  return 0;
}

}  // namespace kivhost
