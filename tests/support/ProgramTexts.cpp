/*
 * Collects the vertex and fragment text of every program the plugin compiles. The main-program
 * variants come straight from a starburst instance. Pass programs are found by compiling each pass
 * while a recorder stands in for glShaderSource and keeps each text it is handed. Those texts
 * arrive as vertex and fragment pairs in compile order and are split into named entries. Needs a
 * current GL context.
 */
#include "tests/support/ProgramTexts.h"

#include <gtest/gtest.h>


#include "debris/DebrisAtlasPass.h"
#include "debris/DebrisDrawPass.h"
#include "debris/DebrisSimulationPass.h"
#include "effects/QORV_Tolmanet.h"
#include "ffgl/GLEntryPoints.h"
#include "pipeline/BlurPass.h"
#include "pipeline/FieldSmoothPass.h"
#include "pipeline/FlowGradientPass.h"
#include "pipeline/InertiaBoundPass.h"
#include "pipeline/MainTilePass.h"
#include "pipeline/InertiaLowPass.h"
#include "pipeline/MaskPass.h"
#include "pipeline/MotionPass.h"
#include "pipeline/PhysicsPass.h"
#include "pipeline/StabilisePass.h"
#include "shaders/MainSwitches.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/ShaderSourceText.h"

namespace kivtest {

namespace {

// Every text handed to glShaderSource while alive, in order.
class ShaderSourceRecorder {
 public:
  // Record is a plain function pointer with no object, so it reaches this recorder only through
  // the static sink_ and real_; one recorder at a time can be installed.
  ShaderSourceRecorder() : previous_(__glewShaderSource) {
    real_ = __glewShaderSource;
    sink_ = &texts_;
    __glewShaderSource = &Record;
  }
  ~ShaderSourceRecorder() {
    // The entry point is put back before sink_ is cleared, so no call reaches Record with a null
    // sink.
    __glewShaderSource = previous_;
    sink_ = nullptr;
  }
  ShaderSourceRecorder(const ShaderSourceRecorder&) = delete;
  ShaderSourceRecorder& operator=(const ShaderSourceRecorder&) = delete;

  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  // Joins the call's strings into the one text the driver sees, then forwards the call so the
  // shader is still compiled.
  static void GLAPIENTRY Record(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    sink_->push_back(ShaderSourceText(count, strings, lengths));
    real_(shader, count, strings, lengths);
  }

