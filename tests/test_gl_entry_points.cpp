// The plugin resolves the GL entry points on its first instance creation and keeps that answer
// while it stays loaded: a first creation without a GL context fails, and so does every later
// one, context or not. Its own executable, so that this creation is the first in the process.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "tests/support/GLTestContext.h"
#include "tests/support/PlugMainLibrary.h"

namespace {

TEST(GLEntryPoints, AFailedFirstResolutionIsRemembered) {
  {
    kivtest::PlugMainLibrary lib{KIV_PLUGIN_PATH};
    ASSERT_TRUE(lib.Ok());
    EXPECT_EQ(lib.Instantiate(64, 36), nullptr) << "an instance without a GL context";
    ASSERT_TRUE(kivtest::SharedContext().Ok());
    for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(lib.Instantiate(64, 36), nullptr);
    EXPECT_EQ(kivtest::HostStateViolations(), "");
  }
  // The same context serves a fresh load of the library: only the remembered answer failed.
  ASSERT_EQ(dlopen(KIV_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stays loaded";
  kivtest::PlugMainLibrary fresh{KIV_PLUGIN_PATH};
  void* instance = fresh.Instantiate(64, 36);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(fresh.Deinstantiate(instance), FF_SUCCESS);
  EXPECT_EQ(kivtest::HostStateViolations(), "");
}

}  // namespace
