#include "shaders/PassProgram.h"

#include <cassert>
#include <cstring>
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
  if (samplerNames.size() > size_t(SamplerNames::kMax) || !shader_.Compile(vertexText, WithPassHelpers(fragmentText)))
    return false;
  AssignSamplers(samplerNames);
  return true;
}

ffglex::CompileState PassProgram::Prepare(const char* fragmentText, std::initializer_list<const char*> samplerNames,
                                          const char* vertexText, ffglex::PreparationBudget& budget) {
  if (shader_.IsReady()) return ffglex::CompileState::Ready;
  if (samplerNames.size() > size_t(SamplerNames::kMax)) return ffglex::CompileState::Failed;
  const ffglex::CompileState state = shader_.CompileWithoutWaiting(vertexText, WithPassHelpers(fragmentText), budget);
  if (state == ffglex::CompileState::Ready) AssignSamplers(samplerNames);
  return state;
}

bool SamplerNames::Assign(std::initializer_list<const char*> names) {
  count_ = 0;
  if (names.size() > size_t(kMax)) return false;
  for (const char* name : names) names_[size_t(count_++)] = name;
  return true;
}

bool SamplerNames::Match(const SamplerInput* inputs, int count, GLuint* units) const {
  if (count != count_) return false;  // with no name twice, as many inputs as names covers them all
  std::array<bool, kMax> taken{};
  for (int i = 0; i < count; ++i) {
    int unit = 0;
    while (unit < count_ && std::strcmp(names_[size_t(unit)].c_str(), inputs[i].name) != 0) ++unit;
    if (unit == count_ || taken[size_t(unit)]) return false;
    taken[size_t(unit)] = true;
    units[i] = GLuint(unit);
  }
  return true;
}

void PassProgram::AssignSamplers(std::initializer_list<const char*> samplerNames) {
  samplers_.Assign(samplerNames);
  ffglex::ScopedShaderBinding program(shader_.GetGLID());
  GLint unit = 0;
  for (const char* name : samplerNames) glUniform1i(shader_.FindUniform(name), unit++);
}

void PassProgram::DrawWithTextures(const ffglex::FFGLScreenQuad& quad, GLsizei instances, const SamplerInput* inputs,
                                   const GLuint* units, size_t left) {
  if (left == 0) {
    if (instances == 1)
      quad.Draw();
    else
      quad.DrawInstances(instances);
    return;
  }
  ffglex::ScopedUnitTexture bound(units[0], inputs[0].texture);
  DrawWithTextures(quad, instances, inputs + 1, units + 1, left - 1);
}

bool PassProgram::Matched(bool matched) {
  assert(matched && "a draw's sampler names differ from the program's");
  return matched;
}

void PassProgram::Release() {
  shader_.FreeGLResources();
  drawn_ = false;
}

}  // namespace kiv
