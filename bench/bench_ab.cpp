// Two builds of the plugin library loaded in one process, driven through plugMain as a host
// drives them, on the same pictures and host times: the ratio of their frame times (B / A) at
// 1280x720, 1920x1080 and 3840x2160, each also as a multiple of a copy pass of that size.
// Medians of interleaved rounds: each round times A, B and the copy once, in turn.
// Usage: bench_ab LIBRARY_A LIBRARY_B [rounds, at least 7] [WIDTHxHEIGHT ...; default the three]
#include <cstdio>
#include <cstdlib>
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

// One instance of a library at one size, with defaults, fed the two alternating pictures.
class LibraryInstance {
 public:
  LibraryInstance(const kivtest::PlugMainLibrary& lib, int w, int h, const std::vector<uint8_t> (&pictures)[2])
      : lib_(lib), pictures_(pictures), host_(w, h, pictures[0], w, h) {
    instance_ = lib.Instantiate(uint32_t(w), uint32_t(h));
    if (!instance_) Fail("instantiation failed");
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

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_ab LIBRARY_A LIBRARY_B [rounds]\n");
    return 2;
  }
  const int rounds = std::max(7, argc > 3 ? std::atoi(argv[3]) : 7);
  setenv("FX_DEMO_CLOCK", "1", 1);  // both builds follow the host time set here
  if (!kivtest::SharedContext().Ok()) Fail("no OpenGL 4.1 context");
  const kivtest::PlugMainLibrary a(argv[1]), b(argv[2]);
  if (!a.Ok() || !b.Ok()) Fail("a library could not be loaded or has no plugMain");
  for (const kivtest::PlugMainLibrary* lib : {&a, &b}) lib->CallU(ffcode::Initialise);
  std::printf("renderer: %s\nA: %s\nB: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)), argv[1],
              argv[2]);

  for (auto [w, h] : kivbench::SizesFromArguments(argc, argv, 4)) {
    const std::vector<uint8_t> pictures[2] = {kivbench::MovingPicture(w, h, 0), kivbench::MovingPicture(w, h, 3)};
    kivbench::CopyPass copy(w, h, pictures[0]);
    if (!copy.Ok()) Fail("copy pass set-up failed");
    LibraryInstance first(a, w, h, pictures), second(b, w, h, pictures);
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
  std::printf("(medians of %d interleaved rounds, defaults, wall clock between glFinish calls)\n", rounds);
  for (const kivtest::PlugMainLibrary* lib : {&a, &b}) lib->CallU(ffcode::Deinitialise);
  return 0;
}
