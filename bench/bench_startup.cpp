// What a performer waits for when a clip is added and when a look is switched on: every case
// runs in a child process of its own, so that every program is really compiled there, with
// Mesa's shader cache off (cold: the first show after a driver or plugin update) and with a
// cache a run before has filled (warm).
//   start:  instantiation, then the first frame, and their sum as a multiple of a copy pass;
//   switch: 300 frames of real footage, a look or material switched on or back every 30 frames:
//           each switch's extra time over the frames after it, and worst frame / median frame.
// Usage: bench_startup LIBRARY [LIBRARY ...] [--size WxH] [--clip PATH] [--cases start,switch]
//                      [--caches cold,warm]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Footage.h"
#include "bench/LibraryInstance.h"

// Measures what it costs to add a plugin instance and to switch looks on. It does this by running
// its own executable again as a child for each case, so every child compiles its programs fresh.
// The parent reads the options and makes a temporary cache folder for each cache kind. It then
// spawns children with Mesa's cache variables set, running each warm case twice so the first run
// fills the folder, and parses the "key value" lines they print. A child is recognised by the
// arguments "--child KIND LIBRARY". It opens the library, runs one case, prints its lines and
// exits with no teardown. The environ declaration lets RunChild copy the parent's environment into
// each child.
extern char** environ;

