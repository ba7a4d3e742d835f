#include "shaders/ShaderAssembly.h"

#include <utility>

#include "shaders/CommonLibrary.h"
#include "shaders/FxWrappers.h"
#include "shaders/WrapperMain.h"

namespace kiv {

namespace {

struct BuiltinRewrite {
  const char* builtin;
  const char* wrapper;
};

// Applied in this order. Every wrapper starts with "fx" and a capital, so no later rule can
// match inside an earlier rule's output (log never matches inside fxLog2).
constexpr BuiltinRewrite kBuiltinRewrites[] = {
    {"smoothstep", "fxSmoothstep"},
    {"normalize", "fxNormalize"},
    {"sqrt", "fxSqrt"},
    {"pow", "fxPow"},
    {"atan", "fxAtan"},
    {"log2", "fxLog2"},
    {"log", "fxLog"},
};

bool ContinuesName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

bool StartsName(const std::string& text, size_t pos) { return pos == 0 || !ContinuesName(text[pos - 1]); }

bool MentionsName(const std::string& text, const std::string& name) {
  for (size_t pos = text.find(name); pos != std::string::npos; pos = text.find(name, pos + 1))
    if (StartsName(text, pos) &&
        (pos + name.size() == text.size() || !ContinuesName(text[pos + name.size()])))
      return true;
  return false;
}

// Line breaks are deliberately not skipped.
bool OpensCall(const std::string& text, size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  return pos < text.size() && text[pos] == '(';
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + from.size())) {
    out.append(text, copied, pos - copied).append(to);
    copied = pos + from.size();
  }
  return out.append(text, copied, std::string::npos);
}

// One pass over the text; unchanged stretches are copied in one piece. Searching the original
// text is equivalent to searching the growing result: right after a replacement the preceding
// character is the last one of the name or of its wrapper, the same letter or digit either way.
std::string RewriteCalls(const std::string& text, const std::string& builtin, const std::string& wrapper) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  size_t copied = 0;
  size_t pos = text.find(builtin);
  while (pos != std::string::npos) {
    const size_t end = pos + builtin.size();
    if (StartsName(text, pos) && OpensCall(text, end)) {
      out.append(text, copied, pos - copied).append(wrapper);
      copied = end;
      pos = text.find(builtin, end);
    } else {
      pos = text.find(builtin, pos + 1);
    }
  }
  return out.append(text, copied, std::string::npos);
}

}  // namespace

std::string PrepareEffectSource(const std::string& effectSource) {
  static const std::string kEntry = "void main()";
  std::string renamed = effectSource;
  const size_t entry = renamed.find(kEntry);
  if (entry != std::string::npos) renamed.replace(entry, kEntry.size(), "void fxMainKiv()");
  return ReplaceAll(renamed, "i_uv", "fxUV");
}

bool UsesGenericInertia(const std::string& effectSource) {
  return effectSource.find("bodyVel") == std::string::npos &&
         effectSource.find("inertia") == std::string::npos;
}

std::string RewriteBuiltins(std::string text) {
  for (const BuiltinRewrite& rule : kBuiltinRewrites) text = RewriteCalls(text, rule.builtin, rule.wrapper);
  return text;
}

MainSwitches EffectSwitches(const std::string& effectSource, bool relief) {
  const std::string body = kCommonLibrary + PrepareEffectSource(effectSource) + kWrapperMain;
  MainSwitches has;
  for (const MainSwitchRow& s : kMainSwitchTable) has = has.With(s.id, MentionsName(body, s.define));
  return has.With(MainSwitch::kRelief, relief)
      .With(MainSwitch::kInertia, has.Has(MainSwitch::kInertia) && UsesGenericInertia(effectSource));
}

std::string SwitchBlock(bool genericInertia, MainSwitches on) {
  std::string block = "#define FX_GENERIC_INERTIA ";
  block += genericInertia ? "1\n" : "0\n";
  for (const MainSwitchRow& s : kMainSwitchTable) {
    block += "#define ";
    block += s.define;
    block += on.Has(s.id) ? " 1\n" : " 0\n";
  }
  block +=
      "vec2 fxUV;\n"
      "vec2 fxUV0;\n"
      "uniform sampler2D inertiaField;\n"
      "uniform float fxInertiaPre;\n"
      "uniform sampler2D inertiaBound;\n"
      "uniform float fxInertiaQuiet;\n";
  return block;
}

std::string AssembleMainFragment(const std::string& effectSource, MainSwitches on) {
  std::string body = kCommonLibrary;
  body += PrepareEffectSource(effectSource);
  body += kWrapperMain;
  return SwitchBlock(UsesGenericInertia(effectSource), on) + kFxWrapperLibrary + RewriteBuiltins(std::move(body));
}

}  // namespace kiv
