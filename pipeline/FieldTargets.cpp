#include "pipeline/FieldTargets.h"

#include "ffgl/ScopedBindings.h"

namespace kiv {

namespace {
bool MakeCleared(ffglex::FFGLFBO& fbo, int w, int h) {
  if (!fbo.Create(w, h, GL_RGBA16F)) return false;
  fbo.Clear();
  return true;
}
}  // namespace

bool FieldTargets::Allocate(int fieldHeight, bool withMotion, bool genericInertia, FrameInterval& interval) {
  const int w = kFieldWidth, h = fieldHeight;
  if (size_ == Size{w, h} && rawMask.Exists() && blurScratch.Exists()) return true;

  Release();
  // A set that fails part-way is dropped whole, so the next frame builds it again.
  const auto fail = [this] {
    Release();
    return false;
  };
  if (!rawMask.Create(w, h, GL_RGBA16F) || !blurScratch.Create(w, h, GL_RGBA16F) ||
      !maskField.Half(0).Create(w, h, GL_RGBA16F) || !maskField.Half(1).Create(w, h, GL_RGBA16F))
    return fail();
  size_ = {w, h};
  maskField.warm.Restart();

  // Clears act on the whole target; the viewport is kept as the clears found it.
  ffglex::ScopedViewport keep(0, 0, w, h);
  if (withMotion) {
    if (!MakeCleared(motionField.Half(0), w, h) || !MakeCleared(motionField.Half(1), w, h)) return fail();
    motionField.warm.Restart();
  }
  if (!MakeCleared(physics.Half(0, kBody), w, h) || !MakeCleared(physics.Half(0, kSpring), w, h))
    return fail();
  if (genericInertia && !inertia.Create(w, h, GL_RGBA16F)) return fail();
  const Size bound = BoundSize(size_);
  if (genericInertia && (!inertiaBound.Create(bound.width, bound.height, GL_R32F) ||
                         !inertiaBoundScratch.Create(bound.width, bound.height, GL_R32F)))
    return fail();
  const Size gradient = FlowGradientSize(size_);
  if (!flowGradient.Create(gradient.width, gradient.height, GL_RGBA32F)) return fail();
  if (!MakeCleared(physics.Half(1, kBody), w, h) || !MakeCleared(physics.Half(1, kSpring), w, h))
    return fail();
  for (int half = 0; half < 2; ++half)
    if (!physicsWrite[half].Attach(physics.Half(half, kSpring), physics.Half(half, kBody))) return fail();
  physics.warm.Restart();
  interval.Reset();
  return true;
}

void FieldTargets::Release() {
  rawMask.Release();
  blurScratch.Release();
  inertia.Release();
  inertiaBound.Release();
  inertiaBoundScratch.Release();
  flowGradient.Release();
  maskField.Release();
  motionField.Release();
  for (PhysicsFramebuffer& write : physicsWrite) write.Release();
  physics.Release();
  size_ = {};
}

}  // namespace kiv
