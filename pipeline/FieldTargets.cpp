/*
 * Allocates and releases the field passes' targets as one set. Allocate keeps the set when the
 * size matches. Otherwise, under the FailedSize rule, it releases everything and builds the
 * persistent kind, then the per-frame kind, releasing all again if any target fails. Release also
 * forgets a failed size, so the next Allocate tries it again.
 */
#include "pipeline/FieldTargets.h"

#include "ffgl/ScopedBindings.h"
#include "ffgl/TextureChecks.h"

namespace kiv {

namespace {
// A new target is cleared so its first read as history finds zeros.
bool MakeCleared(ffglex::FFGLFBO& fbo, Size size) {
  if (!fbo.Create(size.width, size.height, GL_RGBA16F)) return false;
  fbo.Clear();
  return true;
}
}  // namespace

bool PersistentFieldTargets::Build(Size field, bool withMotion) {
  // The mask pair is left uncleared here, unlike the motion and physics pairs; the warm-up
  // restarted next governs when its history is blended.
  if (!maskField.Half(0).Create(field.width, field.height, GL_RGBA16F) ||
      !maskField.Half(1).Create(field.width, field.height, GL_RGBA16F))
    return false;
  maskField.RestartWarmUp();

  // Clears act on the whole target; the viewport is kept as the clears found it.
  ffglex::ScopedViewport keep(0, 0, field.width, field.height);
  if (withMotion) {
    if (!MakeCleared(motionField.Half(0), field) || !MakeCleared(motionField.Half(1), field)) return false;
    motionField.RestartWarmUp();
  }
  for (int half = 0; half < 2; ++half) {
    ffglex::FFGLFBO& body = physics.Half(half, FieldTargets::kBody);
    ffglex::FFGLFBO& spring = physics.Half(half, FieldTargets::kSpring);
    // Attaches the spring and body of one half to a single framebuffer, so the physics pass writes
    // both in one draw.
    if (!MakeCleared(body, field) || !MakeCleared(spring, field) ||
        !physicsWrite[half].Attach({&spring, &body}))
      return false;
  }
  physics.RestartWarmUp();
  return true;
}

void PersistentFieldTargets::Release() {
  maskField.Release();
  motionField.Release();
  for (PhysicsFramebuffer& write : physicsWrite) write.Release();
  physics.Release();
}

bool PerFrameFieldTargets::Build(Size field, bool genericInertia) {
  const Size gradient = FlowGradientSize(field);
  if (!rawMask.Create(field.width, field.height, GL_RGBA16F) ||
      !blurScratch.Create(field.width, field.height, GL_RGBA16F) ||
      !flowGradient.Create(gradient.width, gradient.height, GL_RGBA32F))
    return false;
  // Without generic inertia, Inertia() and InertiaBound() stay unmade.
  if (!genericInertia) return true;
  const Size bound = BoundSize(field);
  return inertia.Create(field.width, field.height, GL_RGBA16F) &&
         inertiaBound.Create(bound.width, bound.height, GL_R32F);
}

void PerFrameFieldTargets::Release() {
  rawMask.Release();
  blurScratch.Release();
  flowGradient.Release();
  inertia.Release();
  inertiaBound.Release();
}

bool FieldTargets::Fits(int64_t fieldHeight) {
  // The gradient adds 2 × kFlowGradientMargin texels per axis, for example a 480x270 field becomes
  // 488x278, so both sizes are checked.
  if (!ffglex::TextureSizeFits(kFieldWidth, fieldHeight)) return false;
  const Size gradient = FlowGradientSize({kFieldWidth, int(fieldHeight)});
  return ffglex::TextureSizeFits(gradient.width, gradient.height);
}

bool FieldTargets::Allocate(int fieldHeight, bool withMotion, bool genericInertia, FrameInterval& interval) {
  const Size wanted{kFieldWidth, fieldHeight};
  // Besides the size match, the two per-frame targets must exist for the kept set to count as
  // built.
  if (size_ == wanted && perFrame_.rawMask.Exists() && perFrame_.blurScratch.Exists()) return true;
  const bool made = failed_.Try(wanted, [&] {
    // Freeing the old set first means the new size never needs memory for both.
    ReleaseTargets();
    if (persistent_.Build(wanted, withMotion) && perFrame_.Build(wanted, genericInertia)) return true;
    ReleaseTargets();  // dropped whole
    return false;
  });
  if (!made) return false;
  size_ = wanted;
  // The interval resets only when the targets are made anew, not when an existing set is kept.
  interval.Reset();
  return true;
}

void FieldTargets::Release() {
  ReleaseTargets();
  // Without this, a size that failed before would be refused without another attempt.
  failed_.Forget();
}

void FieldTargets::ReleaseTargets() {
  persistent_.Release();
  perFrame_.Release();
  // Clears the recorded size, so Allocated reports none and the next Allocate cannot match it.
  size_ = {};
}

}  // namespace kiv
