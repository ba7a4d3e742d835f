#pragma once
// Scoped GL bindings: each saves nothing it does not need and restores the state the host
// contract expects (or the exact previous state where the host may have set something else).
#include "ffgl/GL.h"

namespace ffglex {

// Within a frame the renderer knows which framebuffers and viewport are bound, so scoped
// bindings opened there restore from this record instead of asking the driver: state queries
// stall threaded drivers. Scoped bindings keep the record current as they bind and unbind.
struct FrameBindings {
  GLint drawFramebuffer = 0;
  GLint readFramebuffer = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  bool hostScissorTest = false;  // as the host left it; offscreen passes turn it off
  bool scissorTest = false;      // as it is now
  // Sampler objects bound on the first units, each asked for on the unit's first use.
  static constexpr GLuint kRecordedUnits = 16;
  GLint sampler[kRecordedUnits] = {};
  unsigned samplerKnown = 0;  // bit u: sampler[u] holds what is bound on unit u
};

// The record of the innermost ScopedFrameBindings on this thread, or null.
inline FrameBindings*& KnownFrameBindings() {
  static thread_local FrameBindings* known = nullptr;
  return known;
}

// Queries the bindings once and makes them known to scoped bindings until the scope ends.
// Every framebuffer and viewport change inside the scope must go through the scoped bindings.
class ScopedFrameBindings {
 public:
  ScopedFrameBindings() : outer_(KnownFrameBindings()) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &state_.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &state_.readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, state_.viewport);
    state_.hostScissorTest = state_.scissorTest = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    KnownFrameBindings() = &state_;
  }
  ~ScopedFrameBindings() { KnownFrameBindings() = outer_; }
  ScopedFrameBindings(const ScopedFrameBindings&) = delete;
  ScopedFrameBindings& operator=(const ScopedFrameBindings&) = delete;

  const FrameBindings& State() const { return state_; }

 private:
  FrameBindings state_;
  FrameBindings* outer_;
};

// Binds GL_FRAMEBUFFER; restores the previous draw and read framebuffers.
class ScopedFBOBinding {
 public:
  explicit ScopedFBOBinding(GLuint fbo) : known_(KnownFrameBindings()) {
    if (known_) {
      prevDraw_ = known_->drawFramebuffer;
      prevRead_ = known_->readFramebuffer;
      known_->drawFramebuffer = known_->readFramebuffer = GLint(fbo);
    } else {
      glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw_);
      glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead_);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  }
  ~ScopedFBOBinding() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead_));
    if (known_) {
      known_->drawFramebuffer = prevDraw_;
      known_->readFramebuffer = prevRead_;
    }
  }
  ScopedFBOBinding(const ScopedFBOBinding&) = delete;
  ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

 private:
  FrameBindings* known_;
  GLint prevDraw_ = 0, prevRead_ = 0;
};

// Binds GL_READ_FRAMEBUFFER alone (a blit's source); restores the previous read framebuffer.
class ScopedReadFramebufferBinding {
 public:
  explicit ScopedReadFramebufferBinding(GLuint fbo) : known_(KnownFrameBindings()) {
    if (known_) {
      prev_ = known_->readFramebuffer;
      known_->readFramebuffer = GLint(fbo);
    } else {
      glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prev_);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  }
  ~ScopedReadFramebufferBinding() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prev_));
    if (known_) known_->readFramebuffer = prev_;
  }
  ScopedReadFramebufferBinding(const ScopedReadFramebufferBinding&) = delete;
  ScopedReadFramebufferBinding& operator=(const ScopedReadFramebufferBinding&) = delete;

 private:
  FrameBindings* known_;
  GLint prev_ = 0;
};

// Binds a program; leaves no program bound at scope end.
class ScopedShaderBinding {
 public:
  explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
  ~ScopedShaderBinding() { glUseProgram(0); }
  ScopedShaderBinding(const ScopedShaderBinding&) = delete;
  ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

// Binds a texture on the active unit; binds 0 on that unit at scope end.
class ScopedTextureBinding {
 public:
  ScopedTextureBinding(GLenum target, GLuint texture) : target_(target) { glBindTexture(target, texture); }
  ~ScopedTextureBinding() { glBindTexture(target_, 0); }
  ScopedTextureBinding(const ScopedTextureBinding&) = delete;
  ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

 private:
  GLenum target_;
};

// The sampler object on the active unit `unit`: from the frame's record when there is one.
inline GLint BoundSampler(GLuint unit) {
  FrameBindings* known = KnownFrameBindings();
  if (!known || unit >= FrameBindings::kRecordedUnits) {
    GLint sampler = 0;
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    return sampler;
  }
  if (!(known->samplerKnown & (1u << unit))) {
    glGetIntegerv(GL_SAMPLER_BINDING, &known->sampler[unit]);
    known->samplerKnown |= 1u << unit;
  }
  return known->sampler[unit];
}
inline void RecordSampler(GLuint unit, GLint sampler) {
  FrameBindings* known = KnownFrameBindings();
  if (known && unit < FrameBindings::kRecordedUnits && (known->samplerKnown & (1u << unit)))
    known->sampler[unit] = sampler;
}

// A 2D texture on a given unit, read through the texture's own filtering and wrapping: a
// sampler object the host left on the unit is set aside for the scope and put back after.
// Unbinds on its own unit (whatever unit is active by then) and leaves unit 0 active, so any
// number of them may nest.
class ScopedUnitTexture {
 public:
  ScopedUnitTexture(GLuint unit, GLuint texture) : unit_(unit) {
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, texture);
    hostSampler_ = BoundSampler(unit_);
    if (hostSampler_ != 0) {
      glBindSampler(unit_, 0);
      RecordSampler(unit_, 0);
    }
  }
  ~ScopedUnitTexture() {
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (hostSampler_ != 0) {
      glBindSampler(unit_, GLuint(hostSampler_));
      RecordSampler(unit_, hostSampler_);
    }
    glActiveTexture(GL_TEXTURE0);
  }
  ScopedUnitTexture(const ScopedUnitTexture&) = delete;
  ScopedUnitTexture& operator=(const ScopedUnitTexture&) = delete;