namespace {

const char* const kProgram = "bench_startup";
constexpr int kSwitchEvery = 30;

// The switching run: at frame 30 * (i + 1), sets[i] are applied.
struct Switch {
  const char* what;
  std::vector<std::string> sets;
};
// Each entry's sets are "NAME=VALUE" strings handed to ResolveSet. The what string is only the
// label in the report, so the label and the sets have to be kept in agreement by hand.
const Switch kSwitches[] = {
    {"Studio_3D 0 -> 1", {"Studio_3D=1"}},
    {"Studio_3D 1 -> 0", {"Studio_3D=0"}},
    {"Volume_3D 0 -> 1", {"Volume_3D=1"}},
    {"Volume_3D 1 -> 0", {"Volume_3D=0"}},
    {"Inertia 1 -> 0", {"Inertia=0"}},
    {"Inertia 0 -> 1", {"Inertia=1"}},
    {"Material None -> Sparks", {"Material=Sparks"}},
    {"Material Sparks -> None", {"Material=None"}},
    {"Studio_3D and Volume_3D 0 -> 1", {"Studio_3D=1", "Volume_3D=1"}},
};
// With nine switches this is 30 * 10 = 300 frames: a first stretch of 30 before any switch, then
// 30 after each switch.
constexpr int kSwitchFrames = kSwitchEvery * (int(std::size(kSwitches)) + 1);

struct Options {
  std::vector<std::string> libraries;
  int width = 1920, height = 1080;
  std::string clip = kivbench::kDemoClip;
  std::vector<std::string> cases = {"start", "switch"};
  std::vector<std::string> caches = {"cold", "warm"};
};

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> words;
  size_t from = 0;
  // Empty pieces are dropped. "a,,b" gives {"a","b"}, "start," gives {"start"}, and an empty text
  // gives no words at all, in which case no case or cache is run.
  while (from <= text.size()) {
    const size_t comma = std::min(text.find(',', from), text.size());
    if (comma > from) words.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return words;
}

kivtest::PlugMainLibrary& OpenLibrary(const std::string& path) {
  // The pointer is set by new and never deleted, so the library stays loaded until the child
  // exits. Each child calls this once.
  static kivtest::PlugMainLibrary* lib = nullptr;
  lib = new kivtest::PlugMainLibrary(path);  // lives as long as the child
  if (!lib->Ok()) kivbench::Fail(kProgram, path + ": not a plugin library with plugMain");
  if (lib->CallU(ffcode::InitialiseV2) != FF_SUCCESS) kivbench::Fail(kProgram, path + ": refused to initialise");
  return *lib;
}

std::vector<std::vector<uint8_t>> Footage(const Options& o, int count) {
  std::vector<std::vector<uint8_t>> frames = kivbench::DecodeFootage(o.clip, o.width, o.height, count);
  if (frames.empty()) kivbench::Fail(kProgram, o.clip + ": no frame could be decoded");
  return frames;
}

double CopyMs(const Options& o, const std::vector<uint8_t>& picture) {
  kivbench::CopyPass copy(o.width, o.height, picture);
  if (!copy.Ok()) kivbench::Fail(kProgram, "copy pass set-up failed");
  // One untimed run first, so the first run's set-up stays out of the median of the nine timed
  // ones.
  copy.Run();
  return kivbench::MedianMs(9, [&] { copy.Run(); });
}

// Child: one line "instantiate MS first MS copy MS".
void RunStartCase(const Options& o) {
  const std::vector<std::vector<uint8_t>> pictures = Footage(o, 2);
  kivtest::PlugMainLibrary& lib = OpenLibrary(o.libraries[0]);
  const double copy = CopyMs(o, pictures[0]);
  kivbench::LibraryInstance* instance = nullptr;
  // The instantiation time covers the whole LibraryInstance construction. The first frame is timed
  // on its own afterwards.
  const double instantiate = kivbench::TimeMs(
      [&] { instance = new kivbench::LibraryInstance(kProgram, lib, o.width, o.height, pictures); });
  const double first = kivbench::TimeMs([&] { instance->Frame(); });
  // The instance is deleted outside any timing, so teardown is never measured.
  delete instance;
  std::printf("instantiate %.3f first %.3f copy %.3f\n", instantiate, first, copy);
}

// Child: one line per frame "frame MS", after one line "copy MS".
void RunSwitchCase(const Options& o) {
  const std::vector<std::vector<uint8_t>> pictures = Footage(o, 60);
  kivtest::PlugMainLibrary& lib = OpenLibrary(o.libraries[0]);
  std::printf("copy %.3f\n", CopyMs(o, pictures[0]));
  kivbench::LibraryInstance instance(kProgram, lib, o.width, o.height, pictures);
  // This frame is not timed, so the timed frames begin at index 0 with the instance already
  // started.
  instance.Frame();  // the first frame is the start case's
  for (int frame = 0; frame < kSwitchFrames; ++frame) {
    // Frame 30 applies kSwitches[0], frame 60 applies kSwitches[1], and so on up to frame 270,
    // which applies kSwitches[8]. The sets are applied before that frame is timed, so the frame's
    // timing carries any cost the switch causes inside Frame.
    if (frame > 0 && frame % kSwitchEvery == 0)
      for (const std::string& set : kSwitches[frame / kSwitchEvery - 1].sets)
        instance.Set(kivbench::ResolveSet(kProgram, lib, set));
    std::printf("frame %.3f\n", kivbench::TimeMs([&] { instance.Frame(); }));
  }
}

// Runs this program as a child for one case of one library; returns what it printed.
std::string RunChild(const Options& o, const std::string& library, const std::string& kind,
                     const std::vector<std::string>& env) {
  char self[4096];
  // readlink does not write a terminating null, so one byte is kept free for it.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) kivbench::Fail(kProgram, "cannot find its own executable");
  self[n] = '\0';
  const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
  std::vector<std::string> args = {self, "--child", kind, library, "--size", size, "--clip", o.clip};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Any inherited MESA_SHADER_CACHE variable is dropped, so only the variables for the cache
    // kind, appended next, decide the child's caching.
    if (entry.rfind("MESA_SHADER_CACHE", 0) != 0) envStrings.push_back(entry);
  }
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) kivbench::Fail(kProgram, "pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and the child closes the read end it
  // inherits.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its own write end. Without this, read would never return 0 when the child
  // exits, and the loop below would block.
  close(out[1]);
  if (spawned != 0) kivbench::Fail(kProgram, std::string("cannot start a child: ") + std::strerror(spawned));
  std::string text;
  char buffer[4096];
  // The loop ends when read returns 0. A negative result is read again without appending anything.
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) text.append(buffer, size_t(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that was killed by a signal or exited nonzero is reported as a failed case for that
  // library.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    kivbench::Fail(kProgram, library + ": the " + kind + " case failed");
  return text;
}

// Collects every line that begins with "key ". For example, "frame 12.5" yields 12.5, while the
// "copy" line does not match "frame ".
std::vector<double> Values(const std::string& text, const char* key) {
  std::vector<double> values;
  const std::string prefix = std::string(key) + " ";
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = std::min(text.find('\n', from), text.size());
    const std::string line = text.substr(from, end - from);
    if (line.rfind(prefix, 0) == 0) values.push_back(std::atof(line.c_str() + prefix.size()));
    from = end + 1;
  }
  return values;
}

