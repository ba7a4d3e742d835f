/*
 * Creates a headless OpenGL 4.1 core debug context through Mesa's surfaceless EGL platform and
 * gives tests helpers around it. The EGL display is set up once per process. Each GLTestContext
 * then makes its own context current, loads entry points, routes KHR_debug messages to
 * DebugMessageSink and checks the renderer against KIV_TEST_GL_RENDERER. DebugMessageSink keeps
 * one static pointer to the innermost live ExpectedGLMessages, which turns failing messages into a
 * count instead of a test failure. The other functions upload and read back textures, render a
 * fragment shader into a float target, count live GL object names, and read host-visible GL state
 * so a test can compare it before and after a plugin call.
 */
#include "tests/support/GLTestContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "ffgl/GLEntryPoints.h"
#include "ffgl/ScopedBindings.h"
#include "host/HostStateContract.h"
#include "shaders/PassVertexShader.h"

namespace kivtest {

struct DebugMessageSink {
  // Innermost live ExpectedGLMessages scope, or null outside any scope; each scope sets itself
  // here on construction and puts back its outer_ on destruction.
  static inline ExpectedGLMessages* expected = nullptr;

  // Types not listed here, such as markers or push and pop groups, are labelled "other".
  static const char* TypeName(GLenum type) {
    switch (type) {
      case GL_DEBUG_TYPE_ERROR: return "error";
      case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: return "undefined behaviour";
      case GL_DEBUG_TYPE_PORTABILITY: return "portability";
      case GL_DEBUG_TYPE_PERFORMANCE: return "performance";
      case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: return "deprecated behaviour";
      default: return "other";
    }
  }

  static void GLAPIENTRY Receive(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                 const GLchar* message, const void*) {
    // A negative length means the message is null-terminated, so its size is taken from the string
    // itself.
    const std::string text(message, length >= 0 ? size_t(length) : std::string(message).size());
    const bool fails = type == GL_DEBUG_TYPE_ERROR || type == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR ||
                       type == GL_DEBUG_TYPE_PORTABILITY;
    // Inside an ExpectedGLMessages scope, a failing message only adds to the innermost scope's
    // count and is not reported.
    if (fails && expected) {
      ++expected->count_;
      return;
    }
    // Outside a scope, a failing message fails the running test without stopping it; performance
    // and deprecation messages only go to stderr, and every other type is dropped.
    if (fails)
      ADD_FAILURE() << "GL debug message (" << TypeName(type) << ", id " << id << "): " << text;
    else if (type == GL_DEBUG_TYPE_PERFORMANCE || type == GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR)
      std::fprintf(stderr, "GL debug message (%s, id %u): %s\n", TypeName(type), id, text.c_str());
  }

