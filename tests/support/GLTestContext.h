#pragma once
// Headless GL for tests: a surfaceless EGL context (OpenGL 4.1 core) on Mesa, with the
// plugin's own entry-point loading, plus small helpers to feed and read back textures.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "ffgl/GL.h"

namespace kivtest {

class GLTestContext {
 public:
  GLTestContext();  // creates the context and makes it current
  ~GLTestContext();
  GLTestContext(const GLTestContext&) = delete;
  GLTestContext& operator=(const GLTestContext&) = delete;

  bool Ok() const { return context_ != nullptr; }
  void MakeCurrent() const;
  void* Handle() const { return context_; }
  // On zink, makes the process end at exit with its tests' verdict before any GL teardown runs
  // (see the definition); the shared context calls it once made.
  static void SkipDriverTeardownOnZink();

 private:
  static void CheckRenderer();
  void* display_ = nullptr;
  void* context_ = nullptr;
};

// The process's first test context, created on first use and made current.
GLTestContext& SharedContext();

// Every test context is a debug context with synchronous debug output (KHR_debug): a message of
// type error, undefined behaviour or portability fails the running test, at the GL call that
// caused it; performance messages are printed and pass. A test that provokes GL errors on
// purpose holds one of these for that stretch: its messages are counted instead.
class ExpectedGLMessages {
 public:
  ExpectedGLMessages();
  ~ExpectedGLMessages();
  ExpectedGLMessages(const ExpectedGLMessages&) = delete;
  ExpectedGLMessages& operator=(const ExpectedGLMessages&) = delete;
  int Count() const { return count_; }

 private:
  friend struct DebugMessageSink;
  int count_ = 0;
  ExpectedGLMessages* outer_;
};

// Texture with linear filtering and clamp to edge, from rows bottom-up (GL order).
GLuint MakeFloatTexture(int w, int h, const float* rgba);   // RGBA32F, 4 floats per texel
GLuint MakeByteTexture(int w, int h, const uint8_t* rgba);  // RGBA8
void DeleteTexture(GLuint texture);

// RGBA floats of a target, rows bottom-up.
std::vector<float> ReadPixels(const ffglex::FFGLFBO& target);
std::vector<float> ReadTexture(GLuint texture, int w, int h);

// Renders `fragmentSource` (a complete shader with `in vec2 uv; out vec4 fragColor;`) over a
// w x h RGBA32F target with the plugin's pass vertex stage and returns the texels.
// `bind` runs with the program bound, to set uniforms and textures.
struct ProgramBinder {
  virtual ~ProgramBinder() = default;
  virtual void Bind(GLuint program) = 0;
};
std::vector<float> RenderFragment(const std::string& fragmentSource, int w, int h,
                                  ProgramBinder* bind = nullptr);

// Names of programs, shaders, textures, framebuffers, buffers, vertex arrays and queries that
// exist on the current context (Mesa hands out small sequential names).
struct LiveGLObjects {
  int programs = 0, shaders = 0, textures = 0, framebuffers = 0, buffers = 0, vertexArrays = 0, queries = 0;
  bool operator==(const LiveGLObjects& o) const;
};
LiveGLObjects CountLiveGLObjects();
std::ostream& operator<<(std::ostream& out, const LiveGLObjects& o);

// What kivhost's strict mode checks after a plugin call, from its table (host/HostStateContract.h):
// every field not at its contract value, then the pending GL errors; empty when all is clean.
std::string HostStateViolations();
// The contract's state together with what a sloppy host may leave set between its own draws
// (pack row length, skips and byte swapping, the scissor test and box, the sampler objects on
// units 0-15, the clear colour), as numbers to compare before and after a call.
std::vector<GLint> HostStateSnapshot();

}  // namespace kivtest
