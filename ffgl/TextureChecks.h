#pragma once
// Checks on sizes and texture names that come from the host, made before the GL sees them.
#include <cstdint>

#include "ffgl/GL.h"

namespace ffglex {

// True when a 2D texture of this size may be allocated on the current context: both sides in
// 1..GL_MAX_TEXTURE_SIZE. Drivers abort on some oversized requests instead of reporting them.
bool TextureSizeFits(int64_t width, int64_t height);

// True when `name` is a live texture whose target is GL_TEXTURE_2D. Leaves the GL error state
// as it found it: no error of its own, the host's pending errors still pending.
bool IsLive2DTexture(GLuint name);

}  // namespace ffglex
