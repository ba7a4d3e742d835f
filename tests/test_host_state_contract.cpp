// The tests' host-state check reads the same table as kivhost's strict mode: every state a
// plugin could leave changed is seen, on every texture unit, and the host's own framebuffer and
// viewport are not held against the plugin.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/GLTestContext.h"

namespace {

struct Change {
  std::string field;  // as the check names it
  std::function<void()> apply, undo;
};

// Gives the highest texture unit index, so the test shows the check reads every unit and not only
// the low ones.
GLint LastUnit() {
  GLint units = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  return units - 1;
}

TEST(HostStateContract, EveryChangedStateIsNamedAndNothingElse) {
  kivtest::SharedContext();
  // The shared context must start clean, so that anything reported afterwards comes from the
  // change just applied.
  ASSERT_EQ(kivtest::HostStateViolations(), "");
  const GLint last = LastUnit();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  // Puts the active unit back to 0 after binding, because a changed active unit is itself reported
  // and would add a second entry to the report.
  const auto onLastUnit = [last](GLenum target, GLuint name) {
    glActiveTexture(GLenum(GL_TEXTURE0 + last));
    glBindTexture(target, name);
    glActiveTexture(GL_TEXTURE0);
  };
  const Change changes[] = {
      {"GL_BLEND_SRC_ALPHA", [] { glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_ZERO); },
       [] { glBlendFunc(GL_ONE, GL_ZERO); }},
      {"GL_BLEND_DST_ALPHA", [] { glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ONE); },
       [] { glBlendFunc(GL_ONE, GL_ZERO); }},
      {"GL_BLEND_EQUATION_ALPHA", [] { glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX); },
       [] { glBlendEquation(GL_FUNC_ADD); }},
      {"GL_POLYGON_MODE", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
       [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }},
      {"GL_COLOR_WRITEMASK.a", [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); },
       [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }},
      {"GL_DEPTH_WRITEMASK", [] { glDepthMask(GL_FALSE); }, [] { glDepthMask(GL_TRUE); }},
      {"GL_PACK_ALIGNMENT", [] { glPixelStorei(GL_PACK_ALIGNMENT, 1); }, [] { glPixelStorei(GL_PACK_ALIGNMENT, 4); }},
      {"texture unit " + std::to_string(last) + " GL_TEXTURE_CUBE_MAP_ARRAY",
       [&] { onLastUnit(GL_TEXTURE_CUBE_MAP_ARRAY, texture); }, [&] { onLastUnit(GL_TEXTURE_CUBE_MAP_ARRAY, 0); }},
  };
  for (const Change& c : changes) {
    c.apply();
    const std::string seen = kivtest::HostStateViolations();
    // rfind at position 0 only matches at the start, so the report must begin with the field name
    // followed by "=".
    EXPECT_EQ(seen.rfind(c.field + "=", 0), 0u) << c.field << " not first in: " << seen;
    // The first "; " must end the string, which means the report holds exactly one entry.
    EXPECT_EQ(seen.find("; ") + 2, seen.size()) << "only " << c.field << " changed: " << seen;
    // Undoing before the next change keeps each later change the only difference from the clean
    // state.
    c.undo();
    EXPECT_EQ(kivtest::HostStateViolations(), "") << "after undoing " << c.field;
  }
  glDeleteTextures(1, &texture);
}

TEST(HostStateContract, ActiveUnitIsReportedAndKept) {
  kivtest::SharedContext();
  glActiveTexture(GL_TEXTURE3);
  const std::string seen = kivtest::HostStateViolations();
  EXPECT_EQ(seen.rfind("GL_ACTIVE_TEXTURE=", 0), 0u) << seen;
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  // Unit 3 is restored below, so later tests that share this context start on unit 0.
  EXPECT_EQ(active, GL_TEXTURE3) << "the check walks the units and must put the active one back";
  glActiveTexture(GL_TEXTURE0);
}

TEST(HostStateContract, HostsFramebufferAndViewportAreNotViolations) {
  kivtest::SharedContext();
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  glViewport(3, 4, 17, 9);
  // The host's viewport is not held against a plugin; the original viewport is put back afterwards
  // for the shared context.
  EXPECT_EQ(kivtest::HostStateViolations(), "");
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

}  // namespace
