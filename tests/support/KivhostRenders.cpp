/*
 * Drives kivhost's render command for end-to-end tests: pictures are written as PNGs into a
 * scratch folder, kivhost renders from them with FX_DEMO_CLOCK set, and the numbered PNG frames it
 * writes are read back as images. FrameFile ties the written and the read names to one two-digit
 * pattern.
 */
#include "tests/support/KivhostRenders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

namespace kivtest {

KivhostRenders::KivhostRenders(const std::string& scratchPrefix, std::string kivhost, std::string plugin)
    : scratch_(scratchPrefix), kivhost_(std::move(kivhost)), plugin_(std::move(plugin)) {}

std::string KivhostRenders::WriteStill(const std::string& name, const Image& image) {
  const std::string path = scratch_.Path(name + ".png");
  // A failed write is recorded as a test failure, but the path is still returned and the test goes
  // on.
  EXPECT_TRUE(WritePng(path, image)) << path;
  return path;
}

std::string KivhostRenders::WriteSequence(const std::string& name, const std::vector<Image>& frames) {
  const std::string folder = scratch_.Folder(name);
  for (size_t i = 0; i < frames.size(); ++i)
    EXPECT_TRUE(WritePng(folder + FrameFile(int(i)), frames[i])) << folder + FrameFile(int(i));
  return folder + "/%02d.png";
}

std::vector<Image> KivhostRenders::Render(const std::string& input, int frames,
                                          const std::vector<std::string>& settings,
                                          const std::vector<std::string>& options,
                                          const std::vector<std::string>& environment) {
  // runs_ counts calls, so the first Render writes into out0 and the next into out1, and no run
  // reads frames another run left.
  const std::string folder = scratch_.Folder("out" + std::to_string(runs_++));
  std::vector<std::string> args = {"render", plugin_, "-i", input, "-o", folder + "/%02d.png", "--frames",
                                   std::to_string(frames), "-q"};
  args.insert(args.end(), options.begin(), options.end());
  for (const std::string& setting : settings) {
    args.push_back("--set");
    args.push_back(setting);
  }
  std::vector<std::string> env = {"FX_DEMO_CLOCK=1"};
  env.insert(env.end(), environment.begin(), environment.end());
  const RunResult run = RunProcess(kivhost_, args, env, scratch_);
  std::vector<Image> images;
  if (run.exitCode != 0) {
    ADD_FAILURE() << "kivhost exited " << run.exitCode << " for " << Describe(settings) << "\n" << run.err;
    return images;
  }
  for (int i = 0; i < frames; ++i) {
    Image image = ReadPng(folder + FrameFile(i));
    // Reading stops at the first frame kivhost did not write, so frames after a gap are never
    // read, even if they exist.
    if (image.empty()) break;
    images.push_back(std::move(image));
  }
  return images;
}

std::string KivhostRenders::FrameFile(int i) {
  char file[16];
  // i % 100 keeps the name to two digits: frame 7 gives "/07.png", and frame 107 gives "/07.png"
  // too.
  std::snprintf(file, sizeof file, "/%02d.png", i % 100);
  return file;
}

std::string KivhostRenders::Describe(const std::vector<std::string>& settings) {
  std::string text;
  // Joins with single spaces, so {"a=1", "b=2"} reads "a=1 b=2".
  for (const std::string& s : settings) text += (text.empty() ? "" : " ") + s;
  return text.empty() ? "defaults" : text;
}

}  // namespace kivtest