// Takes the first match anywhere in the text, not only at a line start. In "instantiate 1.2 first
// 3.4 copy 0.5", the key "first" yields 3.4.
double ValueAfter(const std::string& text, const char* key) {
  const size_t at = text.find(std::string(key) + " ");
  if (at == std::string::npos) kivbench::Fail(kProgram, std::string("a child did not report ") + key);
  return std::atof(text.c_str() + at + std::strlen(key) + 1);
}

// The environment of a child for a cache kind; `folder` holds the warm cache.
std::vector<std::string> CacheEnvironment(const std::string& cache, const std::string& folder) {
  // Any cache that is not "cold" is treated as warm. ParseOptions only lets these two through.
  if (cache == "cold") return {"MESA_SHADER_CACHE_DISABLE=true"};
  return {"MESA_SHADER_CACHE_DISABLE=false", "MESA_SHADER_CACHE_DIR=" + folder};
}

void ReportStart(const std::string& cache, const std::string& text) {
  const double instantiate = ValueAfter(text, "instantiate"), first = ValueAfter(text, "first"),
               copy = ValueAfter(text, "copy");
  std::printf("  %s start: instantiate %.0f ms, first frame %.0f ms, sum %.0f ms = %.0f copies\n", cache.c_str(),
              instantiate, first, instantiate + first, (instantiate + first) / copy);
}

void ReportSwitching(const std::string& cache, const std::string& text) {
  const std::vector<double> ms = Values(text, "frame");
  const double copy = ValueAfter(text, "copy");
  if (int(ms.size()) != kSwitchFrames) kivbench::Fail(kProgram, "the switching run reported too few frames");
  std::printf("  %s switching run, %d frames:\n", cache.c_str(), kSwitchFrames);
  for (size_t i = 0; i < std::size(kSwitches); ++i) {
    // For switch i the count is at = 30 * (i + 1). For the last switch, at = 270, and its steady
    // range ends at 300, exactly the number of frames.
    const int at = kSwitchEvery * int(i + 1);
    // The worst of the switch's first frames over the steady frames of its stretch.
    const double worst = *std::max_element(ms.begin() + at, ms.begin() + at + 3);
    // The median of frames at+10 to at+29, twenty frames, serves as the steady cost after the
    // switch.
    const double steady = kivbench::Median(std::vector<double>(ms.begin() + at + 10, ms.begin() + at + kSwitchEvery));
    std::printf("    frame %3d  %-32s extra %+7.0f ms (%5.1f copies), steady %6.1f ms\n", at, kSwitches[i].what,
                worst - steady, (worst - steady) / copy, steady);
  }
  const auto worst = std::max_element(ms.begin(), ms.end());
  const double median = kivbench::Median(ms);
  std::printf("  %s: worst frame %.0f ms (frame %d), median frame %.1f ms (%.1f copies)\n", cache.c_str(), *worst,
              int(worst - ms.begin()), median, median / copy);
  std::printf("  %s: worst frame / median frame = %.2f\n", cache.c_str(), *worst / median);
}

