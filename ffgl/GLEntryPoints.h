#pragma once

namespace ffglex {

// Resolves the OpenGL entry points once per process, with a context current; the first
// answer (success or failure) holds for the life of the process.
bool LoadGLEntryPoints();

}  // namespace ffglex
