#pragma once

// The host-state contract as data: the GL state every FFGL call must leave as it found it, the
// value it must have between calls, and how each field is read. kivhost's strict checker and the
// tests read the state through this one table, each with its own GL loader (libepoxy in kivhost,
// GLEW in the tests; one translation unit cannot have both). So this header names GL's enums and
// types but includes no GL header: include the loader's header first.

#ifndef GL_CURRENT_PROGRAM
#error "include a GL loader's header before host/HostStateContract.h"
#endif

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace kivhost::contract {

enum class Read { Integer, Boolean, Enabled };
enum class Show { Number, Enum, Bool, TextureUnit };

constexpr GLint kHostOwned = -1;  // no contract value: the host sets it and compares only

struct Field {
  const char* name;
  GLenum pname;
  Read read;
  Show show;
  GLint contract;
};

// Scalar fields, read in this order. A state of several values (colour mask, viewport) has one
// row per value, in the order GL returns them, rows of one state next to each other.
inline constexpr Field kFields[] = {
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
inline constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];
inline constexpr size_t kActiveTextureSlot = 1;
inline constexpr size_t kDrawFramebufferSlot = 29;
inline constexpr size_t kReadFramebufferSlot = 30;
inline constexpr size_t kViewportSlot = 31;
static_assert(kViewportSlot + 4 == kFieldCount, "slot constants follow kFields");

struct TextureTarget {
  const char* name;
  GLenum target;
  GLenum binding;
};

// Checked on every texture unit, with the contract value 0 (nothing bound).
inline constexpr TextureTarget kTextureTargets[] = {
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
inline constexpr size_t kTargetCount = sizeof kTextureTargets / sizeof kTextureTargets[0];

// The buffer targets whose bindings are contract fields, for putting them back.
inline constexpr GLenum kBufferTargets[] = {
    GL_ARRAY_BUFFER,   GL_ELEMENT_ARRAY_BUFFER, GL_PIXEL_PACK_BUFFER,         GL_PIXEL_UNPACK_BUFFER,
    GL_UNIFORM_BUFFER, GL_DRAW_INDIRECT_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER,
};

// Every field of the table, then every texture target of units 0 .. unitCount-1; walks the
// units and puts the active unit back. Compiled by each includer against its own loader.
inline std::vector<GLint> ReadState(int unitCount) {
  std::vector<GLint> values;
  values.reserve(kFieldCount + size_t(unitCount) * kTargetCount);
  for (size_t i = 0; i < kFieldCount;) {
    const Field& field = kFields[i];
    std::array<GLint, 4> read{};
    size_t width = 1;
    while (i + width < kFieldCount && kFields[i + width].pname == field.pname) ++width;
    if (field.read == Read::Enabled) {
      read[0] = glIsEnabled(field.pname);
    } else if (field.read == Read::Boolean) {
      std::array<GLboolean, 4> flags{};
      glGetBooleanv(field.pname, flags.data());
      for (size_t k = 0; k < 4; ++k) read[k] = flags[k];
    } else {
      glGetIntegerv(field.pname, read.data());
    }
    values.insert(values.end(), read.begin(), read.begin() + width);
    i += width;
  }
  const GLint activeUnit = values[kActiveTextureSlot];
  for (int unit = 0; unit < unitCount; ++unit) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    for (const TextureTarget& target : kTextureTargets) {
      GLint name = 0;
      glGetIntegerv(target.binding, &name);
      values.push_back(name);
    }
  }
  glActiveTexture(GLenum(activeUnit));
  return values;
}

// The value a slot of ReadState's result must have between calls; kHostOwned for none.
inline GLint ContractValue(size_t slot) { return slot < kFieldCount ? kFields[slot].contract : 0; }

// "GL_BLEND" or "texture unit 3 GL_TEXTURE_2D".
inline std::string SlotName(size_t slot) {
  if (slot < kFieldCount) return kFields[slot].name;
  const size_t index = slot - kFieldCount;
  return "texture unit " + std::to_string(index / kTargetCount) + " " + kTextureTargets[index % kTargetCount].name;
}

}  // namespace kivhost::contract
