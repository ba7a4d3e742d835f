#pragma once
// A full-screen pass's program, shared by the field passes and the debris passes: a fragment
// program on the pass vertex stage, its sampler units, and one draw into a target that leaves
// the host's bindings as they were.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "ffgl/GL.h"
#include "ffgl/ScopedBindings.h"
#include "shaders/PassVertexShader.h"

namespace kiv {

struct UniformVec2 {
  float x = 0.f;
  float y = 0.f;
};

// A texture for the sampler `name` of a draw.
struct SamplerInput {
  const char* name;
  GLuint texture;
};

// The sampler names a program was compiled with; names[i] reads unit i.
class SamplerNames {
 public:
  static constexpr int kMax = 8;

  // False (and none kept) when there are more than kMax names.
  bool Assign(std::initializer_list<const char*> names);
  // units[i] is the unit of inputs[i]. False when an input's name is not one of these, two
  // inputs share a name, or a name is left without an input.
  bool Match(const SamplerInput* inputs, int count, GLuint* units) const;

 private:
  std::array<std::string, kMax> names_;
  int count_ = 0;
};

class PassProgram {
 public:
  // samplerNames[i] reads texture unit i; the assignment is made once here. The vertex stage is
  // the pass one unless another is given.
  bool Compile(const char* fragmentText, std::initializer_list<const char*> samplerNames,
               const char* vertexText = kPassVertexShader);
  // As Compile, without waiting for the driver (FFGLShader::CompileWithoutWaiting): call again
  // with the same texts until it is no longer Pending.
  ffglex::CompileState Prepare(const char* fragmentText, std::initializer_list<const char*> samplerNames,
                               const char* vertexText, ffglex::PreparationBudget& budget);
  void Release();
  bool IsReady() const { return shader_.IsReady(); }
  // True once the program has been drawn: a driver may generate its code at that first draw.
  bool Drawn() const { return drawn_; }

  // -1 when the program does not use the name. Call after Compile, not per frame.
  GLint Uniform(const char* name) { return shader_.FindUniform(name); }

  // Draws the quad once over the whole target with this program bound and each input's texture
  // on the unit of its sampler name; setUniforms() runs with the program bound. Everything bound
  // here is unbound afterwards, unit 0 is active again and the previous framebuffer and viewport
  // are restored. The inputs must name every sampler given at compile, each once, and no other:
  // otherwise nothing is drawn, and false is returned (an assertion in a debug build).
  template <typename SetUniforms, typename... Inputs>
  bool Draw(const ffglex::FFGLFBO& target, const ffglex::FFGLScreenQuad& quad, SetUniforms&& setUniforms,
            const Inputs&... inputs) const {
    const GLint whole[4] = {0, 0, target.Width(), target.Height()};
    return DrawInto(target.GetGLID(), whole, quad, setUniforms, inputs...);
  }

  // As Draw, into any framebuffer (a host's too) with the viewport (x, y, width, height).
  template <typename SetUniforms, typename... Inputs>
  bool DrawInto(GLuint framebufferId, const GLint viewportRect[4], const ffglex::FFGLScreenQuad& quad,
                SetUniforms&& setUniforms, const Inputs&... inputs) const {
    return DrawInstancesInto(framebufferId, viewportRect, quad, 1, setUniforms, inputs...);
  }

  // As DrawInto, the quad drawn `instances` times; the vertex stage tells them apart by
  // gl_InstanceID.
  template <typename SetUniforms, typename... Inputs>
  bool DrawInstancesInto(GLuint framebufferId, const GLint viewportRect[4], const ffglex::FFGLScreenQuad& quad,
                         GLsizei instances, SetUniforms&& setUniforms, const Inputs&... inputs) const {
    constexpr size_t count = sizeof...(Inputs);
    const std::array<SamplerInput, count> given = {SamplerInput(inputs)...};
    std::array<GLuint, count> units{};
    if (!Matched(samplers_.Match(given.data(), int(count), units.data()))) return false;
    ffglex::ScopedFBOBinding framebuffer(framebufferId);
    ffglex::ScopedViewport viewport(viewportRect[0], viewportRect[1], viewportRect[2], viewportRect[3]);
    ffglex::ScopedShaderBinding program(shader_.GetGLID());
    setUniforms();
    DrawWithTextures(quad, instances, given.data(), units.data(), count);
    drawn_ = true;
    return true;
  }

 private:
  // Binds inputs[0] on units[0] for the scope of the rest, and so on; the quad is drawn inside all.
  static void DrawWithTextures(const ffglex::FFGLScreenQuad& quad, GLsizei instances, const SamplerInput* inputs,
                               const GLuint* units, size_t left);
  // `matched`, asserted in a debug build.
  static bool Matched(bool matched);

  // Unit i to samplerNames[i] (at most SamplerNames::kMax), once the program has compiled.
  void AssignSamplers(std::initializer_list<const char*> samplerNames);

  ffglex::FFGLShader shader_;
  SamplerNames samplers_;
  mutable bool drawn_ = false;
};

// True when `program` may draw now: it has drawn before, or there is no budget to keep to, or
// the budget's first draw is free (and taken).
inline bool MayDraw(const PassProgram& program, ffglex::PreparationBudget* budget) {
  return !budget || program.Drawn() || budget->TakeFirstDraw();
}

// Runs `prepare(budget)` (a pass's Prepare) with a budget that waits for the driver: a compile
// for GL initialisation and tests.
template <typename Prepare>
bool CompileNow(Prepare&& prepare) {
  ffglex::PreparationBudget unlimited = ffglex::PreparationBudget::Unlimited();
  return prepare(unlimited) == ffglex::CompileState::Ready;
}

// Uniform upload for the program bound by PassProgram::Draw; none for a uniform the program
// does not use (location -1), which GL would ignore.
inline void SetUniform(GLint location, float value) {
  if (location >= 0) glUniform1f(location, value);
}
inline void SetUniform(GLint location, UniformVec2 value) {
  if (location >= 0) glUniform2f(location, value.x, value.y);
}
inline void SetUniformInt(GLint location, int value) {
  if (location >= 0) glUniform1i(location, value);
}

}  // namespace kiv
