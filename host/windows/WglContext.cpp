/*
 * Creates an OpenGL 4.1 core context on a hidden 64x64 window through WGL and keeps it current on
 * the constructing thread. The constructor's create() runs in a fixed order: window and pixel
 * format, then a temporary legacy context used only to fetch wglCreateContextAttribsARB, then the
 * core context. After that it makes the core context current, loads the entry points and checks
 * the version. Any throw on that path runs release(), which frees whichever of the three opaque
 * handles is set. Each error message names the failing step and the thread's Windows error code.
 */
#include "WglContext.h"

#include "PlatformGL.h"
#include "host/HostError.h"

#include <GL/wglext.h>
#include <windows.h>

#include <string>

namespace kivhost {

namespace {

const wchar_t* const kWindowClass = L"kivhost.hidden";

// GetLastError is read while the message is built, so this must be called straight after the
// failing call.
std::string wglFailure(const char* what) {
  return std::string("cannot create an OpenGL 4.1 core context: ") + what + " failed (Windows error " +
         std::to_string(GetLastError()) + ")";
}

// The members are stored as void* so the header stays free of windows.h; these casts turn them
// back into handles.
HWND asWindow(void* p) { return static_cast<HWND>(p); }
HDC asDC(void* p) { return static_cast<HDC>(p); }
HGLRC asGLRC(void* p) { return static_cast<HGLRC>(p); }

// A legacy context on `dc`, current while the object lives; needed to look up WGL extensions.
class LegacyContext {
 public:
  // If making the context current fails, it is deleted here, because a destructor does not run for
  // an object whose constructor threw.
  explicit LegacyContext(HDC dc) : context_(wglCreateContext(dc)) {
    if (!context_) throw pluginError(wglFailure("wglCreateContext"));
    if (!wglMakeCurrent(dc, context_)) {
      wglDeleteContext(context_);
      throw pluginError(wglFailure("wglMakeCurrent (legacy context)"));
    }
  }
  // Unbinding before deleting leaves no context current, so the caller must make the core context
  // current itself.
  ~LegacyContext() {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
  }
  LegacyContext(const LegacyContext&) = delete;
  LegacyContext& operator=(const LegacyContext&) = delete;

 private:
  HGLRC context_;
};

}  // namespace

// The destructor does not run when the constructor throws, so release() here frees the handles
// made before the failure.
WglContext::WglContext() {
  try {
    create();
  } catch (...) {
    release();
    throw;
  }
}

WglContext::~WglContext() { release(); }

void WglContext::create() {
  createWindow();
  createCoreContext();
  if (!wglMakeCurrent(asDC(deviceContext_), asGLRC(context_)))
    throw pluginError(wglFailure("wglMakeCurrent"));
  // Needs the core context current, because wglGetProcAddress answers for the current context; a
  // non-null result names the first function not found.
  if (const char* missing = gl::loadEntryPoints())
    throw pluginError(std::string("the OpenGL driver lacks ") + missing);
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Combines the version into one number, for example 4.1 gives 41 and passes, while 4.0 gives 40
  // and 3.3 gives 33 and both fail.
  if (major * 10 + minor < 41) throw pluginError("the OpenGL context is older than 4.1: " + description());
}

void WglContext::createWindow() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.style = CS_OWNDC;  // the pixel format belongs to one device context for the window's life
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  // A second WglContext in the same process finds the class already registered and reuses it.
  if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw pluginError(wglFailure("RegisterClass"));
  // Never shown: the host renders only into its own framebuffers.
  window_ =
      CreateWindowExW(0, kWindowClass, L"kivhost", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                      0, 64, 64, nullptr, nullptr, instance, nullptr);
  if (!window_) throw pluginError(wglFailure("CreateWindowEx"));
  deviceContext_ = GetDC(asWindow(window_));
  if (!deviceContext_) throw pluginError(wglFailure("GetDC"));

  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  format.cAlphaBits = 8;
  format.cDepthBits = 24;
  format.cStencilBits = 8;
  format.iLayerType = PFD_MAIN_PLANE;
  // ChoosePixelFormat returns a 1-based index of the closest format, so 0 is its only failure
  // value.
  const int index = ChoosePixelFormat(asDC(deviceContext_), &format);
  if (index == 0) throw pluginError(wglFailure("ChoosePixelFormat"));
  if (!SetPixelFormat(asDC(deviceContext_), index, &format)) throw pluginError(wglFailure("SetPixelFormat"));
}

void WglContext::createCoreContext() {
  // The legacy context stays current until this function returns; its destructor then unbinds it,
  // after the core context exists.
  LegacyContext legacy(asDC(deviceContext_));
  const auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
      reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
  if (!createContextAttribs)
    throw pluginError(
        "cannot create an OpenGL 4.1 core context: the driver lacks wglCreateContextAttribsARB");
  // Key/value pairs ending in 0, asking for a 4.1 core profile; the driver may return a later
  // compatible version.
  const int attributes[] = {
      WGL_CONTEXT_MAJOR_VERSION_ARB,    4, WGL_CONTEXT_MINOR_VERSION_ARB, 1, WGL_CONTEXT_PROFILE_MASK_ARB,
      WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0,
  };
  // The null second argument means the new context shares no objects with another context.
  context_ = createContextAttribs(asDC(deviceContext_), nullptr, attributes);
  if (!context_) throw pluginError(wglFailure("wglCreateContextAttribsARB"));
}

// Frees the handles in the reverse order of their creation, each only if set, so a partly built
// object is handled. Nulling all three makes a second call do nothing.
void WglContext::release() {
  if (context_) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(asGLRC(context_));
  }
  if (deviceContext_) ReleaseDC(asWindow(window_), asDC(deviceContext_));
  if (window_) DestroyWindow(asWindow(window_));
  window_ = deviceContext_ = context_ = nullptr;
}

// Needs this context current; a null string from glGetString is shown as "?".
std::string WglContext::description() const {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return std::string(version ? version : "?") + " / " + (renderer ? renderer : "?");
}

}  // namespace kivhost
