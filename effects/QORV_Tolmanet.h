#pragma once
// The starburst effect: darkens the picture and draws radial bursts on tracked blobs and,
// sparsely, over bright parts of the picture.
#include "blobs/BlobFX.h"

class QORV_Tolmanet : public kiv::BlobFX {
 public:
  QORV_Tolmanet();
  ~QORV_Tolmanet() override;

 protected:
  void SetBlobPlaces(ffglex::FFGLShader& main, const float boxes[kiv::kMaxBlobCount * 4],
                     const float infos[kiv::kMaxBlobCount * 4]) override;
};
