#pragma once
// A program object: shared through the installed program list, uniform locations cached by name.
#include <string>
#include <utility>
#include <vector>

#include "ffgl/GL.h"

namespace ffglex {

struct SharedProgram;  // one entry of the installed ProgramShare

// Where linked programs are shared per GL context. The shader layer owns the list and installs
// it, so this layer stays below it; until one is installed every FFGLShader links its own.
class ProgramShare {
 public:
  // An entry of these texts on `context` whose program GL still accepts, its count raised; or null.
  virtual SharedProgram* Acquire(void* context, const std::string& vertexText,
                                 const std::string& fragmentText) = 0;
  // Records a freshly linked program with count 1.
  virtual SharedProgram* Add(void* context, const std::string& vertexText, const std::string& fragmentText,
                             GLuint program) = 0;
  // Count - 1; the last reference deletes the program.
  virtual void Release(SharedProgram* entry) = 0;
  virtual GLuint ProgramOf(const SharedProgram* entry) const = 0;

 protected:
  ~ProgramShare() = default;
};

// Takes effect for every later Compile; `share` lives as long as the process.
void InstallProgramShare(ProgramShare* share);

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
  const SharedProgram* Entry() const { return entry_; }

  // -1 when the program does not declare the name. Looked up once per name.
  GLint FindUniform(const char* name);
  // Setters act on the currently bound program, which must be this one.
  void Set(const char* name, float v);
  void Set(const char* name, float x, float y);
  void Set(const char* name, int v);
  void SetVec4Array(const char* name, int count, const float* values);

 private:
  SharedProgram* entry_ = nullptr;
  GLuint program_ = 0;
  std::vector<std::pair<std::string, GLint>> locations_;
};

// Writes one diagnostic line to the debugger output and to standard output.
void ReportShaderError(const std::string& line);

}  // namespace ffglex