 private:
  GLuint unit_;
  GLint hostSampler_ = 0;
};

// Makes `unit` the active texture unit for the scope and unit 0 after, as the scoped unit
// bindings leave it.
class ScopedActiveUnit {
 public:
  explicit ScopedActiveUnit(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
  ~ScopedActiveUnit() { glActiveTexture(GL_TEXTURE0); }
  ScopedActiveUnit(const ScopedActiveUnit&) = delete;
  ScopedActiveUnit& operator=(const ScopedActiveUnit&) = delete;
};

// The scissor test on or off for the scope; the setting before is put back after. The host's
// scissor box is meant for its own drawing: a frame turns the test off for its offscreen passes
// and back to the host's setting (HostScissorTest) for a draw into the host's framebuffer.
class ScopedScissorTest {
 public:
  explicit ScopedScissorTest(bool on) : known_(KnownFrameBindings()) {
    current_ = was_ = known_ ? known_->scissorTest : glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    Set(on);
  }
  ~ScopedScissorTest() { Set(was_); }
  ScopedScissorTest(const ScopedScissorTest&) = delete;
  ScopedScissorTest& operator=(const ScopedScissorTest&) = delete;

 private:
  void Set(bool on) {
    if (on == current_) return;
    if (on)
      glEnable(GL_SCISSOR_TEST);
    else
      glDisable(GL_SCISSOR_TEST);
    current_ = on;
    if (known_) known_->scissorTest = on;
  }

  FrameBindings* known_;
  bool was_, current_;
};

// The scissor test as the host had it when the frame began (as it is now outside a frame).
inline bool HostScissorTest() {
  const FrameBindings* known = KnownFrameBindings();
  return known ? known->hostScissorTest : glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
}

// Pixel packing as glReadPixels into a tightly packed buffer needs it: no row length, no skips,
// no byte swapping, the given alignment. Whatever the host left set is put back after.
class ScopedTightPacking {
 public:
  explicit ScopedTightPacking(GLint alignment) {
    const GLint wanted[kCount] = {0, 0, 0, 0, alignment};
    for (int i = 0; i < kCount; ++i) {
      glGetIntegerv(kNames[i], &saved_[i]);
      if (saved_[i] != wanted[i]) glPixelStorei(kNames[i], wanted[i]);
      changed_[i] = saved_[i] != wanted[i];
    }
  }
  ~ScopedTightPacking() {
    for (int i = 0; i < kCount; ++i)
      if (changed_[i]) glPixelStorei(kNames[i], saved_[i]);
  }
  ScopedTightPacking(const ScopedTightPacking&) = delete;
  ScopedTightPacking& operator=(const ScopedTightPacking&) = delete;

 private:
  // Every pack parameter glReadPixels honours; image height and skip images act on 3D only.
  static constexpr int kCount = 5;
  static constexpr GLenum kNames[kCount] = {GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS,
                                            GL_PACK_SWAP_BYTES, GL_PACK_ALIGNMENT};
  GLint saved_[kCount] = {};
  bool changed_[kCount] = {};
};

class ScopedVAOBinding {
 public:
  explicit ScopedVAOBinding(GLuint vao) { glBindVertexArray(vao); }
  ~ScopedVAOBinding() { glBindVertexArray(0); }
  ScopedVAOBinding(const ScopedVAOBinding&) = delete;
  ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;
};

// Binds a buffer target and restores whatever was bound there before.
class ScopedBufferBinding {
 public:
  ScopedBufferBinding(GLenum target, GLenum bindingQuery, GLuint buffer) : target_(target) {
    glGetIntegerv(bindingQuery, &prev_);
    glBindBuffer(target, buffer);
  }
  ~ScopedBufferBinding() { glBindBuffer(target_, GLuint(prev_)); }
  ScopedBufferBinding(const ScopedBufferBinding&) = delete;
  ScopedBufferBinding& operator=(const ScopedBufferBinding&) = delete;

 private:
  GLenum target_;
  GLint prev_ = 0;
};

// Sets the viewport and puts the previous one back.
class ScopedViewport {
 public:
  ScopedViewport(GLint x, GLint y, GLsizei w, GLsizei h) : known_(KnownFrameBindings()) {
    if (known_) {
      for (int i = 0; i < 4; ++i) prev_[i] = known_->viewport[i];
      known_->viewport[0] = x;
      known_->viewport[1] = y;
      known_->viewport[2] = w;
      known_->viewport[3] = h;
    } else {
      glGetIntegerv(GL_VIEWPORT, prev_);
    }
    glViewport(x, y, w, h);
  }
  ~ScopedViewport() {
    glViewport(prev_[0], prev_[1], prev_[2], prev_[3]);
    if (known_)
      for (int i = 0; i < 4; ++i) known_->viewport[i] = prev_[i];
  }
  ScopedViewport(const ScopedViewport&) = delete;
  ScopedViewport& operator=(const ScopedViewport&) = delete;

 private:
  FrameBindings* known_;
  GLint prev_[4] = {0, 0, 0, 0};
};

}  // namespace ffglex
