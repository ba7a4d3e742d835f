#pragma once

namespace kiv {

// Guarded forms of the fragile GLSL built-ins (fxPow, fxSqrt, fxLog, fxLog2, fxAtan,
// fxNormalize, fxSmoothstep), only in the overloads effects may rely on. Defined at degenerate
// inputs where the built-ins are undefined. Placed before the rewritten body and never
// rewritten itself, so the wrappers call the real built-ins.
// Begins with its own line break.
extern const char* const kFxWrapperLibrary;

}  // namespace kiv
