// Fuzzes the text assembly of the main fragment program with arbitrary effect sources. Each
// property is checked against a reference written independently of the code under test:
// - RewriteBuiltins turns exactly the built-in calls into wrapper calls and copies every other
//   character unchanged (a walk over input and output side by side), leaves no built-in call
//   unguarded, and rewriting its output again changes nothing;
// - PrepareEffectSource renames exactly the first "void main()", then routes every "i_uv" to
//   "fxUV" and copies every other character; preparing a prepared source changes nothing unless
//   it had a second main;
// - AssembleMainFragment puts the switch block and the wrappers in front verbatim, and no
//   built-in call is left unguarded behind them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shaders/FxWrappers.h"
#include "shaders/ShaderAssembly.h"

namespace {

struct Rule {
  std::string builtin, wrapper;
};
const Rule kRules[] = {{"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"},
                       {"pow", "fxPow"},               {"atan", "fxAtan"},           {"log2", "fxLog2"},
                       {"log", "fxLog"}};

[[noreturn]] void Fail(const char* property, const std::string& input, const std::string& output) {
  std::fprintf(stderr, "%s\n--- input (%zu bytes) ---\n%s\n--- output ---\n%s\n", property, input.size(),
               input.c_str(), output.c_str());
  std::abort();
}

bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// The rule whose built-in is called at `pos`: the whole name, then blanks or tabs, then '('.
const Rule* CallAt(const std::string& text, size_t pos) {
  if (pos > 0 && NameChar(text[pos - 1])) return nullptr;
  for (const Rule& rule : kRules) {
    if (text.compare(pos, rule.builtin.size(), rule.builtin) != 0) continue;
    size_t end = pos + rule.builtin.size();
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    if (end < text.size() && text[end] == '(') return &rule;
  }
  return nullptr;
}

bool HasUnguardedCall(const std::string& text) {
  for (const Rule& rule : kRules)
    for (size_t pos = text.find(rule.builtin); pos != std::string::npos; pos = text.find(rule.builtin, pos + 1))
      if (CallAt(text, pos)) return true;
  return false;
}

void CheckRewrite(const std::string& input) {
  const std::string output = kiv::RewriteBuiltins(input);
  size_t i = 0, o = 0;
  while (i < input.size()) {
    if (const Rule* rule = CallAt(input, i)) {
      if (output.compare(o, rule->wrapper.size(), rule->wrapper) != 0) Fail("a built-in call not rewritten", input, output);
      i += rule->builtin.size();
      o += rule->wrapper.size();
    } else {
      if (o >= output.size() || output[o] != input[i]) Fail("text outside calls changed", input, output);
      ++i;
      ++o;
    }
  }
  if (o != output.size()) Fail("text added at the end", input, output);
  if (HasUnguardedCall(output)) Fail("a built-in call left unguarded", input, output);
  if (kiv::RewriteBuiltins(output) != output) Fail("rewriting twice changes the text", input, output);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

void CheckPrepare(const std::string& input) {
  static const std::string kMain = "void main()", kRenamed = "void fxMainKiv()";
  const std::string output = kiv::PrepareEffectSource(input);
  // The rename comes first, so an "i_uv" it completes or splits counts as it stands after it
  // (and an "i_uv" that ends in a later main's "v" takes that main apart).
  std::string renamed = input;
  if (const size_t main = input.find(kMain); main != std::string::npos) renamed.replace(main, kMain.size(), kRenamed);
  size_t i = 0, o = 0;
  while (i < renamed.size()) {
    if (renamed.compare(i, 4, "i_uv") == 0) {
      if (output.compare(o, 4, "fxUV") != 0) Fail("i_uv not routed to fxUV", input, output);
      i += 4;
      o += 4;
    } else {
      if (o >= output.size() || output[o] != renamed[i]) Fail("text outside the names changed", input, output);
      ++i;
      ++o;
    }
  }
  if (o != output.size()) Fail("text added at the end", input, output);
  if (output.find("i_uv") != std::string::npos) Fail("i_uv left", input, output);
  if (Count(input, kMain) <= 1 && kiv::PrepareEffectSource(output) != output)
    Fail("preparing twice changes the text", input, output);
}

void CheckAssembly(const std::string& input, bool make3D) {
  const kiv::MainSwitches on = kiv::kAllMainSwitches.With(kiv::MainSwitch::kRelief, make3D);
  const std::string output = kiv::AssembleMainFragment(input, on);
  const std::string front = kiv::SwitchBlock(kiv::UsesGenericInertia(input), on) + kiv::kFxWrapperLibrary;
  if (output.compare(0, front.size(), front) != 0) Fail("switch block and wrappers not in front verbatim", input, output);
  if (HasUnguardedCall(output.substr(front.size()))) Fail("a built-in call left unguarded in the body", input, output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the 3D switch; the rest is the effect source.
  const std::string source(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckRewrite(source);
  CheckPrepare(source);
  CheckAssembly(source, (data[0] & 1) != 0);
  return 0;
}