  // Synchronous, so a message arrives inside the call (and the test) that caused it.
  static void Enable() {
    // Needs the entry points already loaded, because a null callback pointer is read as a context
    // without KHR_debug; the process aborts rather than run tests whose GL errors would go
    // unnoticed.
    if (!glDebugMessageCallback) {
      std::fprintf(stderr, "the test context has no KHR_debug output\n");
      std::abort();
    }
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(&Receive, nullptr);
    // Turns on every source, type and severity, leaving Receive to decide what counts.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  }
};

// Pushes this scope: the previous innermost scope, possibly null, is kept in outer_.
ExpectedGLMessages::ExpectedGLMessages() : outer_(DebugMessageSink::expected) {
  DebugMessageSink::expected = this;
}
// Adds this scope's count to the enclosing scope's, so an outer scope also sees what nested scopes
// counted. Scopes must end in the reverse order of their creation, because each one restores its
// own outer_.
ExpectedGLMessages::~ExpectedGLMessages() {
  if (outer_) outer_->count_ += count_;
  DebugMessageSink::expected = outer_;
}

namespace {
EGLDisplay SurfacelessDisplay() {
  // The lambda runs once per process, so the display is set up only once, and a failure is cached
  // as EGL_NO_DISPLAY for every later context.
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

// On any EGL failure the constructor returns early with context_ still null, so Ok() reports false
// and the destructor does nothing.
GLTestContext::GLTestContext() {
  EGLDisplay display = SurfacelessDisplay();
  if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return;
  // Asks for an OpenGL 4.1 core context flagged for debugging, and eglCreateContext below passes
  // no config, since the context never renders to an EGL surface.
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                            4,
                            EGL_CONTEXT_MINOR_VERSION,
                            1,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_CONTEXT_OPENGL_DEBUG,
                            EGL_TRUE,
                            EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (context == EGL_NO_CONTEXT) return;
  display_ = display;
  context_ = context;
  // Made current first, because loading entry points, enabling debug output and reading the
  // renderer all act on the current context; Enable also relies on the loaded
  // glDebugMessageCallback pointer.
  MakeCurrent();
  if (!ffglex::LoadGLEntryPoints()) {
    std::fprintf(stderr, "GL entry points could not be loaded\n");
    std::abort();
  }
  DebugMessageSink::Enable();
  CheckRenderer();
}

// On zink, tearing the shared context and the driver down at exit crashes or hangs after every
// test passed (seen: free(): invalid pointer in LLVM's ~MCJIT on lavapipe's queue thread;
// eglDestroyContext waiting for lavapipe forever). Registered after the shared context was made,
// so it runs before that context's destructor and the driver's: the process ends with its
// tests' verdict and without them.
void GLTestContext::SkipDriverTeardownOnZink() {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  static bool registered = false;
  // rfind at position 0 is a prefix test, so only renderer strings that start with zink register
  // the handler; the static flag limits it to one registration.
  if (registered || !renderer || std::string(renderer).rfind("zink", 0) != 0) return;
  registered = true;
  std::atexit([] {
    std::fflush(nullptr);
    // _Exit skips the remaining atexit handlers and static destructors, including the shared
    // context's. stdio is flushed first because _Exit does not flush it, and the exit code follows
    // gtest's overall result.
    std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
  });
}

// A leg meant for one driver must not pass on another: KIV_TEST_GL_RENDERER names the start of
// the renderer string every context must have, which goes to the test's log once.
void GLTestContext::CheckRenderer() {
  const char* wanted = std::getenv("KIV_TEST_GL_RENDERER");
  if (!wanted) return;
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const std::string name = renderer ? renderer : "";
  // A prefix test; a renderer string that GL does not return is compared as empty.
  if (name.rfind(wanted, 0) != 0) {
    std::fprintf(stderr, "GL renderer \"%s\" is not the \"%s\" this run asks for\n", name.c_str(), wanted);
    std::abort();
  }
  // A mismatch aborts before this point, so the log line appears only for a matching renderer and
  // only once per process.
  static bool logged = false;
  if (!logged) std::fprintf(stderr, "GL renderer: %s, %s\n", name.c_str(), version ? version : "?");
  logged = true;
}

GLTestContext::~GLTestContext() {
  if (!context_) return;
  // The context is released from the thread first, so it is not destroyed while current.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
}

void GLTestContext::MakeCurrent() const {
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
}

// Function-local statics build the context on the first call. The comma expression runs
// SkipDriverTeardownOnZink exactly once, after that construction, which puts its atexit handler
// ahead of the context's destructor at exit.
GLTestContext& SharedContext() {
  static GLTestContext context;
  static const bool teardownChosen = (GLTestContext::SkipDriverTeardownOnZink(), true);
  (void)teardownChosen;
  // Made current on every call, because a test may have switched to another GLTestContext in the
  // meantime.
  context.MakeCurrent();
  return context;
}

namespace {
// Pixel data is always read as GL_RGBA of the given type; internalFormat only chooses the storage.
GLuint MakeTexture(int w, int h, GLenum internalFormat, GLenum type, const void* data) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  ffglex::ScopedTextureBinding bind(GL_TEXTURE_2D, texture);
  // Alignment is 1 for this upload and then set back to 4, GL's default, so later uploads by the
  // code under test find the default unpack state.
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
  // Sized width × height × 4 floats; the size_t cast keeps the product out of int arithmetic.
  std::vector<float> out(size_t(target.Width()) * target.Height() * 4);
  ffglex::ScopedFBOBinding bind(target.GetGLID());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, target.Width(), target.Height(), GL_RGBA, GL_FLOAT, out.data());
  return out;
}

// w and h must match the texture's level-0 size, because glGetTexImage writes the whole level into
// a buffer sized from them.
std::vector<float> ReadTexture(GLuint texture, int w, int h) {
  std::vector<float> out(size_t(w) * h * 4);
  ffglex::ScopedTextureBinding bind(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.data());
  return out;
}

// Returns an empty vector when the shader fails to compile or when the target or the quad cannot
// be created.
std::vector<float> RenderFragment(const std::string& fragmentSource, int w, int h, ProgramBinder* bind) {
  // Makes the shared context current, creating it on first use.
  SharedContext();
  ffglex::FFGLShader shader;
  if (!shader.Compile(kiv::kPassVertexShader, fragmentSource)) return {};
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
  // Released whether or not drawing happened, once compilation has succeeded.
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

// Probes every name from 1 to 4095 with the glIs functions; name 0 is never an object, and objects
// with larger names go uncounted. Tests compare two counts to spot leaks.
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

// Slots whose contract value is kHostOwned are skipped. Each mismatch is written like "name=3
// (want 0); ", and any pending GL errors follow as hex codes.
std::string HostStateViolations() {
  namespace contract = kivhost::contract;
  std::ostringstream out;
  GLint units = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  const std::vector<GLint> state = contract::ReadState(units);
  for (size_t slot = 0; slot < state.size(); ++slot) {
    const GLint wanted = contract::ContractValue(slot);
    if (wanted != contract::kHostOwned && state[slot] != wanted)
      out << contract::SlotName(slot) << "=" << state[slot] << " (want " << wanted << "); ";
  }
  // Drains the GL error queue, so calling this also clears the errors it reports.
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
    out << "GL error 0x" << std::hex << e << std::dec << "; ";
  return out.str();
}

// Layout: the contract's slots, then four pack parameters, the scissor enable flag, four scissor
// box values, sixteen sampler bindings and four clear colour components, so two snapshots compare
// element by element.
std::vector<GLint> HostStateSnapshot() {
  GLint units = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  std::vector<GLint> state = kivhost::contract::ReadState(units);
  for (GLenum name : {GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_PACK_SWAP_BYTES}) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    state.push_back(value);
  }
  state.push_back(glIsEnabled(GL_SCISSOR_TEST));
  GLint box[4] = {};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  state.insert(state.end(), box, box + 4);
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  // GL_SAMPLER_BINDING reads only the active unit, so each unit is made active in turn. The
  // original active unit is restored afterward, leaving the state being measured as it was found.
  for (GLenum unit = 0; unit < 16; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint sampler = 0;
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    state.push_back(sampler);
  }
  glActiveTexture(GLenum(active));
  GLint clearColour[4] = {};
  glGetIntegerv(GL_COLOR_CLEAR_VALUE, clearColour);
  state.insert(state.end(), clearColour, clearColour + 4);
  return state;
}

}  // namespace kivtest
