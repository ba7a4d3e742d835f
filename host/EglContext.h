#pragma once

// A headless OpenGL 4.1 core context on Mesa's surfaceless EGL platform: no window, no X server.
// Current on the constructing thread for the object's life; GL entry points come from libepoxy.

#include <string>

namespace kivhost {

class EglContext {
 public:
  // Throws a HostError (exit 1) with EGL's reason when no such context can be made.
  EglContext();
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  // "4.5 (Core Profile) Mesa 22.3.6 / llvmpipe (...)"
  std::string description() const;

 private:
  void create();
  void release();

  void* display_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace kivhost
