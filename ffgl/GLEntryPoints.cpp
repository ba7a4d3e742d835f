#include "ffgl/GLEntryPoints.h"

#include <mutex>

#include "ffgl/GL.h"

namespace ffglex {

namespace {
bool ResolveWithGlew() {
  glewExperimental = GL_TRUE;  // core profiles hide the extension string GLEW would consult
  const GLenum result = glewInit();
  if (result == GLEW_OK) return true;
  // GLEW quirk: under a surfaceless EGL context glewInit resolves the GL entry points first
  // and only then fails to find a GLX display. The GL side is usable when 4.1 was found.
  if (result == GLEW_ERROR_NO_GLX_DISPLAY) return GLEW_VERSION_4_1 != 0;
  return false;
}
}  // namespace

bool LoadGLEntryPoints() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] { loaded = ResolveWithGlew(); });
  return loaded;
}

}  // namespace ffglex
