// kivhost live in a real X server (Xvfb, started and stopped here): the window opens, plays a
// video through the plugin, a scripted control change reaches the plugin, the window shows the
// same picture as an offline render, and a window-close event ends it cleanly.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/KivhostRunner.h"

namespace {

using kivtest::Image;
using kivtest::RunResult;

constexpr int kWidth = 64, kHeight = 48;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// An Xvfb server on a display number it picks itself (free at that moment, taken atomically),
// with a connection to it.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const kivtest::ScratchDir& scratch) {
    server_ = std::make_unique<kivtest::BackgroundProcess>(
        "/usr/bin/Xvfb",
        std::vector<std::string>{"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"},
        std::vector<std::string>{}, scratch, "xvfb");
    std::string number;
    kivtest::WaitUntil(30, [&] {
      number = server_->OutSoFar();
      return number.find('\n') != std::string::npos;
    });
    if (number.empty()) return;
    name_ = ":" + number.substr(0, number.find('\n'));
    kivtest::WaitUntil(20, [&] { return (display_ = XOpenDisplay(name_.c_str())) != nullptr; });
  }
  ~VirtualDisplay() {
    if (display_) XCloseDisplay(display_);
    if (server_) {
      server_->Signal(SIGTERM);
      server_->Wait();
    }
  }
  Display* get() const { return display_; }
  const std::string& name() const { return name_; }

  // The top-level window with this title, 0 while there is none.
  Window findWindow(const std::string& title) const {
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) && name) {
        if (title == name) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  // What the server shows in a rectangle of the window.
  Image grab(Window window, int width, int height) const {
    Image image(width, height);
    XImage* pixels = XGetImage(display_, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!pixels) return {};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(pixels, x, y);
        uint8_t* out = image.at(x, y);
        out[0] = uint8_t((p & pixels->red_mask) >> 16);
        out[1] = uint8_t((p & pixels->green_mask) >> 8);
        out[2] = uint8_t(p & pixels->blue_mask);
        out[3] = 255;
      }
    XDestroyImage(pixels);
    return image;
  }

  // A key pressed and released on the window.
  void pressKey(Window window, KeySym symbol) const {
    for (int type : {KeyPress, KeyRelease}) {
      XEvent event{};
      event.xkey.type = type;
      event.xkey.display = display_;
      event.xkey.window = window;
      event.xkey.root = DefaultRootWindow(display_);
      event.xkey.time = CurrentTime;
      event.xkey.same_screen = True;
      event.xkey.keycode = XKeysymToKeycode(display_, symbol);
      XSendEvent(display_, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XFlush(display_);
  }

  // What a window manager sends when the user clicks the close button.
  void requestClose(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  std::unique_ptr<kivtest::BackgroundProcess> server_;
  std::string name_;  // ":N"
  Display* display_ = nullptr;
};

// Four colour blocks, every colour with green or blue in it, so a tint that takes green and
// blue away shows everywhere.
Image blocks() {
  Image picture(kWidth, kHeight);
  const uint8_t colours[4][3] = {{240, 200, 40}, {40, 220, 200}, {200, 60, 230}, {120, 240, 120}};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* c = colours[(y < kHeight / 2 ? 0 : 2) + (x < kWidth / 2 ? 0 : 1)];
      uint8_t* p = picture.at(x, y);
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return picture;
}

// Mean absolute difference over the picture, away from the blocks' edges (video blurs them).
double meanDifference(const Image& a, const Image& b) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (std::abs(x - kWidth / 2) < 4 || std::abs(y - kHeight / 2) < 4) continue;
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c]));
      count += 3;
    }
  return sum / count;
}

