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
  if (!writeImageFile(file.path(), OutputFormat::Png, pixels, width, height))
    throw userError("cannot write " + path);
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

}  // namespace

int runLive(const LiveOptions& options) {
  std::unique_ptr<FrameSource> source = openFrameSource(options.input);
  uint32_t width = options.width, height = options.height;
  if (!width) fittedSize(source->width(), source->height(), width, height);
  if (!options.screenshot.empty()) planOutput(options.screenshot, 1, source->files());

  LiveWindow window("kivhost live", int(width + uint32_t(kPanelWidth)),
                    std::max(int(height), kMinWindowHeight));
  // Lenient: a broken contract is shown in the window and the state put back, the show goes on.
  HostSession session(options.plugin, /*lenient=*/true, SessionContext::Current);
  InputTexture input(source->width(), source->height(), options.pad);
  HostFramebuffer framebuffer(width, height);
  framebuffer.bind();
  PluginInstance instance(session.library(), session.parameters(), width, height);
  instance.readDisplayNames(session.parameters());
  std::vector<std::pair<uint32_t, std::vector<ParamAssignment>>> script;
  for (const ScriptedChange& change : options.script)
    script.push_back({change.frame, resolveAssignments(session.parameters(), {change.setting})});
  LivePanel panel(session.parameters(), options.bpm);
  panel.apply(resolveAssignments(session.parameters(), options.settings));
  ImGuiRenderer renderer;
  const std::vector<ffgl::Texture> inputs(session.inputCount(), input.record());

  Playback playback(*source);
  LiveStatus status;
  status.source = options.input.substr(options.input.rfind('/') + 1) + " (" + std::to_string(width) + "x" +
                  std::to_string(height) + ")";
  status.inputFps = playback.fps();
  Rgba8Image pixels;
  double last = window.seconds(), fpsWindowStart = last;
  uint32_t drawn = 0, drawnInWindow = 0;
  catchInterrupts();  // Ctrl-C in the terminal closes the window like its close button
  while (!window.closeRequested() && !interruptSignal()) {
    window.beginFrame();
    const double now = window.seconds();
    const double elapsed = status.paused ? 0.0 : now - last;
    last = now;
    status.seconds += elapsed;
    const Keys keys = readKeys(window);
    if (keys.reset) panel.reset();
    if (keys.tap) panel.tap(status.seconds);
    for (const auto& [frame, change] : script)
      if (frame == drawn) panel.apply(change);

    try {
      if (!status.paused && playback.advance(elapsed, pixels)) {
        premultiply(pixels);
        input.upload(pixels);
      }
    } catch (const HostError& error) {
      status.pluginError = std::string("input: ") + error.what();
    }
    framebuffer.bindAndClear();
    try {
      instance.setParameters(panel.assignments());
      instance.processFrame(inputs, framebuffer.id(), {status.seconds, panel.bpm(), panel.barStart()});
    } catch (const HostError& error) {
      status.pluginError = error.what();
    }
    status.contractViolations = session.guard().violationCount();
    status.contractWarning = session.guard().lastViolation();
    if (keys.still || panel.stillClicked()) {
      Rgba8Image still;
      framebuffer.read(still);
      const std::string name = freeStillName();
      writePng(name, still, width, height);
      status.notice = "saved " + name;
    }

    const int fbWidth = window.framebufferWidth(), fbHeight = window.framebufferHeight();
    drawPicture(framebuffer, pictureRect(width, height, fbWidth, fbHeight, window.pixelScale()), fbWidth,
                fbHeight);
    const float uiWidth = fbWidth / window.pixelScale(), uiHeight = fbHeight / window.pixelScale();
    panel.draw(uiWidth - kPanelWidth, kPanelWidth, uiHeight, status, status.seconds);
    ImGui::Render();
    renderer.render(*ImGui::GetDrawData(), fbWidth, fbHeight);
    ++drawn;
    if (!options.screenshot.empty() && drawn == options.screenshotFrame) {
      Rgba8Image shot = readWindow(fbWidth, fbHeight);
      writePng(options.screenshot, shot, uint32_t(fbWidth), uint32_t(fbHeight));
    }
    window.present();
    if (keys.pause || panel.pauseClicked()) status.paused = !status.paused;

    ++drawnInWindow;
    if (now - fpsWindowStart >= 0.5) {
      status.outputFps = drawnInWindow / (now - fpsWindowStart);
      fpsWindowStart = now;
      drawnInWindow = 0;
    }
  }

  framebuffer.bind();
  instance.destroy();
  session.finish();
  if (session.guard().violationCount() > 0)
    std::fprintf(stderr, "kivhost: warning: %d plugin calls broke the host-state contract\n",
                 session.guard().violationCount());
  return 0;
}

}  // namespace kivhost
