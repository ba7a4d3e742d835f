#pragma once
// Process-wide list of linked programs shared by every instance on one GL context.
// Equal vertex + fragment texts on one context map to one GL program with a reference count.
// FFGLShader reaches it through ffglex::ProgramShare once Install has run.
#include <string>

#include "ffgl/FFGLShader.h"
#include "ffgl/GL.h"

namespace kiv {

using ProgramEntry = ffglex::SharedProgram;

class ProgramRegistry final : public ffglex::ProgramShare {
 public:
  static ProgramRegistry& Instance();
  // Makes every later FFGLShader::Compile share through the registry; once per process is enough.
  static void Install();

  static std::string MakeKey(const std::string& vertex, const std::string& fragment);

  // First entry of this context and texts whose program GL still accepts; its count + 1.
  ProgramEntry* Acquire(void* context, const std::string& vertexText,
                        const std::string& fragmentText) override;
  // Appends a freshly linked program with count 1.
  ProgramEntry* Add(void* context, const std::string& vertexText, const std::string& fragmentText,
                    GLuint program) override;
  // Count - 1; the last reference removes the entry and deletes the program if GL still has it.
  void Release(ProgramEntry* entry) override;
  GLuint ProgramOf(const ProgramEntry* entry) const override;

  // For diagnostics and tests: entries held for a context, and the count of one.
  size_t EntryCount(void* context) const;
  static int RefCount(const ProgramEntry* entry);
};

}  // namespace kiv
