/*
 * Captures, compares and resets the GL state named by the host-state contract. Snapshots come from
 * contract::ReadState, sized by the texture unit count read once in the constructor. compare
 * reports before/after changes, contractViolations reports departures from the contract defaults,
 * and both print each slot through formatValue. restore resets the defaults, then puts back the
 * host's framebuffers and viewport from a snapshot taken earlier. Every member except drainErrors
 * uses that unit count, so the checker must be built while the context it checks is current.
 */
#include "host/GLStateChecker.h"

#include "host/HostStateContract.h"

#include <cstdio>

namespace kivhost {

using namespace contract;

namespace {

// Returns nullptr for any value not listed, so the caller can fall back to printing the number.
const char* enumName(GLint value) {
  switch (value) {
    case GL_ZERO: return "GL_ZERO";
    case GL_ONE: return "GL_ONE";
    case GL_SRC_COLOR: return "GL_SRC_COLOR";
    case GL_ONE_MINUS_SRC_COLOR: return "GL_ONE_MINUS_SRC_COLOR";
    case GL_SRC_ALPHA: return "GL_SRC_ALPHA";
    case GL_ONE_MINUS_SRC_ALPHA: return "GL_ONE_MINUS_SRC_ALPHA";
    case GL_DST_ALPHA: return "GL_DST_ALPHA";
    case GL_ONE_MINUS_DST_ALPHA: return "GL_ONE_MINUS_DST_ALPHA";
    case GL_DST_COLOR: return "GL_DST_COLOR";
    case GL_ONE_MINUS_DST_COLOR: return "GL_ONE_MINUS_DST_COLOR";
    case GL_FUNC_ADD: return "GL_FUNC_ADD";
    case GL_FUNC_SUBTRACT: return "GL_FUNC_SUBTRACT";
    case GL_FUNC_REVERSE_SUBTRACT: return "GL_FUNC_REVERSE_SUBTRACT";
    case GL_MIN: return "GL_MIN";
    case GL_MAX: return "GL_MAX";
    case GL_NEVER: return "GL_NEVER";
    case GL_LESS: return "GL_LESS";
    case GL_EQUAL: return "GL_EQUAL";
    case GL_LEQUAL: return "GL_LEQUAL";
    case GL_GREATER: return "GL_GREATER";
    case GL_NOTEQUAL: return "GL_NOTEQUAL";
    case GL_GEQUAL: return "GL_GEQUAL";
    case GL_ALWAYS: return "GL_ALWAYS";
    case GL_CW: return "GL_CW";
    case GL_CCW: return "GL_CCW";
    case GL_POINT: return "GL_POINT";
    case GL_LINE: return "GL_LINE";
    case GL_FILL: return "GL_FILL";
    default: return nullptr;
  }
}

// Codes not listed here still get a name, so each drained error yields one entry.
const char* errorName(GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error";
  }
}

}  // namespace

// Read once: capture and restore both walk this many units, so the count must come from the
// context that will be checked.
GLStateChecker::GLStateChecker() { glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &unitCount_); }

GLStateSnapshot GLStateChecker::capture() const { return GLStateSnapshot{ReadState(unitCount_)}; }

std::string GLStateChecker::formatValue(size_t slot, GLint value) const {
  // Slots past the field table have no display rule and print as plain numbers.
  const Show show = slot < kFieldCount ? kFields[slot].show : Show::Number;
  switch (show) {
    case Show::Bool: return value ? "true" : "false";
    // Stored as the unit enum, so GL_TEXTURE0 + 3 prints as "GL_TEXTURE3".
    case Show::TextureUnit: return "GL_TEXTURE" + std::to_string(value - GL_TEXTURE0);
    case Show::Enum:
      if (const char* name = enumName(value)) return name;
      break;
    case Show::Number: break;
  }
  return std::to_string(value);
}

std::vector<std::string> GLStateChecker::compare(const GLStateSnapshot& before,
                                                 const GLStateSnapshot& after) const {
  std::vector<std::string> differences;
  // Only slots present in both snapshots are compared; any extra slots in the longer one are
  // ignored.
  for (size_t slot = 0; slot < before.values.size() && slot < after.values.size(); ++slot) {
    if (before.values[slot] == after.values[slot]) continue;
    differences.push_back(SlotName(slot) + " " + formatValue(slot, before.values[slot]) + " -> " +
                          formatValue(slot, after.values[slot]));
  }
  return differences;
}

std::vector<std::string> GLStateChecker::contractViolations(const GLStateSnapshot& snapshot) const {
  std::vector<std::string> violations;
  for (size_t slot = 0; slot < snapshot.values.size(); ++slot) {
    const GLint expected = ContractValue(slot);
    // Host-owned slots (framebuffers, viewport) may hold any value and are never reported.
    if (expected == kHostOwned || snapshot.values[slot] == expected) continue;
    violations.push_back(SlotName(slot) + " is " + formatValue(slot, snapshot.values[slot]) + ", expected " +
                         formatValue(slot, expected));
  }
  return violations;
}

void GLStateChecker::restore(const GLStateSnapshot& hostState) const {
  // Resets the contract defaults first; the host's own bindings are restored last, from the
  // snapshot.
  glUseProgram(0);
  glBindVertexArray(0);
  for (GLenum target : kBufferTargets) glBindBuffer(target, 0);
  for (int unit = 0; unit < unitCount_; ++unit) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    for (const TextureTarget& target : kTextureTargets) glBindTexture(target.target, 0);
  }
  // The unit loop leaves the last unit active, so unit 0 is made active again to match the
  // default.
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // hostState must be laid out as ReadState lays it out, because these fixed slot indices are read
  // directly.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(hostState.values[kDrawFramebufferSlot]));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(hostState.values[kReadFramebufferSlot]));
  glViewport(hostState.values[kViewportSlot], hostState.values[kViewportSlot + 1],
             hostState.values[kViewportSlot + 2], hostState.values[kViewportSlot + 3]);
}

std::vector<std::string> GLStateChecker::drainErrors() {
  std::vector<std::string> errors;
  // Bounded: a lost context can report errors forever.
  for (int i = 0; i < 32; ++i) {
    const GLenum error = glGetError();
    // Stops at the first GL_NO_ERROR, so at most 32 names are returned even when errors keep
    // coming.
    if (error == GL_NO_ERROR) break;
    errors.push_back(errorName(error));
  }
  return errors;
}

}  // namespace kivhost
