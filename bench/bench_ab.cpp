// Two builds of the plugin library loaded in one process, driven through plugMain as a host
// drives them, on the same pictures and host times: the ratio of their frame times (B / A) at
// 1280x720, 1920x1080 and 3840x2160, each also as a multiple of a copy pass of that size, for
// each scene: the demo clip, its keyed copy and the synthetic moving square (Scenes.h).
// Medians of interleaved rounds: each round times A, B and the copy once, in turn. Both run the
// defaults with the same parameter sets, each `--set Name=value`: a parameter's exact name and
// a number in its range or one of its option labels.
// Usage: bench_ab LIBRARY_A LIBRARY_B [rounds, at least 7] [WIDTHxHEIGHT ...; default the three]
//        [--set Name=value ...] [--scenes vtest,keyed,synthetic; default all] [--keyed CLIP_WITH_ALPHA;
//        default the demo clip keyed by scripts/key_clip.sh]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/LibraryInstance.h"
#include "bench/Scenes.h"

int main(int rawArgc, char** rawArgv) {
  std::vector<std::string> setTexts;
  kivbench::SceneOptions sceneOptions;
  std::vector<char*> setless = kivbench::TakeSets(rawArgc, rawArgv, setTexts);
  std::vector<char*> args = kivbench::TakeSceneOptions(int(setless.size()), setless.data(), sceneOptions);
  const int argc = int(args.size());
  char** argv = args.data();
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_ab LIBRARY_A LIBRARY_B [rounds] [WIDTHxHEIGHT ...] [--set Name=value ...] %s\n",
                 kivbench::kSceneUsage);
    return 2;
  }
  const int rounds = std::max(7, argc > 3 ? std::atoi(argv[3]) : 7);
  setenv("FX_DEMO_CLOCK", "1", 1);  // both builds follow the host time set here
  if (!kivtest::SharedContext().Ok()) kivbench::Fail("bench_ab", "no OpenGL 4.1 context");
  const kivtest::PlugMainLibrary a(argv[1]), b(argv[2]);
  if (!a.Ok() || !b.Ok()) kivbench::Fail("bench_ab", "a library could not be loaded or has no plugMain");
  for (const kivtest::PlugMainLibrary* lib : {&a, &b})
    if (lib->CallU(ffcode::InitialiseV2) != FF_SUCCESS) kivbench::Fail("bench_ab", "a library refused to initialise");
  const std::vector<kivbench::ParameterSet> setsA = kivbench::ResolveSets("bench_ab", a, setTexts),
                                             setsB = kivbench::ResolveSets("bench_ab", b, setTexts);
  kivbench::SceneLoader scenes("bench_ab", sceneOptions);
  std::printf("renderer: %s\nA: %s\nB: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)), argv[1],
              argv[2]);

  // The first pair lives to the end, holding every program it compiled, so later pairs take
  // them from it instead of compiling them again.
  struct Pair {
    kivbench::Scene scene;
    std::unique_ptr<kivbench::LibraryInstance> first, second;
  };
  std::unique_ptr<Pair> keeper;
  for (auto [w, h] : kivbench::SizesFromArguments(argc, argv, 4)) {
    for (kivbench::SceneKind kind : scenes.Kinds()) {
      auto pair = std::make_unique<Pair>();
      pair->scene = scenes.Load(kind, w, h);
      const auto& pictures = pair->scene.pictures;
      kivbench::CopyPass copy(w, h, pictures[0]);
      if (!copy.Ok()) kivbench::Fail("bench_ab", "copy pass set-up failed");
      pair->first = std::make_unique<kivbench::LibraryInstance>("bench_ab", a, w, h, pictures, setsA);
      pair->second = std::make_unique<kivbench::LibraryInstance>("bench_ab", b, w, h, pictures, setsB);
      kivbench::LibraryInstance &first = *pair->first, &second = *pair->second;
      // Targets made, readback cadence running, and every program compiled and these settings'
      // drawn once: the effect prepares them one a frame in the background (all in one frame
      // where the keeper holds them already).
      for (int i = 0; i < (keeper ? 8 : 60); ++i) {
        first.Frame();
        second.Frame();
      }
      const std::vector<double> ms = kivbench::InterleavedMedians(
          rounds, {[&] { return kivbench::TimeMs([&] { first.Frame(); }); },
                   [&] { return kivbench::TimeMs([&] { second.Frame(); }); },
                   [&] { return kivbench::TimeMs([&] { copy.Run(); }); }});
      std::printf(
          "%4dx%-4d  %-23s  B / A = %.3f   A %6.1f copies   B %6.1f copies   (A %.1f ms, B %.1f ms, copy %.2f ms)\n",
          w, h, pair->scene.name.c_str(), ms[1] / ms[0], ms[0] / ms[2], ms[1] / ms[2], ms[0], ms[1], ms[2]);
      std::fflush(stdout);
      if (!keeper) keeper = std::move(pair);
    }
  }
  keeper.reset();
  std::string settings = setTexts.empty() ? "defaults" : "defaults with";
  for (const std::string& set : setTexts) settings += " " + set;
  std::printf("(medians of %d interleaved rounds, %s, wall clock between glFinish calls)\n", rounds,
              settings.c_str());
  for (const kivtest::PlugMainLibrary* lib : {&a, &b}) lib->CallU(ffcode::Deinitialise);
  return 0;
}
