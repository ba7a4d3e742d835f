#pragma once

namespace kiv {

// Vertex stage shared by every framework pass: clip position from vPosition, `uv` from vUV
// (no maxUV scaling; passes that read the input apply maxUV themselves).
extern const char* const kPassVertexShader;

// A fragment stage on it that copies the texture `src` as it samples at `uv`.
extern const char* const kCopyFragment;

}  // namespace kiv
