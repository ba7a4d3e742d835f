#pragma once
// Watches Render step by step: its stages and, inside the field stage, each field step that
// runs this frame. A benchmark times the steps, a test reads what each one wrote; the frame is
// the same with or without a watcher.
#include "ffgl/FFGLFBO.h"

namespace kiv {

// Render's stages, in frame order; the field steps run inside kFieldStage.
inline constexpr const char* kStabiliseStage = "stabilise";
inline constexpr const char* kFieldStage = "fields";
inline constexpr const char* kOutputStage = "output";

// The targets a step wrote, in the order its pass writes them (the physics: spring, body).
// Empty for a stage that wrote nothing the watcher can read (the stabilisation while it is off).
struct StepTargets {
  const ffglex::FFGLFBO* written[2] = {nullptr, nullptr};
  int count = 0;
};

class StepObserver {
 public:
  virtual void StepBegins(const char* step) = 0;
  virtual void StepEnded(const char* step, const StepTargets& targets) = 0;

 protected:
  ~StepObserver() = default;
};

}  // namespace kiv
