// Every GLSL text the plugin builds, pinned by length and FNV-1a hash, so rearranging how the
// texts are put together in C++ cannot change a byte the driver sees. A text changed on
// purpose gets its new row from the failure message.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "debris/DebrisAtlasPass.h"
#include "debris/DebrisDrawPass.h"
#include "debris/DebrisSimulationPass.h"
#include "effects/QORV_Tolmanet.h"
#include "effects/StarburstSource.h"
#include "ffgl/GLEntryPoints.h"
#include "pipeline/BlurPass.h"
#include "pipeline/FieldSmoothPass.h"
#include "pipeline/FlowGradientPass.h"
#include "pipeline/InertiaBoundPass.h"
#include "pipeline/InertiaLowPass.h"
#include "pipeline/MaskPass.h"
#include "pipeline/MotionPass.h"
#include "pipeline/PhysicsPass.h"
#include "pipeline/StabilisePass.h"
#include "shaders/ShaderAssembly.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/GLTestContext.h"

namespace {

struct PinnedText {
  const char* name;
  size_t length;
  uint64_t hash;
};

// ---- Pinned program texts: update a row only when that text is meant to change. ----
const PinnedText kPinnedTexts[] = {
    {"main fragment (starburst instance)", 23835, 0x65a4745470acff38ull},
    {"main vertex (starburst instance)", 196, 0x2d8cac3473ca1dd4ull},
    {"main fragment (starburst, no relief)", 23835, 0xb563a78be26f1089ull},
    {"main fragment (starburst, field inertia only)", 23865, 0x6a8e438c7d4baf85ull},
    {"main fragment (starburst, neither)", 23865, 0xf2c89361d4131734ull},
    {"main fragment (starburst, no volume)", 23859, 0x150c3fa4063ed425ull},
    {"main fragment (starburst, no relief, no volume)", 23859, 0x5ec07854d37e0a34ull},
    {"main fragment (starburst, field inertia only, no volume)", 23889, 0x549ade84ffa688c0ull},
    {"main fragment (starburst, none of the three)", 23889, 0xc350cfc538f90221ull},
    {"main fragment (starburst, no inertia)", 23835, 0xe3dd103e71ae8d93ull},
    {"main fragment (starburst, no relief, no inertia)", 23835, 0x537336e0d990eb0aull},
    {"main fragment (starburst, no inertia either way)", 23835, 0xe3dd103e71ae8d93ull},
    {"main fragment (starburst, no relief, no inertia either way)", 23835, 0x537336e0d990eb0aull},
    {"main fragment (starburst, no volume, no inertia)", 23859, 0xf43b2f91d44fb0caull},
    {"main fragment (starburst, no relief, no volume, no inertia)", 23859, 0x1596339e20cc4e0bull},
    {"main fragment (starburst, no volume, no inertia either way)", 23859, 0xf43b2f91d44fb0caull},
    {"main fragment (starburst, nothing switchable)", 23859, 0x1596339e20cc4e0bull},
    {"assembled main (starburst, flat)", 23050, 0x32b92866bf621e2dull},
    {"assembled main (own inertia, 3D)", 15971, 0x27abf11b115ce609ull},
    {"field vertex stage", 164, 0x457fe454e6d2666full},
    {"mask pass", 1071, 0xc63397e25c17c695ull},
    {"blur pass", 943, 0x4ab82e771a72559bull},
    {"motion pass", 1273, 0x2786c321b29b0451ull},
    {"flow gradient pass", 829, 0xe0347e8570b48f24ull},
    {"physics pass", 3226, 0x9daf078ded23542full},
    {"stabilise pass", 691, 0xfacff1a2cbee1d4bull},
    {"field smooth pass", 476, 0x9bda06da96d632c2ull},
    {"inertia low-pass", 644, 0x56f6ce4c64aa36ebull},
    {"inertia bound blocks", 504, 0xa0edb2641d29e218ull},
    {"inertia bound dilation", 548, 0xad3ad0b3fb9c9bf2ull},
    {"debris simulation", 8380, 0xd9a5422fbed98357ull},
    {"debris bins", 2422, 0x858cfe10fcd9ebc4ull},
    {"debris draw", 12688, 0x75b34217f4c7b298ull},
    {"debris atlas", 1099, 0x1fa3e1011f363f6aull},
    {"scaled copy", 123, 0xa4bddf0002aa2720ull},
};
// ---- end of pinned texts ----

uint64_t Fnv1a64(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// An effect that follows the body itself, so its program has the generic inertia switched off;
// it never changes, so its row moves only when the shared library text does.
const char* const kOwnInertiaEffect = R"GLSL(
void main()
{
    fragColor = outPM(vec3(bodyVel(i_uv), 0.0), 1.0);
}
)GLSL";

// Every text handed to glShaderSource while alive, in order.
class ShaderSourceRecorder {
 public:
  ShaderSourceRecorder() : previous_(__glewShaderSource) {
    real_ = __glewShaderSource;
    sink_ = &texts_;
    __glewShaderSource = &Record;
  }
  ~ShaderSourceRecorder() {
    __glewShaderSource = previous_;
    sink_ = nullptr;
  }
  ShaderSourceRecorder(const ShaderSourceRecorder&) = delete;
  ShaderSourceRecorder& operator=(const ShaderSourceRecorder&) = delete;

  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  static void GLAPIENTRY Record(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    std::string text;
    for (GLsizei i = 0; i < count; ++i) {
      if (lengths && lengths[i] >= 0)
        text.append(strings[i], size_t(lengths[i]));
      else
        text.append(strings[i]);
    }
    sink_->push_back(text);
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
  ShaderSourceRecorder recorder;
  EXPECT_TRUE(pass.Compile());
  pass.Release();
  return recorder.Texts();
}

struct NamedText {
  std::string name;
  std::string text;
};

// Field programs all run on the one field vertex stage; it is pinned once, and a program on
// another vertex stage gets a row of its own for it.
void AddFieldPrograms(std::vector<NamedText>& out, const std::vector<std::string>& names,
                      const std::vector<std::string>& texts) {
  ASSERT_EQ(texts.size(), 2 * names.size()) << names[0] << ": one vertex and one fragment text a program";
  static const std::string kVertexName = "field vertex stage";
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& vertex = texts[2 * i];
    const NamedText* pinnedVertex = nullptr;
    for (const NamedText& t : out)
      if (t.name == kVertexName) pinnedVertex = &t;
    if (!pinnedVertex)
      out.push_back({kVertexName, vertex});
    else if (pinnedVertex->text != vertex)
      out.push_back({names[i] + " vertex", vertex});
    out.push_back({names[i], texts[2 * i + 1]});
  }
}

std::vector<NamedText> CurrentTexts() {
  std::vector<NamedText> out;
  const QORV_Tolmanet starburst;
  out.push_back({"main fragment (starburst instance)", starburst.MainFragmentText()});
  out.push_back({"main vertex (starburst instance)", starburst.MainVertexText()});
  const char* const kVariantNames[] = {"",
                                       "main fragment (starburst, no relief)",
                                       "main fragment (starburst, field inertia only)",
                                       "main fragment (starburst, neither)",
                                       "main fragment (starburst, no volume)",
                                       "main fragment (starburst, no relief, no volume)",
                                       "main fragment (starburst, field inertia only, no volume)",
                                       "main fragment (starburst, none of the three)",
                                       "main fragment (starburst, no inertia)",
                                       "main fragment (starburst, no relief, no inertia)",
                                       "main fragment (starburst, no inertia either way)",
                                       "main fragment (starburst, no relief, no inertia either way)",
                                       "main fragment (starburst, no volume, no inertia)",
                                       "main fragment (starburst, no relief, no volume, no inertia)",
                                       "main fragment (starburst, no volume, no inertia either way)",
                                       "main fragment (starburst, nothing switchable)"};
  EXPECT_EQ(starburst.MainVariantCount(), std::size(kVariantNames));
  for (size_t i = 1; i < starburst.MainVariantCount() && i < std::size(kVariantNames); ++i)
    out.push_back({kVariantNames[i], starburst.MainFragmentText(i)});
  out.push_back({"assembled main (starburst, flat)", kiv::AssembleMainFragment(kiv::kStarburstSource, false)});
  out.push_back({"assembled main (own inertia, 3D)", kiv::AssembleMainFragment(kOwnInertiaEffect, true)});

  AddFieldPrograms(out, {"mask pass"}, CompiledTexts<kiv::MaskPass>());
  AddFieldPrograms(out, {"blur pass"}, CompiledTexts<kiv::BlurPass>());
  AddFieldPrograms(out, {"motion pass"}, CompiledTexts<kiv::MotionPass>());
  AddFieldPrograms(out, {"flow gradient pass"}, CompiledTexts<kiv::FlowGradientPass>());
  AddFieldPrograms(out, {"physics pass"}, CompiledTexts<kiv::PhysicsPass>());
  AddFieldPrograms(out, {"stabilise pass"}, CompiledTexts<kiv::StabilisePass>());
  AddFieldPrograms(out, {"field smooth pass"}, CompiledTexts<kiv::FieldSmoothPass>());
  AddFieldPrograms(out, {"inertia low-pass"}, CompiledTexts<kiv::InertiaLowPass>());
  AddFieldPrograms(out, {"inertia bound blocks", "inertia bound dilation"},
                   CompiledTexts<kiv::InertiaBoundPass>());
  AddFieldPrograms(out, {"debris simulation"}, CompiledTexts<kiv::DebrisSimulationPass>());
  AddFieldPrograms(out, {"debris bins", "debris draw"}, CompiledTexts<kiv::DebrisDrawPass>());
  AddFieldPrograms(out, {"debris atlas"}, CompiledTexts<kiv::DebrisAtlasPass>());

  // The copy program is compiled on the first frame drawn at a reduced scale.
  std::vector<std::string> frameTexts;
  {
    kivtest::EffectInstance effect(16, 16);
    EXPECT_TRUE(effect.ok);
    kivtest::HostFrame host(16, 16, std::vector<uint8_t>(16 * 16 * 4, 128), 16, 16);
    effect.Set("Render_Scale", 3.f);  // "50%"
    effect.Set("Debris", 0.f);
    ShaderSourceRecorder recorder;
    EXPECT_EQ(effect.Frame(host), FF_SUCCESS);
    frameTexts = recorder.Texts();
  }
  AddFieldPrograms(out, {"scaled copy"}, frameTexts);
  return out;
}

std::string Row(const NamedText& t) {
  char row[160];
  std::snprintf(row, sizeof row, "{\"%s\", %zu, 0x%016" PRIx64 "ull},", t.name.c_str(), t.text.size(),
                Fnv1a64(t.text));
  return row;
}

TEST(ProgramTexts, EveryTextMatchesItsPinnedLengthAndHash) {
  ASSERT_TRUE(kivtest::SharedContext().Ok());
  ASSERT_TRUE(ffglex::LoadGLEntryPoints());
  const std::vector<NamedText> current = CurrentTexts();

  std::string allRows;
  for (const NamedText& t : current) allRows += "    " + Row(t) + "\n";

  for (const NamedText& t : current) {
    const PinnedText* pinned = nullptr;
    for (const PinnedText& p : kPinnedTexts)
      if (t.name == p.name) pinned = &p;
    if (!pinned) {
      ADD_FAILURE() << t.name << " has no pinned row; new row: " << Row(t);
      continue;
    }
    EXPECT_TRUE(pinned->length == t.text.size() && pinned->hash == Fnv1a64(t.text))
        << t.name << " changed (pinned length " << pinned->length << "); new row: " << Row(t);
  }
  for (const PinnedText& p : kPinnedTexts) {
    bool built = false;
    for (const NamedText& t : current) built = built || t.name == p.name;
    EXPECT_TRUE(built) << p.name << " is pinned but no longer built";
  }
  if (HasFailure()) std::printf("Current rows:\n%s", allRows.c_str());
}

}  // namespace
