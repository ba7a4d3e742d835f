// Two builds of the plugin library loaded in one process, driven through plugMain as a host
// drives them, on the same pictures and host times: the ratio of their frame times (B / A) at
// 1280x720, 1920x1080 and 3840x2160, each also as a multiple of a copy pass of that size.
// Medians of interleaved rounds: each round times A, B and the copy once, in turn. Both run the
// defaults with the same parameter sets, each `--set Name=value`: a parameter's exact name and
// a number in its range or one of its option labels.
// Usage: bench_ab LIBRARY_A LIBRARY_B [rounds, at least 7] [WIDTHxHEIGHT ...; default the three]
//        [--set Name=value ...]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "tests/support/HostFrame.h"
#include "tests/support/PlugMainLibrary.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_ab: %s\n", what.c_str());
  std::exit(1);
}

[[noreturn]] void UsageError(const std::string& what) {
  std::fprintf(stderr, "bench_ab: %s\n", what.c_str());
  std::exit(2);
}

// A parameter set resolved against one library: the index to send the value to.
struct ParameterSet {
  uint32_t index;
  float value;
};

// `text` as a value of parameter `index`: one of its option labels, or a finite number in its
// range (0..1 when the library reports none). Empty when it is neither.
std::optional<float> ParameterValue(const kivtest::PlugMainLibrary& lib, uint32_t index, const std::string& text) {
  const uint32_t labels = lib.CallU(ffcode::GetNumParameterElements, index);
  for (uint32_t e = 0; labels != FF_FAIL && e < labels; ++e) {
    GetListElementStruct element{index, e};
    FFMixed query;
    query.PointerValue = &element;
    const auto* label = static_cast<const char*>(lib.Call(ffcode::GetParameterElementName, query).PointerValue);
    if (label && text == label) return BitsToFloat(lib.CallP(ffcode::GetParameterElementValue, &element));
  }
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  RangeStruct range{index, 0.f, 1.f};
  if (lib.CallP(ffcode::GetRange, &range) != FF_SUCCESS) range = {index, 0.f, 1.f};
  if (value < std::fmin(range.min, range.max) || value > std::fmax(range.min, range.max)) return std::nullopt;
  return value;
}

// Every "Name=value" resolved against `lib`; the first bad one ends the program (exit 2).
std::vector<ParameterSet> ResolveSets(const kivtest::PlugMainLibrary& lib, const std::vector<std::string>& sets) {
  std::vector<ParameterSet> resolved;
  const uint32_t count = lib.CallU(ffcode::GetNumParameters);
  for (const std::string& set : sets) {
    const size_t eq = set.find('=');
    if (eq == std::string::npos || eq == 0) UsageError("--set expects Name=value, got \"" + set + "\"");
    const std::string name = set.substr(0, eq), text = set.substr(eq + 1);
    uint32_t index = 0;
    while (index < count && name != static_cast<const char*>(lib.CallPtr(ffcode::GetParameterName, index))) ++index;
    if (index == count) UsageError("--set " + set + ": no parameter is named " + name);
    const std::optional<float> value = ParameterValue(lib, index, text);
    if (!value) UsageError("--set " + set + ": " + name + " takes a number in its range or one of its labels");
    resolved.push_back({index, *value});
  }
  return resolved;
}

// The arguments without the "--set Name=value" pairs, which go to `sets`.
std::vector<char*> TakeSets(int argc, char** argv, std::vector<std::string>& sets) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) != "--set") {
      rest.push_back(argv[i]);
    } else if (i + 1 < argc) {
      sets.emplace_back(argv[++i]);
    } else {
      UsageError("--set expects Name=value");
    }
  }
  return rest;
}

