#pragma once

namespace kiv {

// GLSL shared by every effect: field access, coordinates, hashes and noises, colour and
// premultiplied output, and the relief and Studio 3D shading. Written with the plain built-in
// names; the main-program assembly rewrites them to the guarded fx forms.
// Requires resolution, time, inputTexture, Scope, Mask_Source, Luma_Key and Inertia above it.
// Begins with its own line break so pieces can be joined without separators.
extern const char* const kCommonLibrary;

}  // namespace kiv
