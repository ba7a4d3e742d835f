#pragma once

namespace kiv {

// The framework's main(): derives the effect coordinate (displaced by the generic inertia
// when FX_GENERIC_INERTIA and FX_INERTIA are 1), runs the effect's renamed main, then applies the Studio 3D
// look when FX_MAKE_3D is 1. Keeps its own i_uv; only the effect source has it replaced.
// Begins with its own line break.
extern const char* const kWrapperMain;

}  // namespace kiv
