#pragma once
// Runs the body physics the way the frame does: one draw into a spring and a body target.
#include <gtest/gtest.h>

#include "pipeline/PhysicsPass.h"

namespace kivtest {

inline void RunPhysics(const kiv::PhysicsPass& pass, const kiv::PhysicsInputs& in, const ffglex::FFGLFBO& spring,
                       const ffglex::FFGLFBO& body, const ffglex::FFGLScreenQuad& quad) {
  kiv::PhysicsFramebuffer both;
  ASSERT_TRUE(both.Attach(spring, body));
  pass.Run(in, both, quad);
  both.Release();
}

}  // namespace kivtest