TEST(KivhostLive, PlaysScriptedChangeShowsAndClosesOnRequest) {
  if (!exists("/usr/bin/Xvfb") || !exists("/usr/bin/ffmpeg"))
    GTEST_SKIP() << "Xvfb or ffmpeg is not installed";
  kivtest::ScratchDir scratch("kivhost_live");
  ASSERT_TRUE(scratch.ok());
  ASSERT_TRUE(kivtest::WritePng(scratch.Path("blocks.png"), blocks()));
  const RunResult clip =
      kivtest::RunProcess("/usr/bin/ffmpeg",
                          {"-v", "error", "-nostdin", "-loop", "1", "-i", scratch.Path("blocks.png"),
                           "-frames:v", "20", "-r", "10", "-pix_fmt", "yuv420p", scratch.Path("clip.mp4")},
                          {}, scratch);
  ASSERT_EQ(clip.exitCode, 0) << clip.err;
  // The same frame offline, with the tint the script turns on and without it.
  for (const char* tint : {"0", "1"}) {
    const RunResult offline =
        kivtest::RunProcess(KIVHOST_PATH,
                            {"render", KIV_TEST_PLUGIN_PATH, "-i", scratch.Path("clip.mp4"), "-o",
                             scratch.Path(std::string("offline") + tint + ".png"), "--frames", "1", "--set",
                             std::string("Tint=") + tint, "-q"},
                            {}, scratch);
    ASSERT_EQ(offline.exitCode, 0) << offline.err;
  }

  VirtualDisplay display(scratch);
  ASSERT_NE(display.get(), nullptr) << "no Xvfb display could be started";
  kivtest::BackgroundProcess live(KIVHOST_PATH,
                                  {"live", KIV_TEST_PLUGIN_PATH, "-i", scratch.Path("clip.mp4"), "--size",
                                   std::to_string(kWidth) + "x" + std::to_string(kHeight), "--at", "3:Tint=1",
                                   "--screenshot", scratch.Path("shot.png"), "--screenshot-frame", "8"},
                                  {"DISPLAY=" + display.name()}, scratch, "live", scratch.Path(""));
  ASSERT_TRUE(live.started());
  RunResult ended;
  ASSERT_TRUE(
      kivtest::WaitUntil(240, [&] { return exists(scratch.Path("shot.png")) || live.WaitFor(0, ended); }))
      << "no screenshot: " << live.ErrSoFar();
  ASSERT_TRUE(exists(scratch.Path("shot.png"))) << "kivhost live ended early: " << ended.err;
  Window window = 0;
  ASSERT_TRUE(kivtest::WaitUntil(30, [&] { return (window = display.findWindow("kivhost live")) != 0; }));

  const Image tinted = kivtest::ReadPng(scratch.Path("offline1.png"));
  const Image untinted = kivtest::ReadPng(scratch.Path("offline0.png"));
  ASSERT_EQ(tinted.width, kWidth);
  const Image shown = display.grab(window, kWidth, kHeight);
  const Image screenshot = kivtest::ReadPng(scratch.Path("shot.png"));
  ASSERT_FALSE(shown.empty());
  ASSERT_GE(screenshot.width, kWidth);
  Image shotPicture(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) std::copy_n(screenshot.at(x, y), 4, shotPicture.at(x, y));
  constexpr double kSameFrame = 4.0;  // both decode the same video; 8-bit rounding only
  constexpr double kTintShows = 60.0;
  for (const Image* picture : {&shown, static_cast<const Image*>(&shotPicture)}) {
    const char* which = picture == &shown ? "the X server's window" : "--screenshot";
    EXPECT_LT(meanDifference(*picture, tinted), kSameFrame) << which;
    EXPECT_GT(meanDifference(*picture, untinted), kTintShows)
        << which << ": the scripted change did not arrive";
  }

  // Keys: s saves the output picture beside, r puts every control back to its default.
  display.pressKey(window, XK_s);
  const std::string still = scratch.Path("kivhost-still-0001.png");
  ASSERT_TRUE(kivtest::WaitUntil(60, [&] { return exists(still); })) << live.ErrSoFar();
  EXPECT_LT(meanDifference(kivtest::ReadPng(still), tinted), kSameFrame);
  display.pressKey(window, XK_r);
  EXPECT_TRUE(kivtest::WaitUntil(60, [&] {
    return meanDifference(display.grab(window, kWidth, kHeight), untinted) < kSameFrame;
  })) << "r did not reset the tint";

  display.requestClose(window);
  ASSERT_TRUE(live.WaitFor(60, ended)) << "the window did not close: " << live.ErrSoFar();
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_EQ(ended.err.find("kivhost:"), std::string::npos) << ended.err;
}

}  // namespace

namespace {

// A plugin that breaks the host-state contract does not end the show: the window says so in
// the panel's warning colour, the host puts the state back, and stderr has the warning too.
TEST(KivhostLive, ContractViolationIsAWarningInTheWindow) {
  if (!exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  kivtest::ScratchDir scratch("kivhost_live_leak");
  ASSERT_TRUE(scratch.ok());
  ASSERT_TRUE(kivtest::WritePng(scratch.Path("blocks.png"), blocks()));
  VirtualDisplay display(scratch);
  ASSERT_NE(display.get(), nullptr) << "no Xvfb display could be started";
  kivtest::BackgroundProcess live(
      KIVHOST_PATH,
      {"live", KIV_LEAK_PLUGIN_PATH, "-i", scratch.Path("blocks.png"), "--set", "Leak=Blend", "--screenshot",
       scratch.Path("shot.png"), "--screenshot-frame", "4"},
      {"DISPLAY=" + display.name()}, scratch, "live");
  ASSERT_TRUE(live.started());
  RunResult ended;
  ASSERT_TRUE(kivtest::WaitUntil(240, [&] {
    return exists(scratch.Path("shot.png")) || live.WaitFor(0, ended);
  })) << live.ErrSoFar();
  ASSERT_TRUE(exists(scratch.Path("shot.png"))) << "kivhost live ended: " << ended.err;

  const Image shot = kivtest::ReadPng(scratch.Path("shot.png"));
  int warningPixels = 0;  // the panel's warning text colour (255, 140, 51)
  for (int y = 0; y < shot.height; ++y)
    for (int x = kWidth; x < shot.width; ++x) {
      const uint8_t* p = shot.at(x, y);
      // Not the bar-phase meter's amber (230, 179, 0).
      warningPixels += p[0] > 220 && p[1] > 115 && p[1] < 165 && p[2] > 25 && p[2] < 80;
    }
  EXPECT_GT(warningPixels, 50) << "no warning text in the window";

  Window window = 0;
  ASSERT_TRUE(kivtest::WaitUntil(30, [&] { return (window = display.findWindow("kivhost live")) != 0; }));
  display.requestClose(window);
  ASSERT_TRUE(live.WaitFor(60, ended)) << live.ErrSoFar();
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_NE(ended.err.find("broke the host-state contract"), std::string::npos) << ended.err;
}

}  // namespace
