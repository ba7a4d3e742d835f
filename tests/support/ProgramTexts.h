#pragma once
// Every GLSL program the plugin can compile, as the texts its own code assembles and hands to
// glShaderSource: each main-program variant, the field passes, debris and the scaled copy.
// Needs a current GL context with the plugin's entry points loaded.
#include <string>
#include <vector>

namespace kivtest {

struct ProgramText {
  std::string name;      // the fragment text's name
  std::string vertexName;  // shared vertex stages carry one name for every program on them
  std::string vertex;
  std::string fragment;
};

std::vector<ProgramText> EveryProgramText();

}  // namespace kivtest
