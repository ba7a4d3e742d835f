/*
 * Compiles GLSL programs either in one call or across several calls, and caches uniform locations
 * per program. A compile first asks the installed ProgramShare for a program with the same context
 * and texts. Otherwise it compiles both stages and links them, and FinishCompile checks the status
 * and reports errors as single lines. It then deletes the stage objects and registers a good
 * program with the share. An FFGLShader holds at most one pending compile in started_ and one
 * finished program in program_. entry_ is set when the share owns that program.
 */
#include "ffgl/FFGLShader.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "ffgl/OwnContext.h"
#include "platform/Platform.h"

namespace ffglex {

namespace {

// Release and acquire ordering make a share installed by one thread fully visible to any thread
// that loads this pointer.
std::atomic<ProgramShare*> installedShare{nullptr};

// A stage handed to GL; its status is read by StageCompiled.
GLuint StartStage(GLenum stage, const std::string& text) {
  GLuint shader = glCreateShader(stage);
  const char* src = text.c_str();
  glShaderSource(shader, 1, &src, nullptr);
  glCompileShader(shader);
  return shader;
}

// True when the stage compiled; else its log is reported as one line.
bool StageCompiled(GLuint shader, const char* label) {
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return true;
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // The buffer has at least one byte, so &log[0] is valid even when the driver reports length 0.
  // The resize then trims at the first terminator.
  std::string log(size_t(length > 1 ? length : 1), '\0');
  glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, &log[0]);
  log.resize(std::strlen(log.c_str()));
  ReportShaderError(std::string(label) + log);
  return false;
}

}  // namespace

bool DriverCompilesInParallel() {
  return GLEW_KHR_parallel_shader_compile || GLEW_ARB_parallel_shader_compile;
}

void InstallProgramShare(ProgramShare* share) { installedShare.store(share, std::memory_order_release); }

