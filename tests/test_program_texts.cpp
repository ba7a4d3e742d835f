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

// One expected row: the name is matched exactly against the names CurrentTexts builds, the length
// is the text's byte count (std::string::size) and the hash is the 64-bit FNV-1a hash of those
// same bytes.
struct PinnedText {
  const char* name;
  size_t length;
  uint64_t hash;
};

// ---- Pinned program texts: update a row only when that text is meant to change. ----
const PinnedText kPinnedTexts[] = {
    {"main vertex (starburst instance)", 1022, 0x36ed784bc7e44ba9ull},
    {"main fragment (starburst instance)", 26706, 0xfcab5f0f6e7535dbull},
    {"main fragment (starburst, no relief)", 26706, 0xfc7480b7cc7184d8ull},
    {"main fragment (starburst, field inertia only)", 26706, 0x2be3782b73caf3f0ull},
    {"main fragment (starburst, no relief, field inertia only)", 26706, 0x284a02f209353663ull},
    {"main fragment (starburst, no volume)", 26706, 0x60c01c22a7d5effaull},
    {"main fragment (starburst, no relief, no volume)", 26706, 0xf943d18bc1f50171ull},
    {"main fragment (starburst, field inertia only, no volume)", 26706, 0xeb0e13c844b29a09ull},
    {"main fragment (starburst, no relief, field inertia only, no volume)", 26706, 0x669d14b6a9d8f6a2ull},
    {"main fragment (starburst, no inertia)", 26706, 0xbbf0c90f681d6dccull},
    {"main fragment (starburst, no relief, no inertia)", 26706, 0xc009e712322b6817ull},
    {"main fragment (starburst, field inertia only, no inertia)", 26706, 0xbbf0c90f681d6dccull},
    {"main fragment (starburst, no relief, field inertia only, no inertia)", 26706, 0xc009e712322b6817ull},
    {"main fragment (starburst, no volume, no inertia)", 26706, 0xb4d9399673830e61ull},
    {"main fragment (starburst, no relief, no volume, no inertia)", 26706, 0x2331e61b2d35a5caull},
    {"main fragment (starburst, field inertia only, no volume, no inertia)", 26706, 0xb4d9399673830e61ull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no inertia)", 26706, 0x2331e61b2d35a5caull},
    {"main fragment (starburst, no tube)", 26706, 0x7604a18ce15bb856ull},
    {"main fragment (starburst, no relief, no tube)", 26706, 0xfc7480b7cc7184d8ull},
    {"main fragment (starburst, field inertia only, no tube)", 26706, 0x197e796cf94ca1ddull},
    {"main fragment (starburst, no relief, field inertia only, no tube)", 26706, 0x284a02f209353663ull},
    {"main fragment (starburst, no volume, no tube)", 26706, 0xbc8a1b0b61cdbbdfull},
    {"main fragment (starburst, no relief, no volume, no tube)", 26706, 0xf943d18bc1f50171ull},
    {"main fragment (starburst, field inertia only, no volume, no tube)", 26706, 0xf0b61cdb485375ecull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no tube)", 26706, 0x669d14b6a9d8f6a2ull},
    {"main fragment (starburst, no inertia, no tube)", 26706, 0x3c2efe89ca506d69ull},
    {"main fragment (starburst, no relief, no inertia, no tube)", 26706, 0xc009e712322b6817ull},
    {"main fragment (starburst, field inertia only, no inertia, no tube)", 26706, 0x3c2efe89ca506d69ull},
    {"main fragment (starburst, no relief, field inertia only, no inertia, no tube)", 26706, 0xc009e712322b6817ull},
    {"main fragment (starburst, no volume, no inertia, no tube)", 26706, 0x7f578aa012e824a4ull},
    {"main fragment (starburst, no relief, no volume, no inertia, no tube)", 26706, 0x2331e61b2d35a5caull},
    {"main fragment (starburst, field inertia only, no volume, no inertia, no tube)", 26706, 0x7f578aa012e824a4ull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no inertia, no tube)", 26706, 0x2331e61b2d35a5caull},
    {"main fragment (starburst, flat field)", 26706, 0x4008885482347d56ull},
    {"main fragment (starburst, no relief, flat field)", 26706, 0xe2ada287bdb76505ull},
    {"main fragment (starburst, field inertia only, flat field)", 26706, 0x406b07ea335266bdull},
    {"main fragment (starburst, no relief, field inertia only, flat field)", 26706, 0xda6b86d175760e3eull},
    {"main fragment (starburst, no volume, flat field)", 26706, 0xdef20e07c46cbcdfull},
    {"main fragment (starburst, no relief, no volume, flat field)", 26706, 0xf943d18bc1f50171ull},
    {"main fragment (starburst, field inertia only, no volume, flat field)", 26706, 0x64d10b0f86e0f8ecull},
    {"main fragment (starburst, no relief, field inertia only, no volume, flat field)", 26706, 0x669d14b6a9d8f6a2ull},
    {"main fragment (starburst, no inertia, flat field)", 26706, 0x8919729068378369ull},
    {"main fragment (starburst, no relief, no inertia, flat field)", 26706, 0x8c907a22713eaab2ull},
    {"main fragment (starburst, field inertia only, no inertia, flat field)", 26706, 0x8919729068378369ull},
    {"main fragment (starburst, no relief, field inertia only, no inertia, flat field)", 26706, 0x8c907a22713eaab2ull},
    {"main fragment (starburst, no volume, no inertia, flat field)", 26706, 0xfa369e73b6c5a704ull},
    {"main fragment (starburst, no relief, no volume, no inertia, flat field)", 26706, 0x2331e61b2d35a5caull},
    {"main fragment (starburst, field inertia only, no volume, no inertia, flat field)", 26706, 0xfa369e73b6c5a704ull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no inertia, flat field)", 26706, 0x2331e61b2d35a5caull},
    {"main fragment (starburst, no tube, flat field)", 26706, 0x32a77847cd9c70dbull},
    {"main fragment (starburst, no relief, no tube, flat field)", 26706, 0xe2ada287bdb76505ull},
    {"main fragment (starburst, field inertia only, no tube, flat field)", 26706, 0xdd4b45a2f5a25490ull},
    {"main fragment (starburst, no relief, field inertia only, no tube, flat field)", 26706, 0xda6b86d175760e3eull},
    {"main fragment (starburst, no volume, no tube, flat field)", 26706, 0x3e5829264536eefaull},
    {"main fragment (starburst, no relief, no volume, no tube, flat field)", 26706, 0xf943d18bc1f50171ull},
    {"main fragment (starburst, field inertia only, no volume, no tube, flat field)", 26706, 0x76f3259406251709ull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no tube, flat field)", 26706, 0x669d14b6a9d8f6a2ull},
    {"main fragment (starburst, no inertia, no tube, flat field)", 26706, 0x6f065508ca3657ccull},
    {"main fragment (starburst, no relief, no inertia, no tube, flat field)", 26706, 0x8c907a22713eaab2ull},
    {"main fragment (starburst, field inertia only, no inertia, no tube, flat field)", 26706, 0x6f065508ca3657ccull},
    {"main fragment (starburst, no relief, field inertia only, no inertia, no tube, flat field)", 26706, 0x8c907a22713eaab2ull},
    {"main fragment (starburst, no volume, no inertia, no tube, flat field)", 26706, 0x8b722b31560fe581ull},
    {"main fragment (starburst, no relief, no volume, no inertia, no tube, flat field)", 26706, 0x2331e61b2d35a5caull},
    {"main fragment (starburst, field inertia only, no volume, no inertia, no tube, flat field)", 26706, 0x8b722b31560fe581ull},
    {"main fragment (starburst, no relief, field inertia only, no volume, no inertia, no tube, flat field)", 26706, 0x2331e61b2d35a5caull},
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
    {"debris draw (Flake)", 14560, 0x1db143d27f8eea1dull},
    {"debris draw (Shard)", 14560, 0x829cb40ebe551ba8ull},
    {"debris draw (Leaf)", 14560, 0x77734153b865be2bull},
    {"debris draw (Drop)", 14560, 0xe3191e308715ccb6ull},
    {"debris draw (Puff)", 14560, 0x858189bf5d561fc9ull},
    {"debris draw (Glow)", 14560, 0x884c91e7e503c0f4ull},
    {"debris draw (Spark)", 14560, 0x94c7c93d4cfe8de7ull},
    {"debris draw (Grain)", 14560, 0x455badb3f9f7d492ull},
    {"debris draw (Pixel)", 14560, 0x9d16491d06140195ull},
    {"debris atlas cell vertex stage", 1110, 0x259153151643c4abull},
    {"debris atlas", 1404, 0x12d1a75893084931ull},
    {"scaled copy", 123, 0xa4bddf0002aa2720ull},
    {"assembled main (starburst, flat)", 25921, 0xb5b63a1e7046fa84ull},
    {"assembled main (own inertia, 3D)", 18936, 0xd80d06e23b3b47b7ull},
};
// ---- end of pinned texts ----

