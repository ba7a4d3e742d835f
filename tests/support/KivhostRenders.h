#pragma once
// Renders through kivhost in strict mode on the host's frame clock, for end-to-end tests:
// pictures go in as PNG stills or numbered sequences and frames come back as images.
#include <string>
#include <vector>

#include "tests/support/KivhostRunner.h"

namespace kivtest {

class KivhostRenders {
 public:
  KivhostRenders(const std::string& scratchPrefix, std::string kivhost, std::string plugin);

  std::string WriteStill(const std::string& name, const Image& image);
  // Writes the frames as a numbered sequence and returns its pattern.
  std::string WriteSequence(const std::string& name, const std::vector<Image>& frames);
  // Renders `frames` frames and returns them; a failed run is reported and gives fewer frames
  // than asked for. `options` go to kivhost as they are; `environment` ("NAME=VALUE") is added
  // to kivhost's.
  std::vector<Image> Render(const std::string& input, int frames, const std::vector<std::string>& settings,
                            const std::vector<std::string>& options = {},
                            const std::vector<std::string>& environment = {});

  // Frame i of a "%02d.png" sequence, with its leading slash.
  static std::string FrameFile(int i);
  static std::string Describe(const std::vector<std::string>& settings);

 protected:
  ScratchDir scratch_;

 private:
  std::string kivhost_, plugin_;
  int runs_ = 0;
};

}  // namespace kivtest