void ReportShaderError(const std::string& text) {
  // Driver logs end in a line break and may hold several; the report is one line.
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  // One write per stream, so reports from two threads cannot interleave within a line.
  line += '\n';
  platform::DebugOutput(line.c_str());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

bool FFGLShader::Compile(const std::string& vertexText, const std::string& fragmentText) {
  if (vertexText.empty()) return false;
  FreeGLResources();
  ProgramShare* share = installedShare.load(std::memory_order_acquire);
  // On a hit, the share's program is used and nothing is compiled. entry_ then records that the
  // share, not this object, owns it.
  if (SharedProgram* shared = share ? share->Acquire(platform::CurrentGLContext(), vertexText, fragmentText) : nullptr) {
    entry_ = shared;
    program_ = share->ProgramOf(shared);
    return true;
  }
  StartCompile(vertexText, fragmentText);
  return FinishCompile();
}

CompileState FFGLShader::CompileWithoutWaiting(const std::string& vertexText, const std::string& fragmentText,
                                               PreparationBudget& budget) {
  // mine means the pending compile was started from these same texts, so this call only continues
  // it.
  const bool mine = started_.program && started_.vertexText == vertexText && started_.fragmentText == fragmentText;
  if (!mine) {
    // A program already finished is kept whatever texts are passed, so Ready here does not mean
    // the texts match.
    if (program_ && !started_.program) return CompileState::Ready;  // compiled before
    if (vertexText.empty()) return CompileState::Failed;
    FreeGLResources();
    ProgramShare* share = installedShare.load(std::memory_order_acquire);
    if (SharedProgram* shared =
            share ? share->Acquire(platform::CurrentGLContext(), vertexText, fragmentText) : nullptr) {
      entry_ = shared;
      program_ = share->ProgramOf(shared);
      return CompileState::Ready;
    }
    // When TakeCompile refuses, nothing is started; a later call retries from the top.
    if (!budget.TakeCompile()) return CompileState::Pending;
    StartCompile(vertexText, fragmentText);
  }
  // Without parallel compile support, or when the budget may wait, FinishCompile's status queries
  // wait for the driver to finish.
  if (!budget.waits && DriverCompilesInParallel()) {
    GLint done = GL_FALSE;
    glGetProgramiv(started_.program, GL_COMPLETION_STATUS_KHR, &done);
    if (done != GL_TRUE) return CompileState::Pending;
  }
  return FinishCompile() ? CompileState::Ready : CompileState::Failed;
}

void FFGLShader::StartCompile(const std::string& vertexText, const std::string& fragmentText) {
  started_.vertexText = vertexText;
  started_.fragmentText = fragmentText;
  started_.vertex = StartStage(GL_VERTEX_SHADER, vertexText);
  started_.fragment = StartStage(GL_FRAGMENT_SHADER, fragmentText);
  started_.program = glCreateProgram();
  glAttachShader(started_.program, started_.vertex);
  glAttachShader(started_.program, started_.fragment);
  glLinkProgram(started_.program);
}

bool FFGLShader::FinishCompile() {
  // started_ is emptied first, so every way out of this method leaves no pending compile.
  Started s = std::move(started_);
  started_ = Started{};
  // The && skips the fragment check after a vertex failure, so only the first failing stage is
  // reported.
  bool ok = StageCompiled(s.vertex, "Vertex Shader error: ") && StageCompiled(s.fragment, "Fragment Shader error: ");
  if (ok) {
    GLint linked = GL_FALSE;
    glGetProgramiv(s.program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
      char log[1024] = {0};  // at most 1023 characters and the terminator
      glGetProgramInfoLog(s.program, GLsizei(sizeof log), nullptr, log);
      // Link failures are reported under the fragment label.
      ReportShaderError(std::string("Fragment Shader error: ") + log);
      ok = false;
    }
  }
  // The stages are detached and deleted on both outcomes; a linked program does not need them.
  glDetachShader(s.program, s.vertex);
  glDetachShader(s.program, s.fragment);
  glDeleteShader(s.vertex);
  glDeleteShader(s.fragment);
  if (!ok) {
    glDeleteProgram(s.program);
    return false;
  }
  ProgramShare* share = installedShare.load(std::memory_order_acquire);
  // With no share installed, entry_ stays null and FreeGLResources deletes the program itself.
  entry_ = share ? share->Add(platform::CurrentGLContext(), s.vertexText, s.fragmentText, s.program) : nullptr;
  program_ = s.program;
  return true;
}

void FFGLShader::FreeGLResources() {
  if (started_.program && DeletesAllowed()) {
    // Deleting a program or shader the driver still compiles is allowed; it finishes unseen.
    glDeleteShader(started_.vertex);
    glDeleteShader(started_.fragment);
    glDeleteProgram(started_.program);
  }
  started_ = Started{};
  if (entry_) {
    // A shared program goes back to the share instead of being deleted.
    installedShare.load(std::memory_order_acquire)->Release(entry_);
  } else if (program_ && DeletesAllowed() && glIsProgram(program_)) {
    glDeleteProgram(program_);
  }
  entry_ = nullptr;
  program_ = 0;
  // The cached locations belonged to the old program.
  locations_.clear();
}

GLint FFGLShader::FindUniform(const char* name) {
  for (const auto& loc : locations_)
    if (loc.first == name) return loc.second;
  // Misses are cached too, including -1, so each name queries GL once per program. Without a
  // program, every name maps to -1.
  const GLint location = program_ ? glGetUniformLocation(program_, name) : -1;
  locations_.emplace_back(name, location);
  return location;
}

// A uniform the program does not use (location -1) is not uploaded: GL would ignore the call.
void FFGLShader::Set(const char* name, float v) {
  if (const GLint at = FindUniform(name); at >= 0) glUniform1f(at, v);
}
void FFGLShader::Set(const char* name, float x, float y) {
  if (const GLint at = FindUniform(name); at >= 0) glUniform2f(at, x, y);
}
void FFGLShader::Set(const char* name, int v) {
  if (const GLint at = FindUniform(name); at >= 0) glUniform1i(at, v);
}
void FFGLShader::SetVec4Array(const char* name, int count, const float* values) {
  if (const GLint at = FindUniform(name); at >= 0) glUniform4fv(at, count, values);
}

}  // namespace ffglex
