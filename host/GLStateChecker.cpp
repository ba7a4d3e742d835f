#include "host/GLStateChecker.h"

#include <array>
#include <cstdio>

namespace kivhost {

namespace {

enum class Read { Integer, Boolean, Enabled };
enum class Show { Number, Enum, Bool, TextureUnit };

constexpr GLint kHostOwned = -1;  // no contract value: the host sets it and compares only

struct FieldDef {
  const char* name;
  GLenum pname;
  Read read;
  Show show;
  GLint contract;
};

// Scalar fields of the contract, read in this order. Multi-value fields are expanded below.
constexpr FieldDef kFields[] = {
    {"GL_CURRENT_PROGRAM", GL_CURRENT_PROGRAM, Read::Integer, Show::Number, 0},
    {"GL_ACTIVE_TEXTURE", GL_ACTIVE_TEXTURE, Read::Integer, Show::TextureUnit, GL_TEXTURE0},
    {"GL_VERTEX_ARRAY_BINDING", GL_VERTEX_ARRAY_BINDING, Read::Integer, Show::Number, 0},
    {"GL_ARRAY_BUFFER_BINDING", GL_ARRAY_BUFFER_BINDING, Read::Integer, Show::Number, 0},
    {"GL_ELEMENT_ARRAY_BUFFER_BINDING", GL_ELEMENT_ARRAY_BUFFER_BINDING, Read::Integer, Show::Number, 0},
    {"GL_PIXEL_PACK_BUFFER_BINDING", GL_PIXEL_PACK_BUFFER_BINDING, Read::Integer, Show::Number, 0},
    {"GL_PIXEL_UNPACK_BUFFER_BINDING", GL_PIXEL_UNPACK_BUFFER_BINDING, Read::Integer, Show::Number, 0},
    {"GL_UNIFORM_BUFFER_BINDING", GL_UNIFORM_BUFFER_BINDING, Read::Integer, Show::Number, 0},
    {"GL_DRAW_INDIRECT_BUFFER_BINDING", GL_DRAW_INDIRECT_BUFFER_BINDING, Read::Integer, Show::Number, 0},
    {"GL_TRANSFORM_FEEDBACK_BUFFER_BINDING", GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, Read::Integer,
     Show::Number, 0},
    {"GL_BLEND", GL_BLEND, Read::Enabled, Show::Bool, GL_FALSE},
    {"GL_BLEND_EQUATION_RGB", GL_BLEND_EQUATION_RGB, Read::Integer, Show::Enum, GL_FUNC_ADD},
    {"GL_BLEND_EQUATION_ALPHA", GL_BLEND_EQUATION_ALPHA, Read::Integer, Show::Enum, GL_FUNC_ADD},
    {"GL_BLEND_SRC_RGB", GL_BLEND_SRC_RGB, Read::Integer, Show::Enum, GL_ONE},
    {"GL_BLEND_DST_RGB", GL_BLEND_DST_RGB, Read::Integer, Show::Enum, GL_ZERO},
    {"GL_BLEND_SRC_ALPHA", GL_BLEND_SRC_ALPHA, Read::Integer, Show::Enum, GL_ONE},
    {"GL_BLEND_DST_ALPHA", GL_BLEND_DST_ALPHA, Read::Integer, Show::Enum, GL_ZERO},
    {"GL_DEPTH_TEST", GL_DEPTH_TEST, Read::Enabled, Show::Bool, GL_FALSE},
    {"GL_DEPTH_FUNC", GL_DEPTH_FUNC, Read::Integer, Show::Enum, GL_LESS},
    {"GL_DEPTH_WRITEMASK", GL_DEPTH_WRITEMASK, Read::Boolean, Show::Bool, GL_TRUE},
    {"GL_CULL_FACE", GL_CULL_FACE, Read::Enabled, Show::Bool, GL_FALSE},
    {"GL_FRONT_FACE", GL_FRONT_FACE, Read::Integer, Show::Enum, GL_CCW},
    {"GL_POLYGON_MODE", GL_POLYGON_MODE, Read::Integer, Show::Enum, GL_FILL},
    {"GL_COLOR_WRITEMASK.r", GL_COLOR_WRITEMASK, Read::Boolean, Show::Bool, GL_TRUE},
    {"GL_COLOR_WRITEMASK.g", GL_COLOR_WRITEMASK, Read::Boolean, Show::Bool, GL_TRUE},
    {"GL_COLOR_WRITEMASK.b", GL_COLOR_WRITEMASK, Read::Boolean, Show::Bool, GL_TRUE},
    {"GL_COLOR_WRITEMASK.a", GL_COLOR_WRITEMASK, Read::Boolean, Show::Bool, GL_TRUE},
    {"GL_PACK_ALIGNMENT", GL_PACK_ALIGNMENT, Read::Integer, Show::Number, 4},
    {"GL_UNPACK_ALIGNMENT", GL_UNPACK_ALIGNMENT, Read::Integer, Show::Number, 4},
    {"GL_DRAW_FRAMEBUFFER_BINDING", GL_DRAW_FRAMEBUFFER_BINDING, Read::Integer, Show::Number, kHostOwned},
    {"GL_READ_FRAMEBUFFER_BINDING", GL_READ_FRAMEBUFFER_BINDING, Read::Integer, Show::Number, kHostOwned},
    {"GL_VIEWPORT.x", GL_VIEWPORT, Read::Integer, Show::Number, kHostOwned},
    {"GL_VIEWPORT.y", GL_VIEWPORT, Read::Integer, Show::Number, kHostOwned},
    {"GL_VIEWPORT.width", GL_VIEWPORT, Read::Integer, Show::Number, kHostOwned},
    {"GL_VIEWPORT.height", GL_VIEWPORT, Read::Integer, Show::Number, kHostOwned},
};
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];
constexpr size_t kDrawFramebufferSlot = 29;
constexpr size_t kReadFramebufferSlot = 30;
constexpr size_t kViewportSlot = 31;
static_assert(kViewportSlot + 4 == kFieldCount, "slot constants follow kFields");

struct TextureTarget {
  const char* name;
  GLenum target;
  GLenum binding;
};

constexpr TextureTarget kTextureTargets[] = {
    {"GL_TEXTURE_1D", GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D},
    {"GL_TEXTURE_2D", GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D},
    {"GL_TEXTURE_3D", GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D},
    {"GL_TEXTURE_RECTANGLE", GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE},
    {"GL_TEXTURE_CUBE_MAP", GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP},
    {"GL_TEXTURE_CUBE_MAP_ARRAY", GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BINDING_CUBE_MAP_ARRAY},
    {"GL_TEXTURE_1D_ARRAY", GL_TEXTURE_1D_ARRAY, GL_TEXTURE_BINDING_1D_ARRAY},
    {"GL_TEXTURE_2D_ARRAY", GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY},
    {"GL_TEXTURE_BUFFER", GL_TEXTURE_BUFFER, GL_TEXTURE_BINDING_BUFFER},
    {"GL_TEXTURE_2D_MULTISAMPLE", GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE},
    {"GL_TEXTURE_2D_MULTISAMPLE_ARRAY", GL_TEXTURE_2D_MULTISAMPLE_ARRAY,
     GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY},
};
constexpr size_t kTargetCount = sizeof kTextureTargets / sizeof kTextureTargets[0];

constexpr GLenum kBufferTargets[] = {
    GL_ARRAY_BUFFER,   GL_ELEMENT_ARRAY_BUFFER, GL_PIXEL_PACK_BUFFER,         GL_PIXEL_UNPACK_BUFFER,
    GL_UNIFORM_BUFFER, GL_DRAW_INDIRECT_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER,
};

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

GLStateChecker::GLStateChecker() { glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &unitCount_); }

