#pragma once
// One time step of the 96 debris pieces: live pieces fly, collide and age, dead ones try to
// respawn on the moving outline. One draw writes all four state textures.
#include "debris/DebrisProgram.h"
#include "ffgl/FFGLFBO.h"

namespace kiv {

// A state set: s0..s3 as textures (for reading) or targets (for writing).
struct DebrisStateTextures {
  GLuint s[4] = {0, 0, 0, 0};
};

// The four state targets of a set as one draw's outputs 0..3.
using DebrisStateFramebuffer = ffglex::FFGLMultiTarget;

struct DebrisSimulationInputs {
  GLuint fx = 0;          // this frame's effect output
  DebrisStateTextures state;  // the read set
  GLuint physics = 0;     // body field: rg body velocity
  GLuint mask = 0;        // mask field: r mask, g small blur, b large blur
  GLuint motion = 0;      // motion field: r motion history
  float useMotion = 1.f;  // 0: the motion field is not made, every point counts as moving
  float dt = 1.f / 60.f;
  float seed = 1.f;
  float aspect = 1.f;     // width / height of the fx target
  SimulationValues values{};  // amount, inertia and the material
};

class DebrisSimulationPass {
 public:
  // Compiles without waiting for the driver (PassProgram::Prepare); Compile waits.
  ffglex::CompileState Prepare(ffglex::PreparationBudget& budget);
  bool Compile() { return CompileNow([&](ffglex::PreparationBudget& b) { return Prepare(b); }); }
  void Release() { program_.Release(); }
  bool IsReady() const { return program_.IsReady(); }
  bool Drawn() const { return program_.Drawn(); }
  // Writes the step into the four 96 x 1 targets of the write set in one draw.
  void Run(const DebrisSimulationInputs& in, const DebrisStateFramebuffer& target,
           const ffglex::FFGLScreenQuad& quad) const;

 private:
  PassProgram program_;
  std::array<GLint, std::tuple_size<SimulationValues>::value> values_{};
  GLint useMotion_ = -1, dt_ = -1, seed_ = -1, aspect_ = -1;
};

// (n mod 9973) x 0.61803 + 1 for the debris frame counter n after its increment.
float DebrisSeed(long long frameCounter);

}  // namespace kiv
