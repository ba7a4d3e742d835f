#include "shaders/PassProgram.h"

#include <string>

namespace kiv {

namespace {
// Functions every pass program may call, placed right after its #version line.
// storable(): what a pass writes into a field it reads back next frame. A non-finite value
// (a NaN or infinite parameter, an overflowing product) would otherwise stay in the history
// for good; it becomes 0, and magnitudes are kept inside the half-float range.
const char* const kPassHelpers = R"GLSL(vec4 storable(vec4 v)
{
    return mix(vec4(0.0), clamp(v, -65000.0, 65000.0), lessThan(abs(v), vec4(3.0e38)));
}
)GLSL";

std::string WithPassHelpers(const char* fragmentText) {
  std::string text = fragmentText;
  const size_t afterVersion = text.find('\n');
  text.insert(afterVersion == std::string::npos ? text.size() : afterVersion + 1, kPassHelpers);
  return text;
}
}  // namespace

bool PassProgram::Compile(const char* fragmentText, std::initializer_list<const char*> samplerNames,
                           const char* vertexText) {
  drawn_ = false;
  if (!shader_.Compile(vertexText, WithPassHelpers(fragmentText))) return false;
  AssignSamplers(samplerNames);
  return true;
}

ffglex::CompileState PassProgram::Prepare(const char* fragmentText, std::initializer_list<const char*> samplerNames,
                                          const char* vertexText, ffglex::PreparationBudget& budget) {
  if (shader_.IsReady()) return ffglex::CompileState::Ready;
  const ffglex::CompileState state = shader_.CompileWithoutWaiting(vertexText, WithPassHelpers(fragmentText), budget);
  if (state == ffglex::CompileState::Ready) AssignSamplers(samplerNames);
  return state;
}

void PassProgram::AssignSamplers(std::initializer_list<const char*> samplerNames) {
  ffglex::ScopedShaderBinding program(shader_.GetGLID());
  GLint unit = 0;
  for (const char* name : samplerNames) glUniform1i(shader_.FindUniform(name), unit++);
}

void PassProgram::Release() {
  shader_.FreeGLResources();
  drawn_ = false;
}

}  // namespace kiv
