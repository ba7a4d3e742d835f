#pragma once

namespace kiv {

// Vertex stage shared by every framework pass: clip position from vPosition, `uv` from vUV
// (no maxUV scaling; passes that read the input apply maxUV themselves).
extern const char* const kPassVertexShader;

}  // namespace kiv
