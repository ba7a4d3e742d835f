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
    {"main vertex (starburst instance)", 1022, 0x36ed784bc7e44ba9ull},
    {"main fragment (starburst instance)", 26795, 0x5dee54b41428cba8ull},
    {"main fragment (starburst, no relief)", 26795, 0x3a1e946bb659d399ull},
    {"main fragment (starburst, field inertia only)", 26795, 0xd5cf5274af6d3c11ull},
    {"main fragment (starburst, no relief, field inertia only)", 26795, 0xbf5efb8ce51c63f0ull},
    {"main fragment (starburst, no volume)", 26795, 0xad9ea44bf27ccdabull},
    {"main fragment (starburst, no relief, no volume)", 26795, 0x7f2f61bd8b74ab6eull},
    {"main fragment (starburst, field inertia only, no volume)", 26795, 0x03a5ae1140273566ull},
    {"main fragment (starburst, no relief, field inertia only, no volume)", 26795, 0xb57f8239c7893613ull},
    {"main fragment (starburst, no inertia)", 26795, 0x63cd9f4c38f220b5ull},
    {"main fragment (starburst, no relief, no inertia)", 26795, 0x8df97455e2e9eb5cull},
    {"main fragment (starburst, field inertia only, no inertia)", 26795, 0x63cd9f4c38f220b5ull},
    {"main fragment (starburst, no relief, field inertia only, no inertia)", 26795, 0x8df97455e2e9eb5cull},
    {"main fragment (starburst, no volume, no inertia)", 26795, 0xffdca476a94eecfeull},
    {"main fragment (starburst, no relief, no volume, no inertia)", 26795, 0x6b3140312eb210dbull},
    {"main fragment (starburst, field inertia only, no volume, no inertia)", 26795, 0xffdca476a94eecfeull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no inertia)", 26795, 0x6b3140312eb210dbull},
    {"main fragment (starburst, no tube)", 26795, 0x90b32fb882fd324full},
    {"main fragment (starburst, no relief, no tube)", 26795, 0x3a1e946bb659d399ull},
    {"main fragment (starburst, field inertia only, no tube)", 26795, 0x217ccf9547ca8522ull},
    {"main fragment (starburst, no relief, field inertia only, no tube)", 26795, 0xbf5efb8ce51c63f0ull},
    {"main fragment (starburst, no volume, no tube)", 26795, 0x82a412aa3da064a4ull},
    {"main fragment (starburst, no relief, no volume, no tube)", 26795, 0x7f2f61bd8b74ab6eull},
    {"main fragment (starburst, field inertia only, no volume, no tube)", 26795, 0x0e47186924988c55ull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no tube)", 26795, 0xb57f8239c7893613ull},
    {"main fragment (starburst, no inertia, no tube)", 26795, 0x9eade6eea459bb46ull},
    {"main fragment (starburst, no relief, no inertia, no tube)", 26795, 0x8df97455e2e9eb5cull},
    {"main fragment (starburst, field inertia only, no inertia, no tube)", 26795, 0x9eade6eea459bb46ull},
    {"main fragment (starburst, no relief, field inertia only, no inertia, no tube)", 26795, 0x8df97455e2e9eb5cull},
    {"main fragment (starburst, no volume, no inertia, no tube)", 26795, 0x1f89fb7f7e2d266dull},
    {"main fragment (starburst, no relief, no volume, no inertia, no tube)", 26795, 0x6b3140312eb210dbull},
    {"main fragment (starburst, field inertia only, no volume, no inertia, no tube)", 26795, 0x1f89fb7f7e2d266dull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no inertia, no tube)", 26795, 0x6b3140312eb210dbull},
    {"main fragment (starburst, flat field)", 26795, 0x74b6e471a510914full},
    {"main fragment (starburst, no relief, flat field)", 26795, 0x47a76dfd7a84a8aaull},
    {"main fragment (starburst, field inertia only, flat field)", 26795, 0x6c2de18d086c3f82ull},
    {"main fragment (starburst, no relief, field inertia only, flat field)", 26795, 0xced51bea74f3d317ull},
    {"main fragment (starburst, no volume, flat field)", 26795, 0x2afc4176f00337a4ull},
    {"main fragment (starburst, no relief, no volume, flat field)", 26795, 0x7f2f61bd8b74ab6eull},
    {"main fragment (starburst, field inertia only, no volume, flat field)", 26795, 0x2e1c2e4689ba8555ull},
    {"main fragment (starburst, no relief, field inertia only, no volume, flat field)", 26795, 0xb57f8239c7893613ull},
    {"main fragment (starburst, no inertia, flat field)", 26795, 0x7b824f34181edd46ull},
    {"main fragment (starburst, no relief, no inertia, flat field)", 26795, 0x0ffa8c440fb3da83ull},
    {"main fragment (starburst, field inertia only, no inertia, flat field)", 26795, 0x7b824f34181edd46ull},
    {"main fragment (starburst, no relief, field inertia only, no inertia, flat field)", 26795, 0x0ffa8c440fb3da83ull},
    {"main fragment (starburst, no volume, no inertia, flat field)", 26795, 0x6c0ce17676af104dull},
    {"main fragment (starburst, no relief, no volume, no inertia, flat field)", 26795, 0x6b3140312eb210dbull},
    {"main fragment (starburst, field inertia only, no volume, no inertia, flat field)", 26795, 0x6c0ce17676af104dull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no inertia, flat field)", 26795, 0x6b3140312eb210dbull},
    {"main fragment (starburst, no tube, flat field)", 26795, 0x79ea9ffaf2156ca8ull},
    {"main fragment (starburst, no relief, no tube, flat field)", 26795, 0x47a76dfd7a84a8aaull},
    {"main fragment (starburst, field inertia only, no tube, flat field)", 26795, 0xf98affd34b0abab1ull},
    {"main fragment (starburst, no relief, field inertia only, no tube, flat field)", 26795, 0xced51bea74f3d317ull},
    {"main fragment (starburst, no volume, no tube, flat field)", 26795, 0x0546757f4019faabull},
    {"main fragment (starburst, no relief, no volume, no tube, flat field)", 26795, 0x7f2f61bd8b74ab6eull},
    {"main fragment (starburst, field inertia only, no volume, no tube, flat field)", 26795, 0xe3d09833db053c66ull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no tube, flat field)", 26795, 0xb57f8239c7893613ull},
    {"main fragment (starburst, no inertia, no tube, flat field)", 26795, 0x86f93706c52cfeb5ull},
    {"main fragment (starburst, no relief, no inertia, no tube, flat field)", 26795, 0x0ffa8c440fb3da83ull},
    {"main fragment (starburst, field inertia only, no inertia, no tube, flat field)", 26795, 0x86f93706c52cfeb5ull},
    {"main fragment (starburst, no relief, field inertia only, no inertia, no tube, flat field)", 26795, 0x0ffa8c440fb3da83ull},
    {"main fragment (starburst, no volume, no inertia, no tube, flat field)", 26795, 0xd70921518182b99eull},
    {"main fragment (starburst, no relief, no volume, no inertia, no tube, flat field)", 26795, 0x6b3140312eb210dbull},
    {"main fragment (starburst, field inertia only, no volume, no inertia, no tube, flat field)", 26795, 0xd70921518182b99eull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no inertia, no tube, flat field)", 26795, 0x6b3140312eb210dbull},
    {"pass vertex stage", 164, 0x457fe454e6d2666full},
    {"mask pass", 1071, 0xc63397e25c17c695ull},
    {"blur pass", 943, 0x4ab82e771a72559bull},
    {"motion pass", 1273, 0x2786c321b29b0451ull},
    {"flow gradient pass", 829, 0xe0347e8570b48f24ull},
    {"physics pass", 3482, 0xf3db3628a0d5b5f2ull},
    {"stabilise pass", 691, 0xfacff1a2cbee1d4bull},
    {"field smooth pass", 476, 0x9bda06da96d632c2ull},
    {"inertia low-pass", 644, 0x56f6ce4c64aa36ebull},
    {"inertia bound blocks", 504, 0xa0edb2641d29e218ull},
    {"inertia bound dilation", 548, 0xad3ad0b3fb9c9bf2ull},
    {"main tile levels", 885, 0x489e483f7a95e0d9ull},
    {"main tiles", 3492, 0x0c13f583f9d717f6ull},
    {"debris simulation", 8853, 0x0d4befdbb5197b06ull},
    {"debris pieces", 12078, 0xffa936bf62230383ull},
    {"debris bins", 4400, 0x4321ac99764c901cull},
    {"debris copy", 237, 0xbaa9db7a03dece7dull},
    {"debris patch vertex stage", 1260, 0x2dd8c20c4fac4aa8ull},
    {"debris draw (Flake)", 14672, 0x76c7b70ebaf94873ull},
    {"debris draw (Shard)", 14672, 0x81267dac3b8f41d2ull},
    {"debris draw (Leaf)", 14672, 0x019baf075666d541ull},
    {"debris draw (Drop)", 14672, 0x02be6ae652127fd8ull},
    {"debris draw (Puff)", 14672, 0xb140da480d7e8cefull},
    {"debris draw (Glow)", 14672, 0x79b4217ab31a40aeull},
    {"debris draw (Spark)", 14672, 0x165352f67ad4037dull},
    {"debris draw (Grain)", 14672, 0x5eb9b78fbf1724a4ull},
    {"debris draw (Pixel)", 14672, 0x032b6b1189fc14abull},
    {"debris atlas cell vertex stage", 1110, 0x259153151643c4abull},
    {"debris atlas", 1404, 0x12d1a75893084931ull},
    {"scaled copy", 123, 0xa4bddf0002aa2720ull},
    {"assembled main (starburst, flat)", 26010, 0xefe5d81bd60062cdull},
    {"assembled main (own inertia, 3D)", 18938, 0x4abe1634d2f0bf7aull},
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
  out.push_back({"assembled main (starburst, flat)", kiv::AssembleMainFragment(kiv::kStarburstSource, kiv::kAllMainSwitches.With(kiv::MainSwitch::kRelief, false))});
  out.push_back({"assembled main (own inertia, 3D)", kiv::AssembleMainFragment(kOwnInertiaEffect, kiv::kAllMainSwitches)});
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
