#include "tests/support/GLTestContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "ffgl/GLEntryPoints.h"
#include "ffgl/ScopedBindings.h"
#include "pipeline/FieldVertexShader.h"

namespace kivtest {

namespace {
EGLDisplay SurfacelessDisplay() {
  static EGLDisplay display = [] {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) return EGL_NO_DISPLAY;
    return d;
  }();
  return display;
}
}  // namespace

GLTestContext::GLTestContext() {
  EGLDisplay display = SurfacelessDisplay();
  if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return;
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                            4,
                            EGL_CONTEXT_MINOR_VERSION,
                            1,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (context == EGL_NO_CONTEXT) return;
  display_ = display;
  context_ = context;
  MakeCurrent();
  if (!ffglex::LoadGLEntryPoints()) {
    std::fprintf(stderr, "GL entry points could not be loaded\n");
    std::abort();
  }
}

GLTestContext::~GLTestContext() {
  if (!context_) return;
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
}

void GLTestContext::MakeCurrent() const {
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
}

GLTestContext& SharedContext() {
  static GLTestContext context;
  context.MakeCurrent();
  return context;
}

namespace {
GLuint MakeTexture(int w, int h, GLenum internalFormat, GLenum type, const void* data) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  ffglex::ScopedTextureBinding bind(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), w, h, 0, GL_RGBA, type, data);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}
}  // namespace

GLuint MakeFloatTexture(int w, int h, const float* rgba) {
  return MakeTexture(w, h, GL_RGBA32F, GL_FLOAT, rgba);
}

GLuint MakeByteTexture(int w, int h, const uint8_t* rgba) {
  return MakeTexture(w, h, GL_RGBA8, GL_UNSIGNED_BYTE, rgba);
}

void DeleteTexture(GLuint texture) {
  if (texture) glDeleteTextures(1, &texture);
}

std::vector<float> ReadPixels(const ffglex::FFGLFBO& target) {
  std::vector<float> out(size_t(target.Width()) * target.Height() * 4);
  ffglex::ScopedFBOBinding bind(target.GetGLID());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, target.Width(), target.Height(), GL_RGBA, GL_FLOAT, out.data());
  return out;
}

std::vector<float> ReadTexture(GLuint texture, int w, int h) {
  std::vector<float> out(size_t(w) * h * 4);
  ffglex::ScopedTextureBinding bind(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.data());
  return out;
}

std::vector<float> RenderFragment(const std::string& fragmentSource, int w, int h, ProgramBinder* bind) {
  SharedContext();
  ffglex::FFGLShader shader;
  if (!shader.Compile(kiv::kFieldVertexShader, fragmentSource)) return {};
  ffglex::FFGLFBO target;
  ffglex::FFGLScreenQuad quad;
  std::vector<float> pixels;
  if (target.Create(w, h, GL_RGBA32F) && quad.Initialise()) {
    {
      ffglex::ScopedFBOBinding fbo(target.GetGLID());
      ffglex::ScopedViewport viewport(0, 0, w, h);
      ffglex::ScopedShaderBinding program(shader.GetGLID());
      if (bind) bind->Bind(shader.GetGLID());
      quad.Draw();
    }
    pixels = ReadPixels(target);
  }
  quad.Release();
  target.Release();
  shader.FreeGLResources();
  return pixels;
}

bool LiveGLObjects::operator==(const LiveGLObjects& o) const {
  return programs == o.programs && shaders == o.shaders && textures == o.textures &&
         framebuffers == o.framebuffers && buffers == o.buffers && vertexArrays == o.vertexArrays &&
         queries == o.queries;
}

LiveGLObjects CountLiveGLObjects() {
  LiveGLObjects n;
  for (GLuint name = 1; name < 4096; ++name) {
    n.programs += glIsProgram(name) == GL_TRUE;
    n.shaders += glIsShader(name) == GL_TRUE;
    n.textures += glIsTexture(name) == GL_TRUE;
    n.framebuffers += glIsFramebuffer(name) == GL_TRUE;
    n.buffers += glIsBuffer(name) == GL_TRUE;
    n.vertexArrays += glIsVertexArray(name) == GL_TRUE;
    n.queries += glIsQuery(name) == GL_TRUE;
  }
  return n;
}

std::ostream& operator<<(std::ostream& out, const LiveGLObjects& o) {
  return out << "programs " << o.programs << ", shaders " << o.shaders << ", textures " << o.textures
             << ", framebuffers " << o.framebuffers << ", buffers " << o.buffers << ", vertex arrays "
             << o.vertexArrays << ", queries " << o.queries;
}

std::string HostStateViolations() {
  std::ostringstream out;
  auto expect = [&out](const char* what, GLint actual, GLint wanted) {
    if (actual != wanted) out << what << "=" << actual << " (want " << wanted << "); ";
  };
  auto get = [](GLenum pname) {
    GLint v = 0;
    glGetIntegerv(pname, &v);
    return v;
  };
  expect("program", get(GL_CURRENT_PROGRAM), 0);
  expect("active texture", get(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  const GLint units = get(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  const GLenum bindings[] = {
      GL_TEXTURE_BINDING_1D,        GL_TEXTURE_BINDING_2D,       GL_TEXTURE_BINDING_3D,
      GL_TEXTURE_BINDING_RECTANGLE, GL_TEXTURE_BINDING_CUBE_MAP, GL_TEXTURE_BINDING_1D_ARRAY,
      GL_TEXTURE_BINDING_2D_ARRAY,  GL_TEXTURE_BINDING_BUFFER,   GL_TEXTURE_BINDING_2D_MULTISAMPLE};
  for (GLint u = 0; u < units; ++u) {
    glActiveTexture(GL_TEXTURE0 + GLenum(u));
    for (GLenum b : bindings)
      if (get(b) != 0) out << "texture bound on unit " << u << "; ";
  }
  glActiveTexture(GL_TEXTURE0);
  expect("vertex array", get(GL_VERTEX_ARRAY_BINDING), 0);
  expect("array buffer", get(GL_ARRAY_BUFFER_BINDING), 0);
  expect("element buffer", get(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
  expect("pack buffer", get(GL_PIXEL_PACK_BUFFER_BINDING), 0);
  expect("unpack buffer", get(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
  expect("pack alignment", get(GL_PACK_ALIGNMENT), 4);
  expect("unpack alignment", get(GL_UNPACK_ALIGNMENT), 4);
  expect("uniform buffer", get(GL_UNIFORM_BUFFER_BINDING), 0);
  expect("draw indirect buffer", get(GL_DRAW_INDIRECT_BUFFER_BINDING), 0);
  expect("transform feedback buffer", get(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING), 0);
  expect("blend", glIsEnabled(GL_BLEND), GL_FALSE);
  expect("blend rgb eq", get(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
  expect("blend src", get(GL_BLEND_SRC_RGB), GL_ONE);
  expect("blend dst", get(GL_BLEND_DST_RGB), GL_ZERO);
  expect("depth test", glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
  expect("depth func", get(GL_DEPTH_FUNC), GL_LESS);
  expect("depth mask", get(GL_DEPTH_WRITEMASK), GL_TRUE);
  expect("cull", glIsEnabled(GL_CULL_FACE), GL_FALSE);
  expect("front face", get(GL_FRONT_FACE), GL_CCW);
  GLint mask[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_COLOR_WRITEMASK, mask);
  for (GLint m : mask) expect("colour mask", m, GL_TRUE);
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
    out << "GL error 0x" << std::hex << e << std::dec << "; ";
  return out.str();
}

}  // namespace kivtest
