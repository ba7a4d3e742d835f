#include "pipeline/FieldProgram.h"

#include "pipeline/FieldVertexShader.h"

namespace kiv {

bool FieldProgram::Compile(const char* fragmentText, std::initializer_list<const char*> samplerNames) {
  if (!shader_.Compile(kFieldVertexShader, fragmentText)) return false;
  ffglex::ScopedShaderBinding program(shader_.GetGLID());
  GLint unit = 0;
  for (const char* name : samplerNames) glUniform1i(shader_.FindUniform(name), unit++);
  return true;
}

void FieldProgram::Release() { shader_.FreeGLResources(); }

}  // namespace kiv
