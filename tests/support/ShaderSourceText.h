#pragma once
// The one text a glShaderSource call hands the driver, for tests that stand between the two.
#include <string>

#include "ffgl/GL.h"

namespace kivtest {

inline std::string ShaderSourceText(GLsizei count, const GLchar* const* strings, const GLint* lengths) {
  std::string text;
  for (GLsizei i = 0; i < count; ++i) {
    if (lengths && lengths[i] >= 0)
      text.append(strings[i], size_t(lengths[i]));
    else
      text.append(strings[i]);
  }
  return text;
}

}  // namespace kivtest
