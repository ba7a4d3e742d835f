/*
 * Builds a headless OpenGL 4.1 core context on Mesa's surfaceless EGL platform and tears it down
 * again. If any step of create throws, the constructor calls release before rethrowing, so a
 * half-made display or context is not left behind. release is guarded by display_, so it serves
 * both after a partial create and from the destructor.
 */
#include "host/EglContext.h"

#include "host/HostError.h"

// EGL through epoxy's header too: Khronos' EGL headers and epoxy's GL header clash on khrplatform.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>

namespace kivhost {

namespace {

// eglGetError reports the latest EGL failure on this thread, so this has to be called right after
// the call that failed.
std::string eglFailure(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", eglGetError());
  return std::string("cannot create a headless OpenGL 4.1 core context: ") + what + " failed (EGL error " +
         code + ")";
}

}  // namespace

EglContext::EglContext() {
  try {
    create();
  } catch (...) {
    release();
    throw;
  }
}

EglContext::~EglContext() { release(); }

void EglContext::create() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // eglGetPlatformDisplayEXT is an extension entry point, so it is looked up at run time rather
  // than linked directly.
  if (!getPlatformDisplay) throw pluginError(eglFailure("eglGetPlatformDisplayEXT lookup"));
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) throw pluginError(eglFailure("eglGetPlatformDisplayEXT"));
  if (!eglInitialize(display, nullptr, nullptr)) throw pluginError(eglFailure("eglInitialize"));
  // display_ is set only once eglInitialize succeeded, so release terminates only an initialised
  // display.
  display_ = display;
  if (!eglBindAPI(EGL_OPENGL_API)) throw pluginError(eglFailure("eglBindAPI"));

  const EGLint contextAttribs[] = {
      EGL_CONTEXT_MAJOR_VERSION,
      4,
      EGL_CONTEXT_MINOR_VERSION,
      1,
      EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
      EGL_NONE,
  };
  // Surfaceless: no config is needed; the host renders only into its own framebuffers.
  context_ = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
  if (context_ == EGL_NO_CONTEXT) {
    context_ = nullptr;
    throw pluginError(eglFailure("eglCreateContext"));
  }
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
    throw pluginError(eglFailure("eglMakeCurrent"));
  // epoxy_gl_version gives major*10+minor, so 41 means 4.1. It queries the current context, so
  // this check must come after eglMakeCurrent.
  if (epoxy_gl_version() < 41) throw pluginError("the OpenGL context is older than 4.1: " + description());
}

void EglContext::release() {
  if (!display_) return;
  // Unbinding first lets eglDestroyContext destroy the context at once; a context that is still
  // current would only be marked for deletion.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_) eglDestroyContext(display_, context_);
  eglTerminate(display_);
  display_ = context_ = nullptr;
}

std::string EglContext::description() const {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return std::string(version ? version : "?") + " / " + (renderer ? renderer : "?");
}

}  // namespace kivhost