// One instance of a library at one size, with defaults and the parameter sets, fed the two alternating pictures.
class LibraryInstance {
 public:
  LibraryInstance(const kivtest::PlugMainLibrary& lib, int w, int h, const std::vector<uint8_t> (&pictures)[2],
                  const std::vector<ParameterSet>& sets)
      : lib_(lib), pictures_(pictures), host_(w, h, pictures[0], w, h) {
    instance_ = lib.Instantiate(uint32_t(w), uint32_t(h));
    if (!instance_) Fail("instantiation failed");
    for (const ParameterSet& set : sets)
      if (lib.SetParam(instance_, set.index, set.value) != FF_SUCCESS) Fail("a parameter set failed");
  }
  ~LibraryInstance() { lib_.Deinstantiate(instance_); }
  LibraryInstance(const LibraryInstance&) = delete;
  LibraryInstance& operator=(const LibraryInstance&) = delete;

  void Frame() {
    host_.SetInput(pictures_[++frame_ % 2]);
    const double time = frame_ / 30.0;
    lib_.CallP(ffcode::SetTime, &time, instance_);
    host_.Begin();
    const uint32_t result = lib_.CallP(ffcode::ProcessOpenGL, host_.Record(), instance_);
    host_.End();
    if (result != FF_SUCCESS) Fail("a frame failed");
  }

 private:
  const kivtest::PlugMainLibrary& lib_;
  const std::vector<uint8_t> (&pictures_)[2];
  kivtest::HostFrame host_;
  void* instance_ = nullptr;
  int frame_ = 0;
};

}  // namespace

int main(int rawArgc, char** rawArgv) {
  std::vector<std::string> setTexts;
  std::vector<char*> args = TakeSets(rawArgc, rawArgv, setTexts);
  const int argc = int(args.size());
  char** argv = args.data();
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_ab LIBRARY_A LIBRARY_B [rounds] [WIDTHxHEIGHT ...] [--set Name=value ...]\n");
    return 2;
  }
  const int rounds = std::max(7, argc > 3 ? std::atoi(argv[3]) : 7);
  setenv("FX_DEMO_CLOCK", "1", 1);  // both builds follow the host time set here
  if (!kivtest::SharedContext().Ok()) Fail("no OpenGL 4.1 context");
  const kivtest::PlugMainLibrary a(argv[1]), b(argv[2]);
  if (!a.Ok() || !b.Ok()) Fail("a library could not be loaded or has no plugMain");
  for (const kivtest::PlugMainLibrary* lib : {&a, &b})
    if (lib->CallU(ffcode::InitialiseV2) != FF_SUCCESS) Fail("a library refused to initialise");
  const std::vector<ParameterSet> setsA = ResolveSets(a, setTexts), setsB = ResolveSets(b, setTexts);
  std::printf("renderer: %s\nA: %s\nB: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)), argv[1],
              argv[2]);

  for (auto [w, h] : kivbench::SizesFromArguments(argc, argv, 4)) {
    const std::vector<uint8_t> pictures[2] = {kivbench::MovingPicture(w, h, 0), kivbench::MovingPicture(w, h, 3)};
    kivbench::CopyPass copy(w, h, pictures[0]);
    if (!copy.Ok()) Fail("copy pass set-up failed");
    LibraryInstance first(a, w, h, pictures, setsA), second(b, w, h, pictures, setsB);
    for (int i = 0; i < 4; ++i) {  // targets made, readback cadence running
      first.Frame();
      second.Frame();
    }
    const std::vector<double> ms = kivbench::InterleavedMedians(
        rounds, {[&] { return kivbench::TimeMs([&] { first.Frame(); }); },
                 [&] { return kivbench::TimeMs([&] { second.Frame(); }); },
                 [&] { return kivbench::TimeMs([&] { copy.Run(); }); }});
    std::printf("%4dx%-4d  B / A = %.3f   A %6.1f copies   B %6.1f copies   (A %.1f ms, B %.1f ms, copy %.2f ms)\n",
                w, h, ms[1] / ms[0], ms[0] / ms[2], ms[1] / ms[2], ms[0], ms[1], ms[2]);
  }
  std::string settings = setTexts.empty() ? "defaults" : "defaults with";
  for (const std::string& set : setTexts) settings += " " + set;
  std::printf("(medians of %d interleaved rounds, %s, wall clock between glFinish calls)\n", rounds,
              settings.c_str());
  for (const kivtest::PlugMainLibrary* lib : {&a, &b}) lib->CallU(ffcode::Deinitialise);
  return 0;
}
