#pragma once

namespace kiv {

// The starburst effect's fragment source, written against i_uv and its own main(); the
// main-program assembly renames and wraps it. Reads the parameters Radius, Spikes, Hue, Extra,
// Dim, Volume_3D and Mix and the blob uniforms blobDisc, blobInfo and blobCount.
extern const char* const kStarburstSource;

}  // namespace kiv
