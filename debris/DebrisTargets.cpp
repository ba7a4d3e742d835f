/*
 * Builds and tears down the debris pool's GPU targets: each set's four state targets with their
 * four-output framebuffer, then the atlas, and finally zeroes every target.
 */
#include "debris/DebrisTargets.h"

#include "debris/DebrisAtlasPass.h"

namespace kiv {

bool DebrisTargets::Create() {
  // Releasing first lets Create be called again on targets that already exist.
  Release();
  for (Set& set : sets_) {
    for (ffglex::FFGLFBO& state : set.state) {
      if (!state.Create(kPieceCount, 1, GL_RGBA32F)) {
        Release();
        return false;
      }
    }
    if (!set.stateOutput.Attach({&set.state[0], &set.state[1], &set.state[2], &set.state[3]})) {
      Release();
      return false;
    }
  }
  if (!atlas_.Create(kAtlasWidth, kAtlasHeight, GL_RGBA8)) {  // made last: it tells that all exist
    Release();
    return false;
  }
  for (Set& set : sets_)
    for (ffglex::FFGLFBO& state : set.state) state.Clear();
  atlas_.Clear();
  return true;
}

void DebrisTargets::Release() {
  for (Set& set : sets_) {
    set.stateOutput.Release();
    for (ffglex::FFGLFBO& state : set.state) state.Release();
  }
  atlas_.Release();
}

DebrisStateTextures DebrisTargets::Textures(const Set& set) {
  DebrisStateTextures t;
  // Slot i of the textures takes state target i, the same order in which the framebuffer attaches
  // them.
  for (int i = 0; i < 4; ++i) t.s[i] = set.state[i].GetTextureID();
  return t;
}

}  // namespace kiv
