#pragma once
// Base fixture of tests that draw frames through an effect in this process: the shared context
// current, the GL entry points loaded, and the effect's clock following the host's time (read
// once, before the process's first frame), so that frames repeat exactly.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ffgl/GLEntryPoints.h"
#include "tests/support/GLTestContext.h"

namespace kivtest {

class LiveEffectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("FX_DEMO_CLOCK", "1", 1);
    SharedContext();
    ASSERT_TRUE(ffglex::LoadGLEntryPoints());
  }
};

}  // namespace kivtest
