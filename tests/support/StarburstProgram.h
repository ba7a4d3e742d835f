#pragma once
// The starburst's main program texts exactly as an instance builds them, and its blob uniforms
// as the effect uploads them. Header-only.
#include <algorithm>
#include <string>

#include "effects/QORV_Tolmanet.h"
#include "effects/StarburstBlobs.h"
#include "ffgl/FFGLShader.h"

namespace kivtest {

inline std::string VertexText() { return QORV_Tolmanet().MainVertexText(); }
inline std::string StarburstFragment() { return QORV_Tolmanet().MainFragmentText(); }

// The first `count` boxes and infos, the rest zero.
inline void SetBlobs(ffglex::FFGLShader& program, int count, const float* boxes, const float* infos,
                     float radius) {
  float allBoxes[kiv::kMaxBlobCount * 4] = {}, allInfos[kiv::kMaxBlobCount * 4] = {},
                                      discs[kiv::kMaxBlobCount * 4];
  std::copy(boxes, boxes + 4 * count, allBoxes);
  std::copy(infos, infos + 4 * count, allInfos);
  kiv::StarburstBlobDiscs(allBoxes, allInfos, radius, discs);
  program.SetVec4Array("blobDisc", kiv::kMaxBlobCount, discs);
  program.SetVec4Array("blobInfo", kiv::kMaxBlobCount, allInfos);
}

}  // namespace kivtest
