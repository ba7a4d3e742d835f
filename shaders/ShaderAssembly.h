#pragma once
// Text assembly of the main fragment program from an effect source. Pure string work, no GL:
// runs in the constructor, where no context is current.
#include <cstddef>
#include <string>

namespace kiv {

// Renames the first exact "void main()" to "void fxMainKiv()", then turns every "i_uv" into
// "fxUV" (plain substring replacement: longer identifiers and comments change too).
std::string PrepareEffectSource(const std::string& effectSource);

// True when the source mentions neither "bodyVel" nor "inertia" (case-sensitive): such an effect
// does not follow the body itself, so the wrapper main displaces its coordinate.
bool UsesGenericInertia(const std::string& effectSource);

// Turns calls of smoothstep, normalize, sqrt, pow, atan, log2 and log into their fx wrappers.
// A call is a whole name (not after a letter, digit, '.' or '_') followed, past blanks and
// tabs only, by '('.
std::string RewriteBuiltins(std::string text);

// The FX_ defines and the wrapper globals, one per line, ending with a line break. Without the
// inertia filter FX_FIELD_INERTIA_ONLY is defined: the filter's code is compiled out. Without
// the volume FX_NO_VOLUME_3D is defined, for an effect to compile out its Volume_3D lighting.
std::string SwitchBlock(bool genericInertia, bool make3D, bool inertiaFilter = true, bool volume = true);

// Switch block + fx wrappers + rewritten(common library + prepared effect + wrapper main).
// The host's header and parameter uniforms go in front of it. Without inertia the generic
// inertia displacement is compiled out, as for an effect with its own.
std::string AssembleMainFragment(const std::string& effectSource, bool make3D, bool inertiaFilter = true,
                                 bool volume = true, bool inertia = true);

// Whether the effect compiles code out under FX_NO_VOLUME_3D; for one that does not, the
// volume switch makes no other program.
bool UsesVolumeSwitch(const std::string& effectSource);

// The main program is compiled once per combination of the switches a frame can turn off;
// a rasteriser pays for switched-off code it still contains.
struct MainSwitches {
  bool relief;         // Studio 3D look; only an effect that has it
  bool inertiaFilter;  // per-pixel inertia filter, off while the low-passed field is bound
  bool volume;         // the effect's Volume_3D lighting; only an effect that reads FX_NO_VOLUME_3D
  bool inertia;        // the generic inertia displacement, off while Inertia is not above 0
};
constexpr size_t kMainVariantCount = 16;
// Index 0 has every switch on: the complete program.
constexpr size_t MainVariantIndex(MainSwitches on) {
  return (on.relief ? 0 : 1) + (on.inertiaFilter ? 0 : 2) + (on.volume ? 0 : 4) + (on.inertia ? 0 : 8);
}
constexpr MainSwitches MainVariantSwitches(size_t index) {
  return {(index & 1) == 0, (index & 2) == 0, (index & 4) == 0, (index & 8) == 0};
}

}  // namespace kiv