Options ParseOptions(int argc, char** argv, bool child) {
  Options o;
  // A child's argv is: the executable, then --child, then the kind, then the library. Options
  // therefore start at index 4.
  for (int i = child ? 4 : 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last, with no value after it, falls through to the "--" branch and is
    // reported as unknown.
    const bool hasValue = i + 1 < argc;
    if (arg == "--size" && hasValue) {
      if (std::sscanf(argv[++i], "%dx%d", &o.width, &o.height) != 2 || o.width < 1 || o.height < 1)
        kivbench::UsageError(kProgram, std::string("not a size: ") + argv[i]);
    } else if (arg == "--clip" && hasValue) {
      o.clip = argv[++i];
    } else if (arg == "--cases" && hasValue) {
      o.cases = SplitCommas(argv[++i]);
    } else if (arg == "--caches" && hasValue) {
      o.caches = SplitCommas(argv[++i]);
    } else if (arg.rfind("--", 0) == 0) {
      kivbench::UsageError(kProgram, "unknown option " + arg);
    } else {
      o.libraries.push_back(arg);
    }
  }
  // The library is put first, so the cases can always use libraries[0].
  if (child) o.libraries.insert(o.libraries.begin(), argv[3]);
  for (const std::string& c : o.cases)
    if (c != "start" && c != "switch") kivbench::UsageError(kProgram, "--cases takes start and switch");
  for (const std::string& c : o.caches)
    if (c != "cold" && c != "warm") kivbench::UsageError(kProgram, "--caches takes cold and warm");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // argc >= 4 guarantees that argv[3], the library, exists before ParseOptions reads it.
  if (argc >= 4 && std::string(argv[1]) == "--child") {
    const Options o = ParseOptions(argc, argv, true);
    setenv("FX_DEMO_CLOCK", "1", 1);
    if (!kivtest::SharedContext().Ok()) kivbench::Fail(kProgram, "no OpenGL 4.1 context");
    if (std::string(argv[2]) == "start")
      RunStartCase(o);
    else
      RunSwitchCase(o);
    std::fflush(stdout);
    // _Exit runs no destructors or atexit handlers and does no flushing, so stdout has to be
    // flushed just before it.
    std::_Exit(0);  // as a host that quits: no teardown to time or to wait for
  }
  const Options o = ParseOptions(argc, argv, false);
  if (o.libraries.empty()) {
    std::fprintf(stderr,
                 "usage: bench_startup LIBRARY [LIBRARY ...] [--size WxH] [--clip PATH] [--cases start,switch] "
                 "[--caches cold,warm]\n");
    return 2;
  }
  if (!kivtest::SharedContext().Ok()) kivbench::Fail(kProgram, "no OpenGL 4.1 context");
  std::printf("renderer: %s\nsize %dx%d, clip %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
              o.width, o.height, o.clip.c_str());
  // mkdtemp rewrites the XXXXXX in place. The template is restored after each cache so that the
  // next call has X's to replace again.
  char folderTemplate[] = "/tmp/bench_startup_cache_XXXXXX";
  for (const std::string& library : o.libraries) {
    std::printf("%s\n", library.c_str());
    for (const std::string& cache : o.caches) {
      // A folder is made for the cold cache as well. It is named in no variable, but it is still
      // removed afterwards.
      const char* folder = mkdtemp(folderTemplate);
      if (!folder) kivbench::Fail(kProgram, "cannot make a cache folder");
      const std::vector<std::string> env = CacheEnvironment(cache, folder);
      for (const std::string& kind : o.cases) {
        // The first warm child fills the folder's cache, and only the second child's output is
        // reported.
        if (cache == "warm") RunChild(o, library, kind, env);  // fills the cache
        const std::string text = RunChild(o, library, kind, env);
        if (kind == "start")
          ReportStart(cache, text);
        else
          ReportSwitching(cache, text);
        std::fflush(stdout);
      }
      // The error_code overload is used so that a failed removal does not throw.
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
      std::strcpy(folderTemplate, "/tmp/bench_startup_cache_XXXXXX");
    }
  }
  return 0;
}
