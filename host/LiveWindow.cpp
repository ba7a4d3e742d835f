/*
 * Opens a GLFW window with an OpenGL 4.1 core context and feeds Dear ImGui's input by hand. GLFW
 * callbacks write keys, characters, scrolls and clicks into file-level state and ImGui's IO, and
 * beginFrame applies held-back releases, waits for events up to a 60 fps cap, then sets display
 * size, scale, time step and mouse state before ImGui::NewFrame. takeKeyPresses empties the press
 * list that onKey fills between frames. Since the callbacks ignore which window called and the
 * state is global, the code serves one window at a time.
 */
#include "host/LiveWindow.h"

#include "host/HostError.h"

#include <epoxy/gl.h>
// After epoxy: GLFW must not pull in a GL header of its own.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

namespace kivhost {

namespace {

// Cap used by beginFrame to space frames at least 1/60 s apart.
constexpr double kMaxFramesPerSecond = 60;

std::string g_glfwError;  // GLFW reports errors through a callback; the latest one, for messages

// A null description is kept as "?" so the error message is never left blank.
void noteGlfwError(int /*code*/, const char* description) { g_glfwError = description ? description : "?"; }

// Keys pressed since the last frame, for the window's shortcuts; and releases held back a frame
// when press and release arrive between two frames, so ImGui sees the key down once.
std::vector<int> g_keyPresses;
std::vector<int> g_pressedThisFrame;
std::vector<int> g_releaseNextFrame;

// Keys outside ImGui's KeysDown array, such as GLFW's unknown key -1, are ignored. A release of a
// key pressed since the last beginFrame is deferred a frame; any other release clears the key at
// once. The modifier flags are recomputed from the key array on every event.
void onKey(GLFWwindow* /*window*/, int key, int /*scancode*/, int action, int /*mods*/) {
  ImGuiIO& io = ImGui::GetIO();
  if (key < 0 || key >= int(IM_ARRAYSIZE(io.KeysDown))) return;
  if (action == GLFW_PRESS) {
    g_keyPresses.push_back(key);
    g_pressedThisFrame.push_back(key);
    io.KeysDown[key] = true;
  } else if (action == GLFW_RELEASE) {
    if (std::find(g_pressedThisFrame.begin(), g_pressedThisFrame.end(), key) != g_pressedThisFrame.end())
      g_releaseNextFrame.push_back(key);
    else
      io.KeysDown[key] = false;
  }
  io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

bool g_pressed[3] = {};  // a click that ends between two frames still counts

// Only presses are latched; beginFrame ORs them with the button's live state, so a press and
// release within one frame still shows the button down for that frame.
void onMouseButton(GLFWwindow* /*window*/, int button, int action, int /*mods*/) {
  if (action == GLFW_PRESS && button >= 0 && button < 3) g_pressed[button] = true;
}

// Typed characters go straight to ImGui, apart from the key events used for shortcuts.
void onChar(GLFWwindow* /*window*/, unsigned int codepoint) { ImGui::GetIO().AddInputCharacter(codepoint); }

void onScroll(GLFWwindow* /*window*/, double x, double y) {
  ImGuiIO& io = ImGui::GetIO();
  // Added rather than set, so several scroll events between two frames sum.
  io.MouseWheelH += float(x);
  io.MouseWheel += float(y);
}

// ImGui's legacy key map: it reads KeysDown at these GLFW codes for navigation, editing and the
// select, copy, paste, cut, undo and redo shortcuts.
void mapKeys(ImGuiIO& io) {
  const struct {
    ImGuiKey imgui;
    int glfw;
  } keys[] = {
      {ImGuiKey_Tab, GLFW_KEY_TAB},
      {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
      {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
      {ImGuiKey_UpArrow, GLFW_KEY_UP},
      {ImGuiKey_DownArrow, GLFW_KEY_DOWN},
      {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
      {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN},
      {ImGuiKey_Home, GLFW_KEY_HOME},
      {ImGuiKey_End, GLFW_KEY_END},
      {ImGuiKey_Insert, GLFW_KEY_INSERT},
      {ImGuiKey_Delete, GLFW_KEY_DELETE},
      {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
      {ImGuiKey_Space, GLFW_KEY_SPACE},
      {ImGuiKey_Enter, GLFW_KEY_ENTER},
      {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
      {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER},
      {ImGuiKey_A, GLFW_KEY_A},
      {ImGuiKey_C, GLFW_KEY_C},
      {ImGuiKey_V, GLFW_KEY_V},
      {ImGuiKey_X, GLFW_KEY_X},
      {ImGuiKey_Y, GLFW_KEY_Y},
      {ImGuiKey_Z, GLFW_KEY_Z},
  };
  for (const auto& key : keys) io.KeyMap[key.imgui] = key.glfw;
}

}  // namespace

LiveWindow::LiveWindow(const std::string& title, int width, int height) {
  // Set before glfwInit so that an init failure already has a description to report.
  glfwSetErrorCallback(&noteGlfwError);
  if (!glfwInit()) throw userError("cannot open a window: " + g_glfwError);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  window_ = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  if (!window_) {
    // The destructor does not run when the constructor throws, so GLFW is shut down here by hand.
    glfwTerminate();
    throw userError("cannot open a window with OpenGL 4.1 core: " + g_glfwError);
  }
  glfwMakeContextCurrent(window_);
  // Waits for vertical sync on each swap where the display offers it.
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no imgui.ini dropped in the user's folder
  mapKeys(io);
  glfwSetKeyCallback(window_, &onKey);
  glfwSetCharCallback(window_, &onChar);
  glfwSetScrollCallback(window_, &onScroll);
  glfwSetMouseButtonCallback(window_, &onMouseButton);
  // Seeded so the first frame's wait and time step count from the window's opening.
  lastFrame_ = glfwGetTime();
}

LiveWindow::~LiveWindow() {
  // ImGui goes first, then the window and its context, then GLFW itself.
  ImGui::DestroyContext();
  glfwDestroyWindow(window_);
  glfwTerminate();
}

bool LiveWindow::closeRequested() const { return glfwWindowShouldClose(window_); }

double LiveWindow::seconds() const { return glfwGetTime(); }

std::vector<int> LiveWindow::takeKeyPresses() {
  std::vector<int> presses;
  presses.swap(g_keyPresses);
  return presses;
}

void LiveWindow::beginFrame() {
  ImGuiIO& io = ImGui::GetIO();
  // Releases held back last frame take effect now, after ImGui saw the key down once; the press
  // list is then cleared so this frame's presses are tracked afresh.
  for (int key : g_releaseNextFrame) io.KeysDown[key] = false;
  g_releaseNextFrame.clear();
  g_pressedThisFrame.clear();
  // At most kMaxFramesPerSecond: without vsync (a virtual X server) the loop would take all
  // the CPU that the software renderer needs. Events are taken while waiting.
  const double wait = lastFrame_ + 1.0 / kMaxFramesPerSecond - glfwGetTime();
  // With the last frame at 1.000 s and now 1.005 s, the wait is about 0.0117 s; a late frame only
  // polls.
  if (wait > 0)
    glfwWaitEventsTimeout(wait);
  else
    glfwPollEvents();
  int width = 0, height = 0;
  glfwGetWindowSize(window_, &width, &height);
  glfwGetFramebufferSize(window_, &framebufferWidth_, &framebufferHeight_);
  io.DisplaySize = ImVec2(float(width), float(height));
  // A zero window size, such as a minimized window, gives a scale of 1 instead of dividing by
  // zero.
  pixelScale_ = width > 0 ? float(framebufferWidth_) / float(width) : 1.0f;
  io.DisplayFramebufferScale =
      ImVec2(pixelScale_, height > 0 ? float(framebufferHeight_) / float(height) : 1.0f);
  const double now = glfwGetTime();
  // If the clock did not advance, 1/60 s is used so the time step is never zero or negative.
  io.DeltaTime = now > lastFrame_ ? float(now - lastFrame_) : 1.0f / 60.0f;
  lastFrame_ = now;

  double x = 0, y = 0;
  glfwGetCursorPos(window_, &x, &y);
  // An unfocused window reports the mouse at -FLT_MAX, which ImGui takes as no mouse.
  io.MousePos =
      glfwGetWindowAttrib(window_, GLFW_FOCUSED) ? ImVec2(float(x), float(y)) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (int button = 0; button < 3; ++button) {
    io.MouseDown[button] = g_pressed[button] || glfwGetMouseButton(window_, button) == GLFW_PRESS;
    g_pressed[button] = false;
  }
  ImGui::NewFrame();
}

void LiveWindow::present() { glfwSwapBuffers(window_); }

}  // namespace kivhost
