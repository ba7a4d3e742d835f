// kivhost live: a window that plays a video in a loop, a numbered sequence, a still or a V4L2
// camera through one plugin instance in real time, with a control per parameter.

#include "host/Commands.h"
#include "host/FileSystem.h"
#include "host/FrameSink.h"
#include "host/FrameSource.h"
#include "host/HostError.h"
#include "host/HostFramebuffer.h"
#include "host/HostSession.h"
#include "host/ImGuiRenderer.h"
#include "host/ImageWriter.h"
#include "host/InputTexture.h"
#include "host/Interrupt.h"
#include "host/LivePanel.h"
#include "host/LiveWindow.h"
#include "host/OutputFile.h"
#include "host/PluginInstance.h"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kivhost {

namespace {

constexpr uint32_t kFitWidth = 640;  // software GL keeps up at about this size
constexpr uint32_t kFitHeight = 360;
constexpr float kPanelWidth = 340;
constexpr int kMinWindowHeight = 480;
constexpr double kDefaultFps = 30;
constexpr int kMaxCatchUpReads = 4;

// The input's size, scaled down (never up) to fit kFitWidth x kFitHeight.
void fittedSize(uint32_t width, uint32_t height, uint32_t& fitWidth, uint32_t& fitHeight) {
  const double scale = std::min({1.0, double(kFitWidth) / width, double(kFitHeight) / height});
  fitWidth = std::max(1u, uint32_t(std::lround(width * scale)));
  fitHeight = std::max(1u, uint32_t(std::lround(height * scale)));
}

// Plays the source at its own rate on the host clock, looping at its end. A camera gives a
// frame whenever one is read; a still is read once.
class Playback {
 public:
  explicit Playback(FrameSource& source)
      : source_(source),
        fps_(source.fps() > 0 ? source.fps() : kDefaultFps),
        camera_(!source.isStill() && source.frameCount() == 0) {}

  double fps() const { return camera_ ? 0 : fps_; }

  // Brings `pixels` to the frame due after `elapsed` seconds; false when it did not change.
  // Throws a user error when the source gives no frame at all.
  bool advance(double elapsed, Rgba8Image& pixels) {
    if (source_.isStill() || camera_) {
      if (taken_ > 0 && source_.isStill()) return false;
      readLooping(pixels);
      return true;
    }
    clock_ += elapsed;
    const uint64_t due = uint64_t(clock_ * fps_);
    bool changed = false;
    for (int reads = 0; taken_ <= due && reads < kMaxCatchUpReads; ++reads) {
      readLooping(pixels);
      changed = true;
    }
    if (taken_ <= due) clock_ = double(taken_) / fps_;  // too slow to keep up: drop the lag
    return changed;
  }

 private:
  void readLooping(Rgba8Image& pixels) {
    if (!source_.read(pixels)) {
      const std::string reason = source_.endReason();
      source_.rewind();
      clock_ = 0;
      taken_ = 0;
      if (!source_.read(pixels))
        throw userError("no frame from the input" + (reason.empty() ? "" : ": " + reason));
    }
    ++taken_;
  }

  FrameSource& source_;
  double fps_;
  bool camera_;
  double clock_ = 0;
  uint64_t taken_ = 0;
};

// Where the output picture goes in the window: top left, scaled to fit beside the panel.
struct PictureRect {
  int x0, y0, x1, y1;
};

PictureRect pictureRect(uint32_t width, uint32_t height, int framebufferWidth, int framebufferHeight,
                        float pixelScale) {
  const double areaWidth = std::max(1.0, framebufferWidth - double(kPanelWidth) * pixelScale);
  const double scale = std::min(areaWidth / width, double(framebufferHeight) / height);
  const int w = int(std::lround(width * scale)), h = int(std::lround(height * scale));
  return {0, framebufferHeight - h, w, framebufferHeight};
}

void drawPicture(const HostFramebuffer& picture, const PictureRect& rect, int framebufferWidth,
                 int framebufferHeight) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(0, 0, framebufferWidth, framebufferHeight);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, picture.id());
  const bool exact = rect.x1 - rect.x0 == int(picture.width()) && rect.y1 - rect.y0 == int(picture.height());
  glBlitFramebuffer(0, 0, GLint(picture.width()), GLint(picture.height()), rect.x0, rect.y0, rect.x1, rect.y1,
                    GL_COLOR_BUFFER_BIT, exact ? GL_NEAREST : GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// The window's back buffer as drawn so far, opaque, top row first.
Rgba8Image readWindow(int width, int height) {
  Rgba8Image bottomFirst(size_t(width) * height * 4), topFirst(bottomFirst.size());
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomFirst.data());
  flipRows(bottomFirst.data(), topFirst.data(), uint32_t(width), uint32_t(height));
  for (size_t i = 3; i < topFirst.size(); i += 4) topFirst[i] = 255;  // a window shows no alpha
  return topFirst;
}

