#include "pipeline/FieldProgram.h"

#include <string>


namespace kiv {

namespace {
// Functions every field program may call, placed right after its #version line.
// storable(): what a pass writes into a field it reads back next frame. A non-finite value
// (a NaN or infinite parameter, an overflowing product) would otherwise stay in the history
// for good; it becomes 0, and magnitudes are kept inside the half-float range.
const char* const kFieldHelpers = R"GLSL(vec4 storable(vec4 v)
{
    return mix(vec4(0.0), clamp(v, -65000.0, 65000.0), lessThan(abs(v), vec4(3.0e38)));
}
)GLSL";

std::string WithFieldHelpers(const char* fragmentText) {
  std::string text = fragmentText;
  const size_t afterVersion = text.find('\n');
  text.insert(afterVersion == std::string::npos ? text.size() : afterVersion + 1, kFieldHelpers);
  return text;
}
}  // namespace

bool FieldProgram::Compile(const char* fragmentText, std::initializer_list<const char*> samplerNames,
                           const char* vertexText) {
  if (!shader_.Compile(vertexText, WithFieldHelpers(fragmentText))) return false;
  ffglex::ScopedShaderBinding program(shader_.GetGLID());
  GLint unit = 0;
  for (const char* name : samplerNames) glUniform1i(shader_.FindUniform(name), unit++);
  return true;
}

void FieldProgram::Release() { shader_.FreeGLResources(); }

}  // namespace kiv
