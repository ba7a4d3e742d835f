// Every program the plugin can compile, checked as a driver other than Mesa would see it:
// Khronos' reference compiler accepts each one as GLSL 4.10 core with no error or warning, and
// what each stage declares fits the smallest limits a GL 4.1 core driver may have.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ffgl/GLEntryPoints.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/ProgramTexts.h"

namespace {

// The minimum maximums of GL 4.1 core: every 4.1 driver offers at least these.
struct Limit {
  const char* glName;
  int value;
};
constexpr Limit kMaxVertexAttribs{"GL_MAX_VERTEX_ATTRIBS", 16};
constexpr Limit kMaxVertexUniformComponents{"GL_MAX_VERTEX_UNIFORM_COMPONENTS", 1024};
constexpr Limit kMaxVertexTextureImageUnits{"GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS", 16};
constexpr Limit kMaxVaryingComponents{"GL_MAX_VARYING_COMPONENTS", 60};
constexpr Limit kMaxFragmentUniformComponents{"GL_MAX_FRAGMENT_UNIFORM_COMPONENTS", 1024};
constexpr Limit kMaxTextureImageUnits{"GL_MAX_TEXTURE_IMAGE_UNITS", 16};
constexpr Limit kMaxCombinedTextureImageUnits{"GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS", 80};
constexpr Limit kMaxDrawBuffers{"GL_MAX_DRAW_BUFFERS", 8};

// What one stage declares, as the reference compiler lists its linker objects. Declared is a
// superset of what any driver finds active, so a stage within the limits here is within them
// everywhere. Every vector and matrix column counts as a whole vec4 (drivers allocate uniform
// and varying storage in vec4 slots).
struct StageResources {
  int inputSlots = 0, inputComponents = 0;
  int outputSlots = 0, outputComponents = 0;
  int uniformComponents = 0;
  int samplers = 0;
  std::vector<std::string> unknown;  // declarations this reader does not understand
};

// Components of one element of a glslang type name (each vec4 slot counted whole), and its slots;
// {0, 0} when the type is not a plain scalar, vector or matrix.
std::pair<int, int> ComponentsAndSlots(const std::string& type) {
  static const std::regex vector(R"(\d-component vector of \w+)");
  static const std::regex matrix(R"((\d)X(\d) matrix of \w+)");
  static const std::regex scalar(R"((float|int|uint|bool))");
  std::smatch m;
  if (std::regex_match(type, vector) || std::regex_match(type, scalar)) return {4, 1};
  if (std::regex_match(type, m, matrix)) return {4 * std::stoi(m[1]), std::stoi(m[1])};
  return {0, 0};
}

void AddObject(const std::string& line, StageResources& r) {
  static const std::regex object(R"(^0:\?\s+'([^']+)' \((.*)\)\s*$)");
  static const std::regex qualifiers(R"(^(?:layout\([^)]*\))?\s*(?:(?:smooth|flat|noperspective|centroid)\s+)*(uniform|in|out)\s+(.*)$)");
  static const std::regex array(R"(^(\d+)-element array of (.*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, object)) return;
  const std::string name = m[1], declaration = m[2];
  if (name.rfind("gl_", 0) == 0 || name.rfind("anon@", 0) == 0) return;  // built-ins
  std::string text = declaration;
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  // Constants and the program's own globals take no storage a limit counts.
  if (text.rfind("const ", 0) == 0 || text.rfind("global ", 0) == 0) return;
  if (!std::regex_match(text, m, qualifiers)) {
    r.unknown.push_back(name + ": " + declaration);
    return;
  }
  const std::string storage = m[1];
  std::string type = m[2];
  int count = 1;
  if (std::regex_match(type, m, array)) {
    count = std::stoi(m[1]);
    type = m[2];
  }
  if (storage == "uniform" && type.find("sampler") != std::string::npos) {
    r.samplers += count;
    return;
  }
  const auto [components, slots] = ComponentsAndSlots(type);
  if (!components) {
    r.unknown.push_back(name + ": " + declaration);
    return;
  }
  if (storage == "uniform") r.uniformComponents += count * components;
  if (storage == "in") r.inputSlots += count * slots, r.inputComponents += count * components;
  if (storage == "out") r.outputSlots += count * slots, r.outputComponents += count * components;
}

struct Validation {
  int exitCode = -1;
  std::string messages;  // errors and warnings
  StageResources vertex, fragment;
};

std::string ReadAll(FILE* pipe) {
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  return out;
}

// Compiles and links the two stages with the reference compiler and reads each stage's objects.
Validation Validate(const kivtest::ProgramText& program, const std::string& folder) {
  const std::string vertexPath = folder + "/program.vert", fragmentPath = folder + "/program.frag";
  std::ofstream(vertexPath) << program.vertex;
  std::ofstream(fragmentPath) << program.fragment;
  const std::string command =
      std::string(KIV_GLSLANG) + " -l -i '" + vertexPath + "' '" + fragmentPath + "' 2>&1";
  Validation v;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return v;
  const std::string output = ReadAll(pipe);
  const int status = pclose(pipe);
  v.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  std::istringstream lines(output);
  std::string line;
  StageResources* stage = nullptr;
  bool inObjects = false;
  while (std::getline(lines, line)) {
    if (line.rfind("ERROR", 0) == 0 || line.rfind("WARNING", 0) == 0) v.messages += line + "\n";
    // Each file's own tree first, then the linked stages again, which are not read.
    if (line == vertexPath) stage = &v.vertex, inObjects = false;
    if (line == fragmentPath) stage = &v.fragment, inObjects = false;
    if (line.rfind("Linked vertex stage:", 0) == 0) stage = nullptr;
    if (line.find("Linker Objects") != std::string::npos) inObjects = true;
    else if (stage && inObjects) AddObject(line, *stage);
  }
  if (v.exitCode != 0 || !v.messages.empty()) v.messages += output.substr(0, 2000);
  return v;
}

void ExpectWithin(const std::string& program, const char* what, int used, const Limit& limit) {
  EXPECT_LE(used, limit.value) << program << ": " << what << " " << used << " exceeds " << limit.glName
                               << " (" << limit.value << " in GL 4.1 core)";
}

class ProgramLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kivtest::SharedContext().Ok());
    ASSERT_TRUE(ffglex::LoadGLEntryPoints());
    char pattern[] = "/tmp/kiv_program_limits_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::remove((folder_ + "/program.vert").c_str());
    std::remove((folder_ + "/program.frag").c_str());
    rmdir(folder_.c_str());
  }
  std::string folder_;
};

