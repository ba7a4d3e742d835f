#pragma once
// Runs the body physics the way the frame does: the flow gradients of the mask and the spring
// half it reads, then one draw into a spring and a body target.
#include <gtest/gtest.h>

#include "pipeline/FieldTargets.h"
#include "pipeline/FlowGradientPass.h"
#include "pipeline/PhysicsPass.h"

namespace kivtest {

struct PhysicsPasses {
  kiv::FlowGradientPass gradient;
  kiv::PhysicsPass physics;

  bool Compile() { return gradient.Compile() && physics.Compile(); }
  void Release() {
    gradient.Release();
    physics.Release();
  }
};

// in.flowGradient is filled here, from a gradient target made for the call.
inline void RunPhysics(const PhysicsPasses& passes, kiv::PhysicsInputs in, const ffglex::FFGLFBO& spring,
                       const ffglex::FFGLFBO& body, const ffglex::FFGLScreenQuad& quad) {
  const kiv::Size size = kiv::FlowGradientSize({spring.Width(), spring.Height()});
  ffglex::FFGLFBO gradient;
  ASSERT_TRUE(gradient.Create(size.width, size.height, GL_RGBA32F));
  passes.gradient.Run({in.maskField, in.springField}, gradient, quad);
  in.flowGradient = gradient.GetTextureID();
  kiv::PhysicsFramebuffer both;
  ASSERT_TRUE(both.Attach({&spring, &body}));
  passes.physics.Run(in, both, quad);
  both.Release();
  gradient.Release();
}

}  // namespace kivtest