// Written beside and renamed, so a reader never sees half a file.
void writePng(const std::string& path, Rgba8Image& pixels, uint32_t width, uint32_t height) {
  OutputFile file(path);
  writeImage(file, OutputFormat::Png, pixels, width, height);
  file.commit();
}

std::string freeStillName() {
  for (int n = 1;; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "kivhost-still-%04d.png", n);
    if (!fileIdentity(name)) return name;
  }
}

struct Keys {
  bool pause = false, reset = false, still = false, tap = false;
};

// Call after the frame's events are in (LiveWindow::beginFrame).
Keys readKeys(LiveWindow& window) {
  Keys keys;
  const std::vector<int> presses = window.takeKeyPresses();
  if (ImGui::GetIO().WantCaptureKeyboard) return keys;  // typing into a field
  for (int key : presses) {
    keys.pause |= key == GLFW_KEY_SPACE;
    keys.reset |= key == GLFW_KEY_R;
    keys.still |= key == GLFW_KEY_S;
    keys.tap |= key == GLFW_KEY_T;
  }
  return keys;
}

// Frames drawn per second, over half-second windows.
class RateMeter {
 public:
  void frame(double now) {
    ++frames_;
    if (now - start_ < 0.5) return;
    rate_ = frames_ / (now - start_);
    start_ = now;
    frames_ = 0;
  }
  double rate() const { return rate_; }

 private:
  double start_ = 0;
  uint32_t frames_ = 0;
  double rate_ = 0;
};

// One window, one instance, one source; the loop draws a frame per turn until the window closes.
class LiveShow {
 public:
  LiveShow(const LiveOptions& options, FrameSource& source, uint32_t width, uint32_t height)
      : options_(options),
        width_(width),
        height_(height),
        window_("kivhost live", int(width + uint32_t(kPanelWidth)), std::max(int(height), kMinWindowHeight)),
        // Lenient: a broken contract is shown in the window and the state put back.
        session_(options.plugin, /*lenient=*/true, SessionContext::Current),
        input_(source.width(), source.height(), options.pad),
        framebuffer_(width, height),
        playback_(source) {
    framebuffer_.bind();  // an instance is made with the host's framebuffer bound
    instance_ = std::make_unique<PluginInstance>(session_.library(), session_.parameters(), width, height);
    instance_->readDisplayNames(session_.parameters());
    panel_ = std::make_unique<LivePanel>(session_.parameters(), options.bpm);
    for (const ScriptedChange& change : options.script)
      script_.push_back({change.frame, resolveAssignments(session_.parameters(), {change.setting})});
    panel_->apply(resolveAssignments(session_.parameters(), options.settings));
    inputs_.assign(session_.inputCount(), input_.record());
    status_.source = options.input.substr(options.input.rfind('/') + 1) + " (" + std::to_string(width) + "x" +
                     std::to_string(height) + ")";
    status_.inputFps = playback_.fps();
  }

