#pragma once
// The host's OpenGL on Windows. opengl32.dll exports only GL 1.1, so every function the host
// calls is a pointer resolved once the context is current (WglEntryPoints.cpp). The host has
// its own loader: it shares nothing with the plugin, which brings GLEW.

#include <GL/glcorearb.h>  // types, enums and PFN types only: no prototypes without GL_GLEXT_PROTOTYPES

// Every GL function the host calls. Adding a call to the host means adding it here.
#define KIVHOST_GL_FUNCTIONS(X)                                \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                   \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                         \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)               \
  X(PFNGLBINDTEXTUREPROC, glBindTexture)                       \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)               \
  X(PFNGLBLENDEQUATIONPROC, glBlendEquation)                   \
  X(PFNGLBLENDFUNCPROC, glBlendFunc)                           \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus) \
  X(PFNGLCLEARPROC, glClear)                                   \
  X(PFNGLCLEARCOLORPROC, glClearColor)                         \
  X(PFNGLCOLORMASKPROC, glColorMask)                           \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)         \
  X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                 \
  X(PFNGLDEPTHFUNCPROC, glDepthFunc)                           \
  X(PFNGLDEPTHMASKPROC, glDepthMask)                           \
  X(PFNGLDISABLEPROC, glDisable)                               \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)     \
  X(PFNGLFRONTFACEPROC, glFrontFace)                           \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)               \
  X(PFNGLGENTEXTURESPROC, glGenTextures)                       \
  X(PFNGLGETBOOLEANVPROC, glGetBooleanv)                       \
  X(PFNGLGETERRORPROC, glGetError)                             \
  X(PFNGLGETINTEGERVPROC, glGetIntegerv)                       \
  X(PFNGLGETSTRINGPROC, glGetString)                           \
  X(PFNGLISENABLEDPROC, glIsEnabled)                           \
  X(PFNGLPIXELSTOREIPROC, glPixelStorei)                       \
  X(PFNGLPOLYGONMODEPROC, glPolygonMode)                       \
  X(PFNGLREADPIXELSPROC, glReadPixels)                         \
  X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                         \
  X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                   \
  X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                   \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                         \
  X(PFNGLVIEWPORTPROC, glViewport)

namespace kivhost::gl {
#define KIVHOST_DECLARE_GL(type, name) extern type name;
KIVHOST_GL_FUNCTIONS(KIVHOST_DECLARE_GL)
#undef KIVHOST_DECLARE_GL

// Resolves every function above on the current context. Returns the name of the first one the
// driver lacks, or nullptr when all were found.
const char* loadEntryPoints();
}  // namespace kivhost::gl

// Host code calls glXxx(...) as on any platform.
#define KIVHOST_USE_GL(type, name) using kivhost::gl::name;
KIVHOST_GL_FUNCTIONS(KIVHOST_USE_GL)
#undef KIVHOST_USE_GL
