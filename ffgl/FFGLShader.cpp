#include "ffgl/FFGLShader.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "ffgl/OwnContext.h"
#include "platform/Platform.h"

namespace ffglex {

namespace {

std::atomic<ProgramShare*> installedShare{nullptr};

GLuint CompileStage(GLenum stage, const std::string& text, const char* label) {
  GLuint shader = glCreateShader(stage);
  const char* src = text.c_str();
  glShaderSource(shader, 1, &src, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(size_t(length > 1 ? length : 1), '\0');
  glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, &log[0]);
  log.resize(std::strlen(log.c_str()));
  ReportShaderError(std::string(label) + log);
  glDeleteShader(shader);
  return 0;
}

}  // namespace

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
  void* context = platform::CurrentGLContext();
  if (SharedProgram* shared = share ? share->Acquire(context, vertexText, fragmentText) : nullptr) {
    entry_ = shared;
    program_ = share->ProgramOf(shared);
    return true;
  }

  GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexText, "Vertex Shader error: ");
  if (!vs) return false;
  GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragmentText, "Fragment Shader error: ");
  if (!fs) {
    glDeleteShader(vs);
    return false;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  glDetachShader(program, vs);
  glDetachShader(program, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (linked != GL_TRUE) {
    char log[1024] = {0};  // at most 1023 characters and the terminator
    glGetProgramInfoLog(program, GLsizei(sizeof log), nullptr, log);
    ReportShaderError(std::string("Fragment Shader error: ") + log);
    glDeleteProgram(program);
    return false;
  }
  entry_ = share ? share->Add(context, vertexText, fragmentText, program) : nullptr;
  program_ = program;
  return true;
}

void FFGLShader::FreeGLResources() {
  if (entry_) {
    installedShare.load(std::memory_order_acquire)->Release(entry_);
  } else if (program_ && DeletesAllowed() && glIsProgram(program_)) {
    glDeleteProgram(program_);
  }
  entry_ = nullptr;
  program_ = 0;
  locations_.clear();
}

GLint FFGLShader::FindUniform(const char* name) {
  for (const auto& loc : locations_)
    if (loc.first == name) return loc.second;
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
