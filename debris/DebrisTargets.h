#pragma once
// The debris pool's storage: two sets of four 96 x 1 RGBA32F state targets, and the 384 x 256
// RGBA8 piece atlas. One set is read while the other is written; they swap every step. The
// atlas is one: a step writes only the cells of pieces born in it, which nothing reads before.
#include "debris/DebrisSimulationPass.h"
#include "ffgl/FFGLFBO.h"

namespace kiv {

class DebrisTargets {
 public:
  struct Set {
    ffglex::FFGLFBO state[4];
    DebrisStateFramebuffer stateOutput;  // the four state targets as one draw's outputs
  };

  // Makes all nine targets (and each set's four-output framebuffer) cleared to zero: every
  // piece starts dead. A creation that fails part-way releases what it made and returns false,
  // so the next call starts over.
  bool Create();
  void Release();
  bool Exist() const { return atlas_.Exists(); }

  Set& Read() { return sets_[read_]; }
  Set& Write() { return sets_[1 - read_]; }
  const Set& Read() const { return sets_[read_]; }
  void Swap() { read_ = 1 - read_; }
  int ReadIndex() const { return read_; }

  const ffglex::FFGLFBO& Atlas() const { return atlas_; }

  static DebrisStateTextures Textures(const Set& set);

 private:
  Set sets_[2];
  ffglex::FFGLFBO atlas_;
  int read_ = 0;  // kept through Release, like the clock and the frame counter
};

}  // namespace kiv