  // Until the window is closed or Ctrl-C; then the instance and library are shut down, checked.
  void run() {
    catchInterrupts();  // Ctrl-C in the terminal closes the window like its close button
    double last = window_.seconds();
    while (!window_.closeRequested() && !interruptSignal()) {
      window_.beginFrame();
      const double now = window_.seconds();
      const double elapsed = status_.paused ? 0.0 : now - last;
      last = now;
      status_.seconds += elapsed;
      const Keys keys = readKeys(window_);
      if (keys.reset) panel_->reset();
      if (keys.tap) panel_->tap(status_.seconds);
      for (const auto& [frame, change] : script_)
        if (frame == drawn_) panel_->apply(change);

      feedInput(elapsed);
      renderPlugin();
      if (keys.still || panel_->stillClicked()) saveStill();
      drawWindow();
      if (keys.pause || panel_->pauseClicked()) status_.paused = !status_.paused;
      meter_.frame(now);
      status_.outputFps = meter_.rate();
    }
    framebuffer_.bind();
    instance_->destroy();
    session_.finish();
    if (session_.guard().violationCount() > 0)
      std::fprintf(stderr, "kivhost: warning: %d plugin calls broke the host-state contract\n",
                   session_.guard().violationCount());
  }

 private:
  void feedInput(double elapsed) {
    if (status_.paused) return;
    try {
      if (!playback_.advance(elapsed, pixels_)) return;
      premultiply(pixels_);
      input_.upload(pixels_);
    } catch (const HostError& error) {
      status_.pluginError = std::string("input: ") + error.what();
    }
  }

  // Only this bracket is the plugin's: the contract check runs around each of its calls, the
  // window's own drawing comes after.
  void renderPlugin() {
    framebuffer_.bindAndClear();
    try {
      instance_->setParameters(panel_->assignments());
      instance_->processFrame(inputs_, framebuffer_.id(),
                              {status_.seconds, panel_->bpm(), panel_->barStart()});
    } catch (const HostError& error) {
      status_.pluginError = error.what();
    }
    status_.contractViolations = session_.guard().violationCount();
    status_.contractWarning = session_.guard().lastViolation();
  }

  void saveStill() {
    Rgba8Image still;
    framebuffer_.read(still);
    const std::string name = freeStillName();
    try {
      writePng(name, still, width_, height_);
      status_.notice = "saved " + name;
    } catch (const HostError& error) {
      status_.notice = error.what();
    }
  }

  void drawWindow() {
    const int fbWidth = window_.framebufferWidth(), fbHeight = window_.framebufferHeight();
    drawPicture(framebuffer_, pictureRect(width_, height_, fbWidth, fbHeight, window_.pixelScale()), fbWidth,
                fbHeight);
    const float uiWidth = fbWidth / window_.pixelScale(), uiHeight = fbHeight / window_.pixelScale();
    panel_->draw(uiWidth - kPanelWidth, kPanelWidth, uiHeight, status_, status_.seconds);
    ImGui::Render();
    renderer_.render(*ImGui::GetDrawData(), fbWidth, fbHeight);
    ++drawn_;
    if (!options_.screenshot.empty() && drawn_ == options_.screenshotFrame) {
      Rgba8Image shot = readWindow(fbWidth, fbHeight);
      writePng(options_.screenshot, shot, uint32_t(fbWidth), uint32_t(fbHeight));
    }
    window_.present();
  }

  const LiveOptions& options_;
  uint32_t width_, height_;
  LiveWindow window_;  // first made, last gone: everything below needs its context
  HostSession session_;
  InputTexture input_;
  HostFramebuffer framebuffer_;
  std::unique_ptr<PluginInstance> instance_;
  std::unique_ptr<LivePanel> panel_;
  ImGuiRenderer renderer_;
  Playback playback_;
  std::vector<std::pair<uint32_t, std::vector<ParamAssignment>>> script_;
  std::vector<ffgl::Texture> inputs_;
  LiveStatus status_;
  RateMeter meter_;
  Rgba8Image pixels_;
  uint32_t drawn_ = 0;
};

}  // namespace

int runLive(const LiveOptions& options) {
  PluginLibrary::requireFile(options.plugin);  // before a window flashes up for nothing
  std::unique_ptr<FrameSource> source = openFrameSource(options.input);
  uint32_t width = options.width, height = options.height;
  if (!width) fittedSize(source->width(), source->height(), width, height);
  if (!options.screenshot.empty() &&
      planOutput(options.screenshot, 1, source->files()).format != OutputFormat::Png)
    throw userError("--screenshot " + options.screenshot + " must be a .png file");
  LiveShow show(options, *source, width, height);
  show.run();
  return 0;
}

}  // namespace kivhost
