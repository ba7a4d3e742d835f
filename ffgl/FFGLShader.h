#pragma once
// A program object: compiled through the shared registry, uniform locations cached by name.
#include <string>
#include <utility>
#include <vector>

#include "ffgl/GL.h"

namespace kiv {
struct ProgramEntry;
}

namespace ffglex {

class FFGLShader {
 public:
  FFGLShader() = default;
  ~FFGLShader() = default;  // no GL call; Release through FreeGLResources
  FFGLShader(const FFGLShader&) = delete;
  FFGLShader& operator=(const FFGLShader&) = delete;

  // Reuses an identical program of the current context or compiles and links a new one.
  // Compile and link errors are reported as one line each; returns false on any failure.
  bool Compile(const std::string& vertexText, const std::string& fragmentText);
  void FreeGLResources();

  bool IsReady() const { return program_ != 0; }
  GLuint GetGLID() const { return program_; }
  const kiv::ProgramEntry* Entry() const { return entry_; }

  // -1 when the program does not declare the name. Looked up once per name.
  GLint FindUniform(const char* name);
  // Setters act on the currently bound program, which must be this one.
  void Set(const char* name, float v);
  void Set(const char* name, float x, float y);
  void Set(const char* name, int v);
  void SetVec4Array(const char* name, int count, const float* values);

 private:
  kiv::ProgramEntry* entry_ = nullptr;
  GLuint program_ = 0;
  std::vector<std::pair<std::string, GLint>> locations_;
};

// Writes one diagnostic line to the debugger output and to standard output.
void ReportShaderError(const std::string& line);

}  // namespace ffglex
