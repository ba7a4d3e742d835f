#pragma once

// The live window: a GLFW window with an OpenGL 4.1 core context, current on the constructing
// thread, and Dear ImGui's input fed from its events. Linux (X11 or Wayland through GLFW).

#include <string>
#include <vector>

struct GLFWwindow;

namespace kivhost {

class LiveWindow {
 public:
  // Throws a user error when no window can be opened (no display, no GL 4.1).
  LiveWindow(const std::string& title, int width, int height);
  ~LiveWindow();
  LiveWindow(const LiveWindow&) = delete;
  LiveWindow& operator=(const LiveWindow&) = delete;

  // True once the user (or the window manager) asked the window to close.
  bool closeRequested() const;
  // Processes pending events and starts an ImGui frame with the window's size and input.
  void beginFrame();
  void present();
  // GLFW key codes pressed since the last call, in order.
  std::vector<int> takeKeyPresses();
  // Seconds since the window opened, monotonic.
  double seconds() const;

  int framebufferWidth() const { return framebufferWidth_; }
  int framebufferHeight() const { return framebufferHeight_; }
  // Framebuffer pixels per window unit (HiDPI screens have more than one).
  float pixelScale() const { return pixelScale_; }

 private:
  GLFWwindow* window_ = nullptr;
  double lastFrame_ = 0;
  int framebufferWidth_ = 0;
  int framebufferHeight_ = 0;
  float pixelScale_ = 1;
};

}  // namespace kivhost
