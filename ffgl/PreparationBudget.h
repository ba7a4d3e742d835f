#pragma once
// What one frame may spend on programs it does not draw with yet, so that no frame of a show
// waits long for the driver: compiles handed to it, and first draws into a scratch target (a
// driver may generate a program's machine code only when it is first drawn, for the state it
// is drawn with).
namespace ffglex {

struct PreparationBudget {
  // After the first frame, every frame may start one compile and make one first draw.
  static constexpr int kCompilesPerFrame = 1;
  static constexpr int kFirstDrawsPerFrame = 1;

  int compiles = kCompilesPerFrame;
  int firstDraws = kFirstDrawsPerFrame;
  bool waits = false;  // compiles wait for the driver's result (GL initialisation, tests)

  // Everything at once, compiles waiting for their result.
  static PreparationBudget Unlimited() { return {1 << 30, 1 << 30, true}; }

  bool TakeCompile() { return compiles > 0 ? (--compiles, true) : false; }
  bool TakeFirstDraw() { return firstDraws > 0 ? (--firstDraws, true) : false; }
};

}  // namespace ffglex
