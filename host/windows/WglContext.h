#pragma once

// An OpenGL 4.1+ core context on a hidden window through WGL: the legacy context exists only
// to find wglCreateContextAttribsARB. Current on the constructing thread for the object's life;
// GL entry points come from the host's own loader (PlatformGL.h).

#include <string>

namespace kivhost {

class WglContext {
 public:
  // Throws a HostError (exit 1) with the failing step and Windows' error code.
  WglContext();
  ~WglContext();
  WglContext(const WglContext&) = delete;
  WglContext& operator=(const WglContext&) = delete;

  // "4.5 (Core Profile) Mesa 22.3.6 / llvmpipe (...)"
  std::string description() const;

 private:
  void create();
  void createWindow();
  void createCoreContext();
  void release();

  // HWND, HDC and HGLRC, kept opaque so that no host header pulls in windows.h.
  void* window_ = nullptr;
  void* deviceContext_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace kivhost
