#pragma once
// Text assembly of the main fragment program from an effect source. Pure string work, no GL:
// runs in the constructor, where no context is current.
#include <cstddef>
#include <string>

#include "shaders/MainSwitches.h"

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

// The FX_ defines, each 0 or 1 (FX_GENERIC_INERTIA, then the main switches in table order),
// and the wrapper globals, one per line, ending with a line break.
std::string SwitchBlock(bool genericInertia, MainSwitches on);

// Switch block + fx wrappers + rewritten(common library + prepared effect + wrapper main).
// The host's header and parameter uniforms go in front of it.
std::string AssembleMainFragment(const std::string& effectSource, MainSwitches on);

// The switches an effect has: those whose define its program reads (the volume switch only
// when its source does), the relief when `relief`, the inertia only with the generic inertia.
// A program is built with the others off: they would make no other program.
MainSwitches EffectSwitches(const std::string& effectSource, bool relief);

}  // namespace kiv