size_t GLStateChecker::textureSlotBase() const { return kFieldCount; }

GLStateSnapshot GLStateChecker::capture() const {
  GLStateSnapshot snapshot;
  snapshot.values.reserve(kFieldCount + size_t(unitCount_) * kTargetCount);
  for (size_t i = 0; i < kFieldCount;) {
    const FieldDef& field = kFields[i];
    std::array<GLint, 4> values{};
    size_t width = 1;
    while (i + width < kFieldCount && kFields[i + width].pname == field.pname) ++width;
    if (field.read == Read::Enabled) {
      values[0] = glIsEnabled(field.pname);
    } else if (field.read == Read::Boolean) {
      std::array<GLboolean, 4> flags{};
      glGetBooleanv(field.pname, flags.data());
      for (size_t k = 0; k < 4; ++k) values[k] = flags[k];
    } else {
      glGetIntegerv(field.pname, values.data());
    }
    snapshot.values.insert(snapshot.values.end(), values.begin(), values.begin() + width);
    i += width;
  }
  const GLint activeUnit = snapshot.values[1];
  for (int unit = 0; unit < unitCount_; ++unit) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    for (const TextureTarget& target : kTextureTargets) {
      GLint name = 0;
      glGetIntegerv(target.binding, &name);
      snapshot.values.push_back(name);
    }
  }
  glActiveTexture(GLenum(activeUnit));
  return snapshot;
}

std::string GLStateChecker::fieldName(size_t slot) const {
  if (slot < kFieldCount) return kFields[slot].name;
  const size_t index = slot - textureSlotBase();
  return "texture unit " + std::to_string(index / kTargetCount) + " " +
         kTextureTargets[index % kTargetCount].name;
}

std::string GLStateChecker::formatValue(size_t slot, GLint value) const {
  const Show show = slot < kFieldCount ? kFields[slot].show : Show::Number;
  switch (show) {
    case Show::Bool: return value ? "true" : "false";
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
  for (size_t slot = 0; slot < before.values.size() && slot < after.values.size(); ++slot) {
    if (before.values[slot] == after.values[slot]) continue;
    differences.push_back(fieldName(slot) + " " + formatValue(slot, before.values[slot]) + " -> " +
                          formatValue(slot, after.values[slot]));
  }
  return differences;
}

std::vector<std::string> GLStateChecker::contractViolations(const GLStateSnapshot& snapshot) const {
  std::vector<std::string> violations;
  for (size_t slot = 0; slot < snapshot.values.size(); ++slot) {
    const GLint expected = slot < kFieldCount ? kFields[slot].contract : 0;
    if (expected == kHostOwned || snapshot.values[slot] == expected) continue;
    violations.push_back(fieldName(slot) + " is " + formatValue(slot, snapshot.values[slot]) + ", expected " +
                         formatValue(slot, expected));
  }
  return violations;
}

void GLStateChecker::restore(const GLStateSnapshot& hostState) const {
  glUseProgram(0);
  glBindVertexArray(0);
  for (GLenum target : kBufferTargets) glBindBuffer(target, 0);
  for (int unit = 0; unit < unitCount_; ++unit) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    for (const TextureTarget& target : kTextureTargets) glBindTexture(target.target, 0);
  }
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
    if (error == GL_NO_ERROR) break;
    errors.push_back(errorName(error));
  }
  return errors;
}

}  // namespace kivhost