  static inline std::vector<std::string>* sink_ = nullptr;
  static inline PFNGLSHADERSOURCEPROC real_ = nullptr;
  PFNGLSHADERSOURCEPROC previous_;
  std::vector<std::string> texts_;
};

// The vertex and fragment texts one compile hands to GL; the program is released again so the
// next compile of the same texts is not served from the shared program list.
template <typename Pass>
std::vector<std::string> CompiledTexts() {
  Pass pass;
  // Made after the pass is built, so only the texts Compile hands to GL are kept.
  ShaderSourceRecorder recorder;
  // EXPECT rather than ASSERT: the recorded texts are still returned when the compile fails.
  EXPECT_TRUE(pass.Compile());
  pass.Release();
  return recorder.Texts();
}

// Pass programs all run on the one pass vertex stage.
void AddPassPrograms(std::vector<ProgramText>& out, const std::vector<std::string>& names,
                     const std::vector<std::string>& texts) {
  // Example: the inertia bound pass names two programs, so four texts must come back: vertex then
  // fragment of the first, then of the second.
  ASSERT_EQ(texts.size(), 2 * names.size()) << names[0] << ": one vertex and one fragment text a program";
  for (size_t i = 0; i < names.size(); ++i)
    out.push_back({names[i], "pass vertex stage", texts[2 * i], texts[2 * i + 1]});
}

}  // namespace

std::vector<ProgramText> EveryProgramText() {
  std::vector<ProgramText> out;
  const QORV_Tolmanet starburst;
  const std::string mainVertexName = "main vertex (starburst instance)";
  const std::string& mainVertex = starburst.MainVertexText();
  out.push_back({"main fragment (starburst instance)", mainVertexName, mainVertex, starburst.MainFragmentText()});
  // Variant 0 is the default fragment pushed above; each later variant is named by the off-names
  // of the switches it leaves off.
  for (size_t i = 1; i < starburst.MainVariantCount(); ++i) {
    std::string name = "main fragment (starburst";
    const kiv::MainSwitches on = kiv::MainVariantSwitches(i);
    for (const kiv::MainSwitchRow& s : kiv::kMainSwitchTable)
      if (!on.Has(s.id)) name += std::string(", ") + s.offName;
    out.push_back({name + ")", mainVertexName, mainVertex, starburst.MainFragmentText(i)});
  }
  // Checks the instance's variant count against the switch table's.
  EXPECT_EQ(starburst.MainVariantCount(), kiv::kMainVariantCount);

  AddPassPrograms(out, {"mask pass"}, CompiledTexts<kiv::MaskPass>());
  AddPassPrograms(out, {"blur pass"}, CompiledTexts<kiv::BlurPass>());
  AddPassPrograms(out, {"motion pass"}, CompiledTexts<kiv::MotionPass>());
  AddPassPrograms(out, {"flow gradient pass"}, CompiledTexts<kiv::FlowGradientPass>());
  AddPassPrograms(out, {"physics pass"}, CompiledTexts<kiv::PhysicsPass>());
  AddPassPrograms(out, {"stabilise pass"}, CompiledTexts<kiv::StabilisePass>());
  AddPassPrograms(out, {"field smooth pass"}, CompiledTexts<kiv::FieldSmoothPass>());
  AddPassPrograms(out, {"inertia low-pass"}, CompiledTexts<kiv::InertiaLowPass>());
  AddPassPrograms(out, {"inertia bound blocks", "inertia bound dilation"}, CompiledTexts<kiv::InertiaBoundPass>());
  AddPassPrograms(out, {"main tile levels", "main tiles"}, CompiledTexts<kiv::MainTilePass>());
  AddPassPrograms(out, {"debris simulation"}, CompiledTexts<kiv::DebrisSimulationPass>());
  {
    // The pieces, the bins and the copy on the pass vertex stage, the pieces of each shape on the
    // tile one.
    const std::vector<std::string> texts = CompiledTexts<kiv::DebrisDrawPass>();
    // Six texts for the three pass-stage programs, then a vertex and fragment pair per shape.
    EXPECT_EQ(texts.size(), 6u + 2u * kiv::kShapeCount) << "debris draw pass: pieces, bins, copy, each shape";
    // Only split when the count is right, so a wrong count reports a failure instead of indexing
    // past the end.
    if (texts.size() == 6u + 2u * kiv::kShapeCount) {
      AddPassPrograms(out, {"debris pieces", "debris bins", "debris copy"}, {texts.begin(), texts.begin() + 6});
#define KIV_SHAPE_NAME(name, ...) #name,
      // One name per shape from the shape list macro, indexed by shape number.
      const char* const shapeNames[] = {KIV_DEBRIS_SHAPES(KIV_SHAPE_NAME)};
#undef KIV_SHAPE_NAME
      for (int shape = 0; shape < kiv::kShapeCount; ++shape)
        out.push_back({std::string("debris draw (") + shapeNames[shape] + ")", "debris patch vertex stage",
                       texts[6 + 2 * shape], texts[7 + 2 * shape]});
    }
  }
  {
    // On its own vertex stage: an instance per cell.
    const std::vector<std::string> texts = CompiledTexts<kiv::DebrisAtlasPass>();
    EXPECT_EQ(texts.size(), 2u) << "debris atlas: one program";
    if (texts.size() == 2u) out.push_back({"debris atlas", "debris atlas cell vertex stage", texts[0], texts[1]});
  }

  // The copy at a reduced scale is compiled with the framework's programs, on its own texts.
  out.push_back({"scaled copy", "pass vertex stage", kiv::kPassVertexShader, kiv::kCopyFragment});
  return out;
}

}  // namespace kivtest
