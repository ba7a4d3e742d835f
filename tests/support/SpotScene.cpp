/*
 * Draws a scene frame as premultiplied RGBA8: a pixel is lit when any spot covers it at that
 * frame, and its grey is scaled by its alpha.
 */
#include "tests/support/SpotScene.h"

namespace kivtest {

std::vector<uint8_t> SpotScene::Frame(int frame) const {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      bool lit = false;
      for (const Spot& s : spots) {
        const int x0 = s.XAt(frame);
        lit = lit || (x >= x0 && x < x0 + s.width && y >= s.y && y < s.y + s.height);
      }
      // Example: spot 250 in a translucent column gives grey 250 * 128 / 255 = 125.
      const int alpha = x < translucentColumns ? 128 : lit ? 255 : backgroundAlpha;
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      p[0] = p[1] = p[2] = uint8_t((lit ? spot : background) * alpha / 255);
      p[3] = uint8_t(alpha);
    }
  return rgba;
}

SpotScene WalkingBodyScene(int width, int height) {
  // One spot 14 pixels wide at x 6, moving 3 pixels a frame and back every 10 frames.
  SpotScene scene{width, height, {{6, 8, 14, height - 14, 3, 30}}};
  scene.spot = 240;
  scene.background = scene.backgroundAlpha = 0;
  return scene;
}

}  // namespace kivtest
