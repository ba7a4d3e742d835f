#pragma once
#include "shaders/GlslText.h"

namespace kiv {

// GLSL shared by every effect: field access, coordinates, hashes and noises, colour and
// premultiplied output, and the relief and Studio 3D shading. Written with the plain built-in
// names; the main-program assembly rewrites them to the guarded fx forms.
// Requires resolution, time, inputTexture, Scope, Mask_Source, Luma_Key and Inertia above it.
// Begins with its own line break so pieces can be joined without separators.
extern const char* const kCommonLibrary;

// The Studio 3D look's rim tube is Studio_3D times this wide.
KIV_SHARED_FLOAT(kStudioTubeWidth, 0.6);

// GLSL, part of the library and needing nothing above it: how far the relief's field reads
// reach (the slopes' step in texels, the drop shadow's offsets), where a rim tube can show at
// a blurred mask level, tubeMayShow(b, width, inset, lumpy), and the Studio 3D look's own
// tube, studioTubeMayShow(b, Studio_3D).
extern const char* const kReliefReach;

}  // namespace kiv