uint64_t Fnv1a64(const std::string& text) {
  // The standard FNV-1a 64-bit offset basis; an empty text never enters the loop and hashes to
  // this value unchanged.
  uint64_t h = 0xcbf29ce484222325ull;
  // Each byte is taken as unsigned char so that a byte above 127 is XORed in as 0..255; read as a
  // signed char it would be sign-extended and change the hash.
  for (unsigned char c : text) {
    // XOR before multiply is what makes this FNV-1a rather than FNV-1; swapping the two lines
    // would change every pinned hash.
    h ^= c;
    // The standard FNV 64-bit prime; the product wraps modulo 2^64 because uint64_t arithmetic is
    // unsigned.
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

// A built text under the name it is looked up by in kPinnedTexts.
struct NamedText {
  std::string name;
  std::string text;
};

// Every compiled program, its vertex stage pinned once under its shared name (a program whose
// vertex text differs gets a row of its own), and the assembly of two effect bodies.
std::vector<NamedText> CurrentTexts() {
  // Rows come out in build order, which is also the order the failure printout lists them in.
  std::vector<NamedText> out;
  // Each program contributes its fragment text and, at most once per distinct vertex text, its
  // vertex text.
  for (const kivtest::ProgramText& program : kivtest::EveryProgramText()) {
    // Searches the rows gathered so far for one already holding this vertex name; the loop keeps
    // the last match.
    const NamedText* pinnedVertex = nullptr;
    for (const NamedText& t : out)
      if (t.name == program.vertexName) pinnedVertex = &t;
    // The first program using a vertex name pins its vertex text under that name; later programs
    // with the same name and identical text add nothing, and one with different text gets a row
    // named after the program plus " vertex". The pointer is only read before the next push_back,
    // which may reallocate the vector and leave it dangling.
    if (!pinnedVertex)
      out.push_back({program.vertexName, program.vertex});
    else if (pinnedVertex->text != program.vertex)
      out.push_back({program.name + " vertex", program.vertex});
    // The fragment row is always added, under the program's own name.
    out.push_back({program.name, program.fragment});
  }
  // Pins AssembleMainFragment directly as well as through the program list, with every main switch
  // except relief left on.
  out.push_back({"assembled main (starburst, flat)", kiv::AssembleMainFragment(kiv::kStarburstSource, kiv::kAllMainSwitches.With(kiv::MainSwitch::kRelief, false))});
  // The same assembly for the fixed effect body above, with every main switch on, so this row
  // moves only when the shared text or the assembly does.
  out.push_back({"assembled main (own inertia, 3D)", kiv::AssembleMainFragment(kOwnInertiaEffect, kiv::kAllMainSwitches)});
  return out;
}

// Formats a text in exactly the syntax of a kPinnedTexts row, so a failure message can be pasted
// into the table as it stands.
std::string Row(const NamedText& t) {
  // The row is written into a 160-byte buffer; snprintf stops writing at that size.
  char row[160];
  // %016 with PRIx64 pads the hash to 16 hex digits, so a hash whose top digit is zero prints as
  // 0x0c13f583f9d717f6ull, as in the "main tiles" row, and %zu matches size_t.
  std::snprintf(row, sizeof row, "{\"%s\", %zu, 0x%016" PRIx64 "ull},", t.name.c_str(), t.text.size(),
                Fnv1a64(t.text));
  return row;
}

// Checks both directions: every built text must have a matching row, and every row must still be
// built.
TEST(ProgramTexts, EveryTextMatchesItsPinnedLengthAndHash) {
  // ASSERT stops the test here if the shared context or the GL entry points are not available,
  // before any text is gathered.
  ASSERT_TRUE(kivtest::SharedContext().Ok());
  ASSERT_TRUE(ffglex::LoadGLEntryPoints());
  // The texts are gathered once and reused below, so each is hashed against the same build.
  const std::vector<NamedText> current = CurrentTexts();

  // Rows for every current text, not only the failing ones, so the block printed at the end can
  // replace the whole table.
  std::string allRows;
  for (const NamedText& t : current) allRows += "    " + Row(t) + "\n";

  // For each built text, the loop over kPinnedTexts has no break and keeps the last row with that
  // name.
  for (const NamedText& t : current) {
    const PinnedText* pinned = nullptr;
    for (const PinnedText& p : kPinnedTexts)
      if (t.name == p.name) pinned = &p;
    // A missing row is a non-fatal failure; continue moves on so the other texts are still checked
    // in the same run.
    if (!pinned) {
      ADD_FAILURE() << t.name << " has no pinned row; new row: " << Row(t);
      continue;
    }
    // Length and hash must both match. The length alone would not notice most changes: every main
    // fragment variant is 26706 bytes long, and only the hashes tell them apart.
    EXPECT_TRUE(pinned->length == t.text.size() && pinned->hash == Fnv1a64(t.text))
        << t.name << " changed (pinned length " << pinned->length << "); new row: " << Row(t);
  }
  // The reverse check: a pinned row whose name no build produces fails, so a row cannot stay in
  // the table after its text stops being built.
  for (const PinnedText& p : kPinnedTexts) {
    bool built = false;
    // The || keeps built true once any text has the name, so several texts sharing one name still
    // count as built.
    for (const NamedText& t : current) built = built || t.name == p.name;
    EXPECT_TRUE(built) << p.name << " is pinned but no longer built";
  }
  // HasFailure covers every failure recorded above, so the full current table is printed to stdout
  // only when at least one row is missing, changed or stale.
  if (HasFailure()) std::printf("Current rows:\n%s", allRows.c_str());
}

}  // namespace
