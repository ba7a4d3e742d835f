// Text assembly of the main fragment program: built-in rewriting, effect preparation, order.
#include <gtest/gtest.h>

#include <string>

#include "effects/StarburstSource.h"
#include "shaders/CommonLibrary.h"
#include "shaders/FxWrappers.h"
#include "shaders/ShaderAssembly.h"
#include "shaders/WrapperMain.h"

namespace {

// One rewriting row: a label for failures, the source text, and the text RewriteBuiltins must
// return.
struct RewriteCase {
  const char* what;
  const char* input;
  const char* expected;
};

// A built-in call is renamed by adding "fx" and capitalising the name, as pow becomes fxPow. The
// name must not follow a letter, digit, underscore or dot. Only blanks and tabs may separate it
// from "(", and the blanks are kept. Matching is case-sensitive, so "Pow" and "SQRT" stay. log2 is
// taken whole, so it becomes fxLog2 and not fxLog followed by 2.
const RewriteCase kRewriteCases[] = {
    {"sqrt inside inversesqrt follows a letter", "x = inversesqrt(v);", "x = inversesqrt(v);"},
    {"blanks and tabs before the parenthesis", "pow (a, b) + pow\t \t(c, d)",
     "fxPow (a, b) + fxPow\t \t(c, d)"},
    {"a line break is not skipped", "pow\n(a, b)", "pow\n(a, b)"},
    {"names inside other identifiers", "mypow(a, b) + my_log(c)", "mypow(a, b) + my_log(c)"},
    {"member call after a dot", "v.pow(a)", "v.pow(a)"},
    {"digit before the name", "x2sqrt(a)", "x2sqrt(a)"},
    {"log2 becomes fxLog2 and is left alone by the log rule", "log2(x) + log(y)", "fxLog2(x) + fxLog(y)"},
    {"name at the very end of the text", "a = pow", "a = pow"},
    {"name followed by blanks only at the end", "a = pow  ", "a = pow  "},
    {"name at the start of the text", "sqrt(x)", "fxSqrt(x)"},
    {"not a call", "float pow = 1.0; pow + 1.0", "float pow = 1.0; pow + 1.0"},
    {"back-to-back calls", "sqrt(sqrt(x))", "fxSqrt(fxSqrt(x))"},
    {"operators and brackets before a call", "(-pow(a,b))*atan(y,x)", "(-fxPow(a,b))*fxAtan(y,x)"},
    {"every built-in once", "smoothstep(a,b,x) normalize(v) sqrt(x) pow(x,y) atan(y,x) log2(x) log(x)",
     "fxSmoothstep(a,b,x) fxNormalize(v) fxSqrt(x) fxPow(x,y) fxAtan(y,x) fxLog2(x) fxLog(x)"},
    {"wrapper names are not matched again", "fxPow(x,y) fxSqrt(x) fxLog(x)", "fxPow(x,y) fxSqrt(x) fxLog(x)"},
    {"case-sensitive", "Pow(x) SQRT(x)", "Pow(x) SQRT(x)"},
};

TEST(RewriteBuiltins, FollowsTheBoundaryRules) {
  for (const RewriteCase& c : kRewriteCases) {
    EXPECT_EQ(kiv::RewriteBuiltins(c.input), c.expected) << c.what;
  }
}

struct PrepareCase {
  const char* what;
  const char* input;
  const char* expected;
};

// Only the first exact "void main()" becomes "void fxMainKiv()", and "main ()" with a blank is not
// matched. Every "i_uv" becomes "fxUV" wherever it appears, including inside identifiers and
// comments. Adjacent copies are both replaced, so "i_uvi_uv" becomes "fxUVfxUV".
const PrepareCase kPrepareCases[] = {
    {"only the first main is renamed", "void main() {}\nvoid main() {}",
     "void fxMainKiv() {}\nvoid main() {}"},
    {"other spellings are not the entry point", "void main () {}", "void main () {}"},
    {"i_uv everywhere, also in identifiers and comments", "vec2 p = i_uv; float ai_uvb; // i_uv",
     "vec2 p = fxUV; float afxUVb; // fxUV"},
    {"adjacent occurrences", "i_uvi_uv", "fxUVfxUV"},
    {"no main, nothing renamed", "vec4 f() { return vec4(i_uv, 0, 1); }",
     "vec4 f() { return vec4(fxUV, 0, 1); }"},
};

TEST(PrepareEffectSource, RenamesMainOnceAndRoutesTheCoordinate) {
  for (const PrepareCase& c : kPrepareCases) {
    EXPECT_EQ(kiv::PrepareEffectSource(c.input), c.expected) << c.what;
  }
}

// True unless the text contains "bodyVel" or "inertia" anywhere, even in a comment or as part of a
// longer name. "Inertia" with a capital does not count.
TEST(UsesGenericInertia, OnlyWhenTheEffectMentionsNeitherName) {
  EXPECT_TRUE(kiv::UsesGenericInertia("void main() { fragColor = srcPM(i_uv); }"));
  EXPECT_FALSE(kiv::UsesGenericInertia("vec2 v = bodyVel(uv);"));
  EXPECT_FALSE(kiv::UsesGenericInertia("// own inertia handling"));
  EXPECT_FALSE(kiv::UsesGenericInertia("vec2 d = inertiaP(p);"));
  EXPECT_TRUE(kiv::UsesGenericInertia("float k = Inertia * 2.0;")) << "the match is case-sensitive";
  EXPECT_TRUE(kiv::UsesGenericInertia(kiv::kStarburstSource));
}

constexpr kiv::MainSwitches kEveryOn = kiv::kAllMainSwitches;

// The seven defines come in a fixed order, with 1 for a switch that is on and 0 for one that is
// off. The wrapper globals and uniforms follow them. rfind(prefix, 0) == 0 checks that the text
// starts with the prefix.
TEST(SwitchBlock, DefinesEverySwitchAndTheWrapperGlobals) {
  EXPECT_EQ(kiv::SwitchBlock(true, kEveryOn),
            "#define FX_GENERIC_INERTIA 1\n"
            "#define FX_MAKE_3D 1\n"
            "#define FX_INERTIA_FILTER 1\n"
            "#define FX_VOLUME_3D 1\n"
            "#define FX_INERTIA 1\n"
            "#define FX_RELIEF_TUBE 1\n"
            "#define FX_FIELD_SLOPES 1\n"
            "vec2 fxUV;\n"
            "vec2 fxUV0;\n"
            "uniform sampler2D inertiaField;\n"
            "uniform float fxInertiaPre;\n"
            "uniform sampler2D inertiaBound;\n"
            "uniform float fxInertiaQuiet;\n");
  EXPECT_EQ(kiv::SwitchBlock(false, {}).rfind(
                "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_INERTIA_FILTER 0\n"
                "#define FX_VOLUME_3D 0\n#define FX_INERTIA 0\n#define FX_RELIEF_TUBE 0\n"
                "#define FX_FIELD_SLOPES 0\n",
                0),
            0u);
  // With(kVolume, false) clears only that switch, so just its define turns to 0.
  EXPECT_NE(
      kiv::SwitchBlock(true, kEveryOn.With(kiv::MainSwitch::kVolume, false)).find("#define FX_VOLUME_3D 0\n"),
      std::string::npos);
}

// With true, the starburst source gets every switch; with false, the relief is dropped. Reading
// the Volume_3D uniform is not enough for the volume switch: the source must name the define
// exactly, and "FX_VOLUME_3DX" does not count. A source using bodyVel loses the inertia switch as
// well.
TEST(EffectSwitches, AnEffectHasTheSwitchesItsProgramReads) {
  using kiv::MainSwitch;
  const kiv::MainSwitches all = kiv::kAllMainSwitches;
  EXPECT_EQ(kiv::EffectSwitches(kiv::kStarburstSource, true).Bits(), all.Bits());
  EXPECT_EQ(kiv::EffectSwitches(kiv::kStarburstSource, false).Bits(), all.With(MainSwitch::kRelief, false).Bits());
  EXPECT_EQ(kiv::EffectSwitches("void main() { fragColor = vec4(Volume_3D); }", true).Bits(),
            all.With(MainSwitch::kVolume, false).Bits())
      << "the volume switch only for a source that reads its define";
  EXPECT_FALSE(
      kiv::EffectSwitches("#if FX_VOLUME_3DX\n#endif\nvoid main() {}", true).Has(MainSwitch::kVolume))
      << "a whole name";
  EXPECT_EQ(kiv::EffectSwitches("void main() { fragColor = vec4(bodyVel(i_uv), 0.0, 1.0); }", true).Bits(),
            all.With(MainSwitch::kVolume, false).With(MainSwitch::kInertia, false).Bits())
      << "the inertia only for an effect without its own";
}

// A switch is idle while no switch that runs meets its need; a program is built with it held on,
// so that equal code has equal text.
TEST(MainSwitchRules, ASwitchIsIdleWhileNoRunningSwitchMeetsItsNeed) {
  using kiv::MainSwitch;
  using kiv::MainSwitches;
  // Each row lists the switches turned off and the ones expected idle. From the rows, the tube is
  // idle without the relief, the slopes are idle only when both relief and volume are off, and the
  // inertia filter is idle without inertia. A switch can be both off and idle: in "no relief, no
  // tube", the tube is idle and Settle turns it back on.
  const struct {
    const char* what;
    MainSwitches off, idle;
  } cases[] = {
      {"everything on", {}, {}},
      {"no tube with the relief", {MainSwitch::kTube}, {}},
      {"no relief", {MainSwitch::kRelief}, {MainSwitch::kTube}},
      {"no relief, no tube", {MainSwitch::kRelief, MainSwitch::kTube}, {MainSwitch::kTube}},
      {"flat with the volume alone", {MainSwitch::kRelief, MainSwitch::kSlopes}, {MainSwitch::kTube}},
      {"flat with the relief alone", {MainSwitch::kVolume, MainSwitch::kSlopes}, {}},
      {"neither look", {MainSwitch::kRelief, MainSwitch::kVolume}, {MainSwitch::kTube, MainSwitch::kSlopes}},
      {"no filter with the inertia", {MainSwitch::kInertiaFilter}, {}},
      {"no inertia", {MainSwitch::kInertia}, {MainSwitch::kInertiaFilter}},
      {"no inertia, no filter",
       {MainSwitch::kInertia, MainSwitch::kInertiaFilter},
       {MainSwitch::kInertiaFilter}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MainSwitches on = kiv::kAllMainSwitches.Without(c.off);
    EXPECT_EQ(kiv::Idle(on).Bits(), c.idle.Bits());
    EXPECT_EQ(kiv::Settle(on).Bits(), (on | c.idle).Bits());
  }
}

// The pieces are concatenated directly, so each must begin with '\n' to keep the previous piece's
// last line separate. The ASSERT stops an empty piece before its first character is read.
TEST(PiecesStartWithALineBreak, SoTheyCanBeJoinedWithoutSeparators) {
  for (const char* piece :
       {kiv::kCommonLibrary, kiv::kFxWrapperLibrary, kiv::kWrapperMain, kiv::kStarburstSource}) {
    ASSERT_NE(piece[0], '\0');
    EXPECT_EQ(piece[0], '\n') << std::string(piece).substr(0, 40);
  }
}

// The search resumes one character after each match, so overlapping matches count: "aaa" holds
// "aa" twice.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// The order is the switch block, then the wrapper library byte for byte, then the common library
// between its "KivFX common" and "end common" markers, then the effect from "QORV helpers" with
// its renamed main, and last the wrapper main. Only one "void main()" remains.
TEST(AssembleMainFragment, PutsThePiecesInOrder) {
  const std::string text = kiv::AssembleMainFragment(kiv::kStarburstSource, kEveryOn);
  const std::string wrappers = kiv::kFxWrapperLibrary;

  EXPECT_EQ(text.rfind("#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n", 0), 0u);
  const size_t afterSwitch = kiv::SwitchBlock(true, kEveryOn).size();
  EXPECT_EQ(text.compare(afterSwitch, wrappers.size(), wrappers), 0)
      << "fx wrappers follow the switch block verbatim";

  const size_t common = text.find("KivFX common");
  const size_t endCommon = text.find("end common");
  const size_t helpers = text.find("QORV helpers");
  const size_t effectMain = text.find("void fxMainKiv()");
  const size_t wrapperMain = text.find("\nvoid main()");
  ASSERT_NE(common, std::string::npos);
  EXPECT_LE(afterSwitch + wrappers.size(), common);
  EXPECT_LT(common, endCommon);
  EXPECT_LT(endCommon, helpers);
  EXPECT_LT(helpers, effectMain);
  EXPECT_LT(effectMain, wrapperMain);
  EXPECT_EQ(Count(text, "void main()"), 1u);
}

// Nothing before the wrapper main still says i_uv. The effect's region holds at least as many fxUV
// as the source had i_uv, and it can hold more when other text already uses fxUV. The wrapper
// main's own i_uv are left untouched.
TEST(AssembleMainFragment, ReplacesOnlyTheEffectsCoordinate) {
  const std::string text = kiv::AssembleMainFragment(kiv::kStarburstSource, kEveryOn);
  const size_t effectStart = text.find("QORV helpers");
  const size_t wrapperMain = text.find("\nvoid main()");
  ASSERT_GT(Count(kiv::kStarburstSource, "i_uv"), 0u);
  EXPECT_EQ(Count(text.substr(0, wrapperMain), "i_uv"), 0u) << "the effect's i_uv all become fxUV";
  EXPECT_GE(Count(text.substr(effectStart, wrapperMain - effectStart), "fxUV"),
            Count(kiv::kStarburstSource, "i_uv"));
  EXPECT_EQ(Count(text.substr(wrapperMain), "i_uv"), Count(kiv::kWrapperMain, "i_uv"))
      << "the wrapper main keeps its own";
}

TEST(AssembleMainFragment, RewritesTheBodyButNotTheWrappers) {
  const std::string text = kiv::AssembleMainFragment(kiv::kStarburstSource, kEveryOn);
  // The body starts right after the switch block and the wrapper library. Everything from there on
  // must already be in rewritten form, so rewriting it again changes nothing, while the wrappers
  // keep their plain pow call.
  const size_t body = kiv::SwitchBlock(true, kEveryOn).size() + std::string(kiv::kFxWrapperLibrary).size();
  const std::string wrappers = text.substr(0, body);
  const std::string rewritten = text.substr(body);
  EXPECT_NE(wrappers.find("return pow(max(x, 1e-30), y);"), std::string::npos)
      << "wrappers call the real built-ins";
  EXPECT_EQ(rewritten, kiv::RewriteBuiltins(rewritten)) << "the body is fully rewritten";
  EXPECT_NE(rewritten.find("fxAtan(d.y, d.x)"), std::string::npos);
  EXPECT_NE(rewritten.find("fxSqrt(float(k) / 8.0)"), std::string::npos)
      << "the wrapper main is rewritten too";
}

}  // namespace
