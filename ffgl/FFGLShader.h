#pragma once
// A program object: shared through the installed program list, uniform locations cached by name.
#include <string>
#include <utility>
#include <vector>

#include "ffgl/GL.h"
#include "ffgl/PreparationBudget.h"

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

// Where a program's compile stands: Pending while the driver still works on it.
enum class CompileState { Ready, Pending, Failed };

// Whether the driver compiles and links in the background (GL_KHR_parallel_shader_compile),
// so that GL_COMPLETION_STATUS_KHR can be polled instead of waiting for a status.
bool DriverCompilesInParallel();

class FFGLShader {
 public:
  FFGLShader() = default;
  ~FFGLShader() = default;  // no GL call; Release through FreeGLResources
  FFGLShader(const FFGLShader&) = delete;
  FFGLShader& operator=(const FFGLShader&) = delete;

  // Reuses an identical program of the current context or compiles and links a new one.
  // Compile and link errors are reported as one line each; returns false on any failure.
  bool Compile(const std::string& vertexText, const std::string& fragmentText);
  // As Compile, without ever waiting for the driver: a call hands the texts to GL when `budget`
  // has a compile left (taking it), later calls with the same texts poll; Pending until the
  // driver has finished (at once on a driver that compiles inside glLinkProgram), and a status
  // is read only then. An identical program of the current context is taken at once, free.
  CompileState CompileWithoutWaiting(const std::string& vertexText, const std::string& fragmentText,
                                     PreparationBudget& budget);
  void FreeGLResources();

  bool IsReady() const { return program_ != 0; }
  // True while a compile handed to GL has not been finished.
  bool Compiling() const { return started_.program != 0; }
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
  // Hands both stages and the link to GL; no status is read.
  void StartCompile(const std::string& vertexText, const std::string& fragmentText);
  // Reads the statuses of the started compile and keeps or reports the result.
  bool FinishCompile();

  // A compile handed to GL whose result has not been read yet.
  struct Started {
    std::string vertexText, fragmentText;
    GLuint vertex = 0, fragment = 0, program = 0;
  };
  Started started_;
  SharedProgram* entry_ = nullptr;
  GLuint program_ = 0;
  std::vector<std::pair<std::string, GLint>> locations_;
};

// Writes one diagnostic line to the debugger output and to standard output.
void ReportShaderError(const std::string& line);

}  // namespace ffglex
