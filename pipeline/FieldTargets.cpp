#include "pipeline/FieldTargets.h"

#include "ffgl/ScopedBindings.h"
#include "ffgl/TextureChecks.h"

namespace kiv {

namespace {
bool MakeCleared(ffglex::FFGLFBO& fbo, int w, int h) {
  if (!fbo.Create(w, h, GL_RGBA16F)) return false;
  fbo.Clear();
  return true;
}
}  // namespace

bool FieldTargets::Fits(int64_t fieldHeight) {
  if (!ffglex::TextureSizeFits(kFieldWidth, fieldHeight)) return false;
  const Size gradient = FlowGradientSize({kFieldWidth, int(fieldHeight)});
  return ffglex::TextureSizeFits(gradient.width, gradient.height);
}

bool FieldTargets::Allocate(int fieldHeight, bool withMotion, bool genericInertia, FrameInterval& interval) {
  const Size wanted{kFieldWidth, fieldHeight};
  if (size_ == wanted && rawMask.Exists() && blurScratch.Exists()) return true;
  // Building a set that cannot be made every frame would cost a frame's worth of allocations
  // each time for nothing.
  if (failed_ == wanted) return false;
  ReleaseTargets();
  if (!Build(wanted, withMotion, genericInertia)) {
    ReleaseTargets();  // dropped whole
    failed_ = wanted;
    return false;
  }
  failed_ = {};
  interval.Reset();
  return true;
}

bool FieldTargets::Build(Size size, bool withMotion, bool genericInertia) {
  const int w = size.width, h = size.height;
  if (!rawMask.Create(w, h, GL_RGBA16F) || !blurScratch.Create(w, h, GL_RGBA16F) ||
      !maskField.Half(0).Create(w, h, GL_RGBA16F) || !maskField.Half(1).Create(w, h, GL_RGBA16F))
    return false;
  size_ = size;
  maskField.warm.Restart();

  // Clears act on the whole target; the viewport is kept as the clears found it.
  ffglex::ScopedViewport keep(0, 0, w, h);
  if (withMotion) {
    if (!MakeCleared(motionField.Half(0), w, h) || !MakeCleared(motionField.Half(1), w, h)) return false;
    motionField.warm.Restart();
  }
  if (!MakeCleared(physics.Half(0, kBody), w, h) || !MakeCleared(physics.Half(0, kSpring), w, h)) return false;
  if (genericInertia && !inertia.Create(w, h, GL_RGBA16F)) return false;
  const Size bound = BoundSize(size_);
  if (genericInertia && (!inertiaBound.Create(bound.width, bound.height, GL_R32F) ||
                         !inertiaBoundScratch.Create(bound.width, bound.height, GL_R32F)))
    return false;
  const Size gradient = FlowGradientSize(size_);
  if (!flowGradient.Create(gradient.width, gradient.height, GL_RGBA32F)) return false;
  if (!MakeCleared(physics.Half(1, kBody), w, h) || !MakeCleared(physics.Half(1, kSpring), w, h)) return false;
  for (int half = 0; half < 2; ++half)
    if (!physicsWrite[half].Attach({&physics.Half(half, kSpring), &physics.Half(half, kBody)})) return false;
  physics.warm.Restart();
  return true;
}

void FieldTargets::Release() {
  ReleaseTargets();
  failed_ = {};
}

void FieldTargets::ReleaseTargets() {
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
