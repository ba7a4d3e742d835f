#pragma once
// The instance factory's one link to the effect above this layer: the effect the library is
// built for defines this function, so the factory names no effect.
class CFFGLPlugin;

namespace kiv {

// A new instance of the library's effect, or nullptr when out of memory.
CFFGLPlugin* NewEffectInstance();

}  // namespace kiv
