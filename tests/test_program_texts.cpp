// Every GLSL text the plugin builds, pinned by length and FNV-1a hash, so rearranging how the
// texts are put together in C++ cannot change a byte the driver sees. A text changed on
// purpose gets its new row from the failure message.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "effects/StarburstSource.h"
#include "ffgl/GLEntryPoints.h"
#include "shaders/ShaderAssembly.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/ProgramTexts.h"

namespace {

struct PinnedText {
  const char* name;
  size_t length;
  uint64_t hash;
};

// ---- Pinned program texts: update a row only when that text is meant to change. ----
const PinnedText kPinnedTexts[] = {
    {"main vertex (starburst instance)", 823, 0xdad48a2f629908a0ull},
    {"main fragment (starburst instance)", 25539, 0x5cd450f89909dfe9ull},
    {"main fragment (starburst, no relief)", 25539, 0xb9bbef38253d5b1cull},
    {"main fragment (starburst, field inertia only)", 25539, 0x535d5df7c8e312a4ull},
    {"main fragment (starburst, no relief, field inertia only)", 25539, 0xf0e9abbec8e06cc1ull},
    {"main fragment (starburst, no volume)", 25539, 0xf74a4aed98b74c2aull},
    {"main fragment (starburst, no relief, no volume)", 25539, 0x2fe0fdc0152645dbull},
    {"main fragment (starburst, field inertia only, no volume)", 25539, 0x6b94367e2b3c1f43ull},
    {"main fragment (starburst, no relief, field inertia only, no volume)", 25539, 0xf85f7a0d1ab125e2ull},
    {"main fragment (starburst, no inertia)", 25539, 0x5c94fb12a17e88b8ull},
    {"main fragment (starburst, no relief, no inertia)", 25539, 0xf2f101a3e2ebbbddull},
    {"main fragment (starburst, field inertia only, no inertia)", 25539, 0x5c94fb12a17e88b8ull},
    {"main fragment (starburst, no relief, field inertia only, no inertia)", 25539, 0xf2f101a3e2ebbbddull},
    {"main fragment (starburst, no volume, no inertia)", 25539, 0x9e9f4f6ba094836bull},
    {"main fragment (starburst, no relief, no volume, no inertia)", 25539, 0xacece310f18f24daull},
    {"main fragment (starburst, field inertia only, no volume, no inertia)", 25539, 0x9e9f4f6ba094836bull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no inertia)", 25539, 0xacece310f18f24daull},
    {"main fragment (starburst, no tube)", 25539, 0x1f1fcc1d559bd59eull},
    {"main fragment (starburst, no relief, no tube)", 25539, 0xb9bbef38253d5b1cull},
    {"main fragment (starburst, field inertia only, no tube)", 25539, 0xcd9d5c4707d4d18full},
    {"main fragment (starburst, no relief, field inertia only, no tube)", 25539, 0xf0e9abbec8e06cc1ull},
    {"main fragment (starburst, no volume, no tube)", 25539, 0x6370df470f3bbe75ull},
    {"main fragment (starburst, no relief, no volume, no tube)", 25539, 0x2fe0fdc0152645dbull},
    {"main fragment (starburst, field inertia only, no volume, no tube)", 25539, 0x215778de67dc0f58ull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no tube)", 25539, 0xf85f7a0d1ab125e2ull},
    {"main fragment (starburst, no inertia, no tube)", 25539, 0x85cfcad651d12823ull},
    {"main fragment (starburst, no relief, no inertia, no tube)", 25539, 0xf2f101a3e2ebbbddull},
    {"main fragment (starburst, field inertia only, no inertia, no tube)", 25539, 0x85cfcad651d12823ull},
    {"main fragment (starburst, no relief, field inertia only, no inertia, no tube)", 25539, 0xf2f101a3e2ebbbddull},
    {"main fragment (starburst, no volume, no inertia, no tube)", 25539, 0x06124fe19a169b80ull},
    {"main fragment (starburst, no relief, no volume, no inertia, no tube)", 25539, 0xacece310f18f24daull},
    {"main fragment (starburst, field inertia only, no volume, no inertia, no tube)", 25539, 0x06124fe19a169b80ull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no inertia, no tube)", 25539, 0xacece310f18f24daull},
    {"pass vertex stage", 164, 0x457fe454e6d2666full},
    {"mask pass", 1071, 0xc63397e25c17c695ull},
    {"blur pass", 943, 0x4ab82e771a72559bull},
    {"motion pass", 1273, 0x2786c321b29b0451ull},
    {"flow gradient pass", 829, 0xe0347e8570b48f24ull},
    {"physics pass", 3226, 0x9daf078ded23542full},
    {"stabilise pass", 691, 0xfacff1a2cbee1d4bull},
    {"field smooth pass", 476, 0x9bda06da96d632c2ull},
    {"inertia low-pass", 644, 0x56f6ce4c64aa36ebull},
    {"inertia bound blocks", 504, 0xa0edb2641d29e218ull},
    {"inertia bound dilation", 548, 0xad3ad0b3fb9c9bf2ull},
    {"main tile levels", 599, 0x81e841c3c172927dull},
    {"main tiles", 2348, 0x80764d4096c4288full},
    {"debris simulation", 8753, 0x1a740109e6158915ull},
    {"debris reach", 5886, 0xb0fae2bbb411cac1ull},
    {"debris bins", 5155, 0xdac21286df8bdc46ull},
    {"debris copy", 237, 0xbaa9db7a03dece7dull},
    {"debris tile vertex stage", 911, 0xdf13ac21a0676a0bull},
    {"debris draw (Flake)", 17157, 0x1ca1b0f9baafb45bull},
    {"debris draw (Shard)", 17157, 0xc48a9afdf7dfa4feull},
    {"debris draw (Leaf)", 17157, 0x4b236c64c76e98e5ull},
    {"debris draw (Drop)", 17157, 0x224c538f7e2d56b8ull},
    {"debris draw (Puff)", 17157, 0x79fc1b45cdcb081full},
    {"debris draw (Glow)", 17157, 0x70e589d19cb82902ull},
    {"debris draw (Spark)", 17157, 0x556d0e22b8cc30c9ull},
    {"debris draw (Grain)", 17157, 0xf3d41bd33231214cull},
    {"debris draw (Pixel)", 17157, 0xc4bea991f58bb823ull},
    {"debris atlas", 1099, 0x1fa3e1011f363f6aull},
    {"scaled copy", 123, 0xa4bddf0002aa2720ull},
    {"assembled main (starburst, flat)", 24754, 0x9e93916389e42a60ull},
    {"assembled main (own inertia, 3D)", 17682, 0xc48b0ff5c9d8f145ull},
};
// ---- end of pinned texts ----

uint64_t Fnv1a64(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// An effect that follows the body itself, so its program has the generic inertia switched off;
// it never changes, so its text moves only when the shared library text does.
const char* const kOwnInertiaEffect = R"GLSL(
void main()
{
    fragColor = outPM(vec3(bodyVel(i_uv), 0.0), 1.0);
}
)GLSL";

struct NamedText {
  std::string name;
  std::string text;
};

// Every compiled program, its vertex stage pinned once under its shared name (a program whose
// vertex text differs gets a row of its own), and the assembly of two effect bodies.
std::vector<NamedText> CurrentTexts() {
  std::vector<NamedText> out;
  for (const kivtest::ProgramText& program : kivtest::EveryProgramText()) {
    const NamedText* pinnedVertex = nullptr;
    for (const NamedText& t : out)
      if (t.name == program.vertexName) pinnedVertex = &t;
    if (!pinnedVertex)
      out.push_back({program.vertexName, program.vertex});
    else if (pinnedVertex->text != program.vertex)
      out.push_back({program.name + " vertex", program.vertex});
    out.push_back({program.name, program.fragment});
  }
  out.push_back({"assembled main (starburst, flat)", kiv::AssembleMainFragment(kiv::kStarburstSource, {false, true, true, true, true})});
  out.push_back({"assembled main (own inertia, 3D)", kiv::AssembleMainFragment(kOwnInertiaEffect, {true, true, true, true, true})});
  return out;
}

std::string Row(const NamedText& t) {
  char row[160];
  std::snprintf(row, sizeof row, "{\"%s\", %zu, 0x%016" PRIx64 "ull},", t.name.c_str(), t.text.size(),
                Fnv1a64(t.text));
  return row;
}

TEST(ProgramTexts, EveryTextMatchesItsPinnedLengthAndHash) {
  ASSERT_TRUE(kivtest::SharedContext().Ok());
  ASSERT_TRUE(ffglex::LoadGLEntryPoints());
  const std::vector<NamedText> current = CurrentTexts();

  std::string allRows;
  for (const NamedText& t : current) allRows += "    " + Row(t) + "\n";

  for (const NamedText& t : current) {
    const PinnedText* pinned = nullptr;
    for (const PinnedText& p : kPinnedTexts)
      if (t.name == p.name) pinned = &p;
    if (!pinned) {
      ADD_FAILURE() << t.name << " has no pinned row; new row: " << Row(t);
      continue;
    }
    EXPECT_TRUE(pinned->length == t.text.size() && pinned->hash == Fnv1a64(t.text))
        << t.name << " changed (pinned length " << pinned->length << "); new row: " << Row(t);
  }
  for (const PinnedText& p : kPinnedTexts) {
    bool built = false;
    for (const NamedText& t : current) built = built || t.name == p.name;
    EXPECT_TRUE(built) << p.name << " is pinned but no longer built";
  }
  if (HasFailure()) std::printf("Current rows:\n%s", allRows.c_str());
}

}  // namespace