TEST_F(ProgramLimits, EveryProgramIsValidGlsl410CoreWithinTheMinimumLimits) {
  const std::vector<kivtest::ProgramText> programs = kivtest::EveryProgramText();
  ASSERT_GE(programs.size(), 30u);
  for (const kivtest::ProgramText& p : programs) {
    SCOPED_TRACE(p.name);
    for (const std::string* text : {&p.vertex, &p.fragment})
      EXPECT_EQ(text->rfind("#version 410 core\n", 0), 0u) << "does not start as GLSL 4.10 core";
    const Validation v = Validate(p, folder_);
    EXPECT_EQ(v.exitCode, 0) << v.messages;
    EXPECT_TRUE(v.messages.empty()) << v.messages;
    for (const StageResources* stage : {&v.vertex, &v.fragment})
      for (const std::string& u : stage->unknown) ADD_FAILURE() << "declaration not understood: " << u;

    ExpectWithin(p.name, "vertex inputs", v.vertex.inputSlots, kMaxVertexAttribs);
    ExpectWithin(p.name, "vertex uniform components", v.vertex.uniformComponents, kMaxVertexUniformComponents);
    ExpectWithin(p.name, "vertex samplers", v.vertex.samplers, kMaxVertexTextureImageUnits);
    ExpectWithin(p.name, "varying components out", v.vertex.outputComponents, kMaxVaryingComponents);
    ExpectWithin(p.name, "varying components in", v.fragment.inputComponents, kMaxVaryingComponents);
    ExpectWithin(p.name, "fragment uniform components", v.fragment.uniformComponents,
                 kMaxFragmentUniformComponents);
    ExpectWithin(p.name, "fragment samplers", v.fragment.samplers, kMaxTextureImageUnits);
    ExpectWithin(p.name, "samplers of both stages", v.vertex.samplers + v.fragment.samplers,
                 kMaxCombinedTextureImageUnits);
    ExpectWithin(p.name, "fragment outputs", v.fragment.outputSlots, kMaxDrawBuffers);
    EXPECT_GE(v.fragment.outputSlots, 1);  // the reader saw the stage at all
    std::printf("%-60s frag uniforms %4d/%d samplers %2d/%d varyings %2d/%d outputs %d/%d\n", p.name.c_str(),
                v.fragment.uniformComponents, kMaxFragmentUniformComponents.value, v.fragment.samplers,
                kMaxTextureImageUnits.value, v.fragment.inputComponents, kMaxVaryingComponents.value,
                v.fragment.outputSlots, kMaxDrawBuffers.value);
  }
}

}  // namespace
