// Render's wiring on a real driver, step by step: at the end of each step the pipeline reports,
// a model runs the same pass from the inputs that step should get (which half of each pair, the
// stabilised or the host input, the previous or the new frame interval, the warm-up flags, the
// inertia pre-filter), checks that the steps those inputs come from have run this frame, and
// the targets the step wrote must equal the model's. Which steps run is checked per frame; their
// order is the pipeline's own. The main pass is seen from its SetMainUniforms hook: textures on
// its units and its uniforms. The frame inputs (clock, tempo, bar phase and the bar counter) are
// read from the main program the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/ScopedBindings.h"
#include "pipeline/FieldMath.h"
#include "pipeline/FlowGradientPass.h"
#include "pipeline/InertiaBoundPass.h"
#include "pipeline/PhysicsPass.h"
#include "pipeline/StepObserver.h"
#include "shaders/PassProgram.h"
#include "plugin/FXBase.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/HostFrame.h"
#include "tests/support/TestPeer.h"
#include "tests/support/LiveEffectTest.h"

namespace {

// Uses every field, the field texel, the resolution, the frame inputs and the bar clock, so none
// of their uniforms is optimised away, not even in a variant without the relief or the inertia
// filter; it names neither the body velocity nor the inertia, so the generic inertia is on.
const char* const kProbeSource = R"GLSL(
void main()
{
    vec2 uv = i_uv / maxUV;
    vec4 probe = field(uv) + motionAt(uv) + texture(physField, uv) +
                 vec4(time, deltaTime, float(frame), bpm + phase + beatClock) + vec4(fieldTexel, resolution);
    fragColor = srcPM(uv) * 0.5 + 1e-9 * probe;
}
)GLSL";

// What the main pass sees just before its draw.
struct MainPassView {
  GLint activeUnit = 0;
  GLint unitTexture[16] = {};
  GLint samplers[6] = {};  // inputTexture, maskField, motionField, physField, inertiaField, inertiaBound
  float maxUV[2] = {}, fieldTexel[2] = {}, resolution[2] = {};
  float inertiaPre = -1, beatClock = -1, time = -1, deltaTime = -1, bpm = -1, phase = -1;
  GLint frame = -1;
  bool inertiaInputs = false;  // the program has fxInertiaPre and inertiaField
  bool boundInput = false;     // the program has inertiaBound
};

class ProbeEffect : public FXBase {
 public:
  ProbeEffect() {
    EnableMotionField();
    setup(kProbeSource, 1, 2, 0);
  }
  void SetMainUniforms() override {
    ++mainPasses;
    const GLuint program = MainShader().GetGLID();
    glGetIntegerv(GL_ACTIVE_TEXTURE, &seen.activeUnit);
    for (GLuint unit : {0u, 1u, 3u, 5u, 14u, 15u}) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &seen.unitTexture[unit]);
    }
    glActiveTexture(GLenum(seen.activeUnit));
    const auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
    // The variant for Inertia 0 has the displacement, and with it the inertia inputs, compiled out.
    seen.inertiaInputs = at("fxInertiaPre") >= 0 && at("inertiaField") >= 0;
    seen.boundInput = at("inertiaBound") >= 0;
    const char* samplers[] = {"inputTexture", "maskField",    "motionField",
                              "physField",    "inertiaField", "inertiaBound"};
    for (int i = 0; i < 6; ++i)
      if (i < 4 || (i == 4 && seen.inertiaInputs) || (i == 5 && seen.boundInput))
        glGetUniformiv(program, at(samplers[i]), &seen.samplers[i]);
    glGetUniformfv(program, at("maxUV"), seen.maxUV);
    glGetUniformfv(program, at("fieldTexel"), seen.fieldTexel);
    glGetUniformfv(program, at("resolution"), seen.resolution);
    if (seen.inertiaInputs) glGetUniformfv(program, at("fxInertiaPre"), &seen.inertiaPre);
    glGetUniformfv(program, at("beatClock"), &seen.beatClock);
    glGetUniformfv(program, at("time"), &seen.time);
    glGetUniformfv(program, at("deltaTime"), &seen.deltaTime);
    glGetUniformfv(program, at("bpm"), &seen.bpm);
    glGetUniformfv(program, at("phase"), &seen.phase);
    glGetUniformiv(program, at("frame"), &seen.frame);
  }
  MainPassView seen;
  int mainPasses = 0;
};

using Instance = kivtest::BasicEffectInstance<ProbeEffect>;

class RenderWiring : public kivtest::LiveEffectTest {};

// ---- the model of the frame order ----

float ModelFieldHeight(int w, int h) {
  return float(std::max(16.0, std::round(double(std::max(1, h)) * 480.0 / double(std::max(1, w)))));
}

struct Settings {
  double time;
  float scope = 1, edgeSmooth = 0.8f, inertia = 1, renderScale = 1;  // 1 "Full", 3 "50%"
  int sdkW = 64, sdkH = 36, viewportW = 64, viewportH = 36;
};

// A temporal pass blends with its history once two frames have run since its restart.
float Warm(int counter) { return counter < 1 ? 1.f : 0.f; }

struct Pair {
  ffglex::FFGLFBO half[2];
  int index = 0, warm = 2;
  ffglex::FFGLFBO& Current() { return half[index]; }
  ffglex::FFGLFBO& Other() { return half[1 - index]; }
  void Advance() {
    index = 1 - index;
    warm = std::max(0, warm - 1);
  }
  void Release() { half[0].Release(), half[1].Release(); }
};

float MaxDifference(const ffglex::FFGLFBO& a, const ffglex::FFGLFBO& b) {
  const std::vector<float> x = kivtest::ReadPixels(a), y = kivtest::ReadPixels(b);
  if (x.size() != y.size() || x.empty()) return 1e9f;
  float d = 0;
  for (size_t i = 0; i < x.size(); ++i) d = std::max(d, std::fabs(x[i] - y[i]));
  return d;
}

using Targets = std::vector<const ffglex::FFGLFBO*>;

class FrameModel {
 public:
  FrameModel() {
    steps_ = {
        {kiv::kStabiliseStage, {}, [this] { return Stabilise(); }},
        {"mask", {kiv::kStabiliseStage}, [this] { return Mask(); }},
        {"blur h", {"mask"}, [this] { return Blur(0, rawMask_, scratch_); }},
        {"blur v", {"blur h"}, [this] { return Blur(1, scratch_, rawMask_); }},
        {"smooth", {"blur v"}, [this] { return Smooth(); }},
        {"motion", {kiv::kStabiliseStage}, [this] { return Motion(); }},
        {"flow gradient", {"smooth"}, [this] { return FlowGradient(); }},
        {"physics", {"smooth", "flow gradient"}, [this] { return Physics(); }},
        {"inertia low-pass", {"physics"}, [this] { return LowPass(); }},
        {"inertia bound", {"physics"}, [this] { return Bound(); }},
    };
  }
  bool Compile() {
    return mask_.Compile() && blur_.Compile() && smooth_.Compile() && motion_.Compile() &&
           gradient_.Compile() && physics_.Compile() && low_.Compile() && bound_.Compile() &&
           stabilise_.Compile() && quad_.Initialise();
  }
  ~FrameModel() {
    for (Pair* p : {&maskField, &motionField, &body, &spring, &stabilised}) p->Release();
    for (ffglex::FFGLFBO* t : {&rawMask_, &scratch_, &inertia, &gradientField_, &boundField_})
      t->Release();
    physicsWrite_.Release();
    mask_.Release(), blur_.Release(), smooth_.Release(), motion_.Release(), gradient_.Release(),
        physics_.Release(), low_.Release(), bound_.Release();
    stabilise_.Release();
    quad_.Release();
  }

  // Before a frame of the host input `input` (content w x h in an allocated hw x hh texture).
  void BeginFrame(const Settings& s, GLuint input, int w, int h, int hw, int hh) {
    s_ = s;
    input_ = input, hw_ = hw, hh_ = hh;
    ran.clear();
    fieldH_ = int(ModelFieldHeight(s.sdkW, s.sdkH));
    if (fieldH_ != builtH_) Rebuild();
    texel_ = {1.f / 480.f, 1.f / float(fieldH_)};
    maxUV_ = {float(w) / float(hw), float(h) / float(hh)};
    scale_ = s.renderScale == 3 ? 0.5f : 1.f;
    scaledW_ = std::max(16, int(std::round(float(s.viewportW) * scale_)));
    scaledH_ = std::max(16, int(std::round(float(s.viewportH) * scale_)));
    prefilter = double(scaledW_) * double(scaledH_) > 4000000.0;
  }

  // The field stage begins: the passes ahead of the physics keep last frame's interval, the
  // physics and after use the new one.
  void BeginFields() {
    previousDt_ = frameDt_;
    const double now = s_.time;
    frameDt_ = lastTime_ < 0.0 || now <= lastTime_
                   ? 1.f / 60.f
                   : float(std::clamp(now - lastTime_, 1.0 / 240.0, 1.0 / 15.0));
    lastTime_ = now;
  }

  // At the end of the pipeline's step `name`: the model's pass for it, once per frame and after
  // the steps whose output it reads; the model's targets in the step's order.
  Targets Step(const std::string& name) {
    for (const ModelStep& step : steps_) {
      if (name != step.name) continue;
      for (const char* need : step.needs)
        if (!ran.count(need)) ADD_FAILURE() << name << " ran before " << need << ", whose output it reads";
      if (!ran.insert(name).second) ADD_FAILURE() << name << " ran twice in one frame";
      return step.run();
    }
    ADD_FAILURE() << "no model of the step " << name;
    return {};
  }

  // The field steps this frame's settings call for.
  std::set<std::string> ExpectedFieldSteps() const {
    std::set<std::string> steps = {"mask",   "blur h",        "blur v", "smooth",
                                   "motion", "flow gradient", "physics"};
    if (s_.inertia > 0.f) steps.insert(prefilter ? "inertia low-pass" : "inertia bound");
    return steps;
  }

  Pair maskField, motionField, body, spring, stabilised;
  ffglex::FFGLFBO inertia;
  bool prefilter = false;
  int stabW = 0, stabH = 0;
  std::set<std::string> ran;  // this frame's steps so far

 private:
  struct ModelStep {
    const char* name;
    std::vector<const char*> needs;  // steps of this frame whose output it reads
    std::function<Targets()> run;
  };

  Targets Stabilise() {
    frameInput_ = input_;
    if (s_.scope < 0.5f || s_.edgeSmooth <= 0.001f) {
      stabActive_ = false;
      return {};
    }
    if (!stabActive_) stabilised.warm = 2;
    stabActive_ = true;
    int sw = hw_, sh = hh_;
    if (scale_ < 0.999f) sw = std::min(sw, scaledW_), sh = std::min(sh, scaledH_);
    if (sw != stabW || sh != stabH) {
      stabilised.Release();
      stabilised.half[0].Create(sw, sh, GL_RGBA8);
      stabilised.half[1].Create(sw, sh, GL_RGBA8);
      stabW = sw, stabH = sh;
      stabilised.warm = 2;
    }
    kiv::StabiliseInputs in;
    in.inputTexture = input_;
    in.previous = stabilised.Current().GetTextureID();
    in.amin = kiv::StabilisationAmin(s_.edgeSmooth, frameDt_);  // last frame's interval
    in.warm = Warm(stabilised.warm);
    stabilise_.Run(in, stabilised.Other(), quad_);
    stabilised.Advance();
    frameInput_ = stabilised.Current().GetTextureID();
    return {&stabilised.Current()};
  }
  Targets Mask() {
    kiv::MaskInputs m;
    m.inputTexture = frameInput_;
    m.maxUV = maxUV_;
    m.fieldTexel = texel_;
    m.maskMode = s_.scope < 0.5f ? 2.f : 0.f;  // full frame, else the alpha key
    mask_.Run(m, rawMask_, quad_);
    return {&rawMask_};
  }
  Targets Blur(int passIndex, const ffglex::FFGLFBO& source, const ffglex::FFGLFBO& target) {
    kiv::BlurInputs b;
    b.fieldTexel = texel_;
    b.source = source.GetTextureID();
    b.passIndex = passIndex;
    blur_.Run(b, target, quad_);
    return {&target};
  }
  Targets Smooth() {
    kiv::FieldSmoothInputs sm;
    sm.current = rawMask_.GetTextureID();
    sm.previous = maskField.Current().GetTextureID();
    sm.amin = kiv::SmoothingAmin(s_.edgeSmooth, previousDt_);
    sm.warm = Warm(maskField.warm);
    smooth_.Run(sm, maskField.Other(), quad_);
    maskField.Advance();
    return {&maskField.Current()};
  }
  Targets Motion() {
    kiv::MotionInputs mo;
    mo.inputTexture = frameInput_;
    mo.previous = motionField.Current().GetTextureID();
    mo.maxUV = maxUV_;
    mo.fieldTexel = texel_;
    mo.sens = 0.6f;
    mo.decay = kiv::MotionDecayFactor(0.9f, previousDt_);
    mo.warm = Warm(motionField.warm);
    motion_.Run(mo, motionField.Other(), quad_);
    motionField.Advance();
    return {&motionField.Current()};
  }
  Targets FlowGradient() {
    gradient_.Run({maskField.Current().GetTextureID(), spring.Current().GetTextureID()}, gradientField_,
                  quad_);
    return {&gradientField_};
  }
  Targets Physics() {
    kiv::PhysicsInputs p;
    p.maskField = maskField.Current().GetTextureID();
    p.bodyField = body.Current().GetTextureID();
    p.springField = spring.Current().GetTextureID();
    p.flowGradient = gradientField_.GetTextureID();
    p.fieldTexel = texel_;
    p.dt = frameDt_;
    p.warm = Warm(body.warm);
    p.inertia = s_.inertia;
    physicsWrite_.Release();
    EXPECT_TRUE(physicsWrite_.Attach({&spring.Other(), &body.Other()}));
    physics_.Run(p, physicsWrite_, quad_);
    body.Advance();
    spring.Advance();
    return {&spring.Current(), &body.Current()};
  }
  Targets LowPass() {
    kiv::InertiaLowPassInputs lp;
    lp.bodyField = body.Current().GetTextureID();
    lp.aspYX = float(s_.viewportH) / float(std::max(1, s_.viewportW));
    low_.Run(lp, inertia, quad_);
    return {&inertia};
  }
  Targets Bound() {
    // The taps reach furthest for the tallest picture the main program may draw: the scaled
    // target's or the SDK viewport's.
    const float aspectYX = std::max(float(scaledH_) / float(scaledW_), float(s_.sdkH) / float(s_.sdkW));
    kiv::InertiaBoundInputs in;
    in.bodyField = body.Current().GetTextureID();
    in.reach = kiv::TapBlockReach({480, fieldH_}, aspectYX);
    bound_.Run(in, boundField_, quad_);
    return {&boundField_};
  }

  void Rebuild() {
    builtH_ = fieldH_;
    for (ffglex::FFGLFBO* t : {&rawMask_, &scratch_, &inertia, &gradientField_, &boundField_})
      t->Release();
    for (Pair* p : {&maskField, &motionField, &body, &spring}) {
      p->Release();
      for (ffglex::FFGLFBO& half : p->half) {
        half.Create(480, fieldH_, GL_RGBA16F);
        if (p != &maskField) half.Clear();
      }
      p->warm = 2;
    }
    rawMask_.Create(480, fieldH_, GL_RGBA16F);
    scratch_.Create(480, fieldH_, GL_RGBA16F);
    inertia.Create(480, fieldH_, GL_RGBA16F);
    const kiv::Size gradient = kiv::FlowGradientSize({480, fieldH_});
    gradientField_.Create(gradient.width, gradient.height, GL_RGBA32F);
    const kiv::Size bound = kiv::BoundSize({480, fieldH_});
    boundField_.Create(bound.width, bound.height, GL_R32F);
    lastTime_ = -1.0;  // the frame interval restarts; the stored one stays for early passes
  }

  std::vector<ModelStep> steps_;
  kiv::MaskPass mask_;
  kiv::BlurPass blur_;
  kiv::FieldSmoothPass smooth_;
  kiv::MotionPass motion_;
  kiv::FlowGradientPass gradient_;
  kiv::PhysicsPass physics_;
  kiv::InertiaLowPass low_;
  kiv::InertiaBoundPass bound_;
  kiv::StabilisePass stabilise_;
  ffglex::FFGLScreenQuad quad_;
  ffglex::FFGLFBO rawMask_, scratch_, gradientField_, boundField_;
  kiv::PhysicsFramebuffer physicsWrite_;
  Settings s_{0.0};
  GLuint input_ = 0, frameInput_ = 0;
  int hw_ = 0, hh_ = 0, fieldH_ = 0, builtH_ = 0, scaledW_ = 16, scaledH_ = 16;
  float scale_ = 1.f;
  kiv::UniformVec2 texel_, maxUV_;
  bool stabActive_ = false;
  double lastTime_ = -1.0;
  float frameDt_ = 1.f / 60.f, previousDt_ = 1.f / 60.f;
};

// Checks each step an instance reports against the model at the step's end, and keeps what
// each step wrote for the checks of the main pass.
class WiringWatch : public kiv::StepObserver {
 public:
  explicit WiringWatch(FrameModel& model) : model_(model) {}
  void StepBegins(const char* step) override {
    if (std::string(step) == kiv::kFieldStage) model_.BeginFields();
  }
  void StepEnded(const char* step, const kiv::StepTargets& targets) override {
    const std::string name = step;
    if (name == kiv::kOutputStage) return;
    if (name == kiv::kFieldStage) {
      std::set<std::string> fieldSteps = model_.ran;
      fieldSteps.erase(kiv::kStabiliseStage);
      EXPECT_EQ(fieldSteps, model_.ExpectedFieldSteps());
      return;
    }
    written[name] = targets;
    const Targets expected = model_.Step(name);
    ASSERT_EQ(targets.count, int(expected.size())) << name;
    for (int i = 0; i < targets.count; ++i)
      EXPECT_EQ(MaxDifference(*targets.written[i], *expected[size_t(i)]), 0.f) << name << ", target " << i;
  }
  // The texture a step wrote (its `index`th target) the last time it ran.
  GLuint Texture(const std::string& step, int index = 0) {
    const kiv::StepTargets& t = written[step];
    return index < t.count ? t.written[index]->GetTextureID() : 0u;
  }

  std::map<std::string, kiv::StepTargets> written;

 private:
  FrameModel& model_;
};

// A host input whose content (64 x 36) is the lower left of a larger allocated texture
// (80 x 40): a keyed square that moves and changes its coverage every frame, on a picture
// whose alpha flickers, so every temporal pass has history that matters.
class MovingInput {
 public:
  static constexpr int kW = 64, kH = 36, kHw = 80, kHh = 40;
  MovingInput() {
    std::vector<uint8_t> none(size_t(kHw) * kHh * 4, 0);
    texture_ = kivtest::MakeByteTexture(kHw, kHh, none.data());
    record_ = {kW, kH, kHw, kHh, texture_};
  }
  ~MovingInput() { kivtest::DeleteTexture(texture_); }
  MovingInput(const MovingInput&) = delete;
  MovingInput& operator=(const MovingInput&) = delete;

  void Show(int frame) {
    std::vector<uint8_t> rgba(size_t(kHw) * kHh * 4);
    const int x0 = 8 + 3 * frame, y0 = 6 + (frame % 3);
    for (int y = 0; y < kHh; ++y)
      for (int x = 0; x < kHw; ++x) {
        const bool in = x >= x0 && x < x0 + 16 && y >= y0 && y < y0 + 18;
        const int a = in ? 255 - 20 * (frame % 4) : (x + y + frame) % 5 == 0 ? 90 : 30;
        uint8_t* p = &rgba[(size_t(y) * kHw + x) * 4];
        p[0] = uint8_t(a * (in ? 230 : 60) / 255);
        p[1] = uint8_t(a * (40 + 3 * x) / 255);
        p[2] = uint8_t(a * (200 - 4 * y) / 255);
        p[3] = uint8_t(a);
      }
    ffglex::ScopedTextureBinding bind(GL_TEXTURE_2D, texture_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kHw, kHh, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
  GLuint Texture() const { return texture_; }
  FFGLTextureStruct* Record() { return &record_; }

 private:
  GLuint texture_ = 0;
  FFGLTextureStruct record_;
};

TEST_F(RenderWiring, FieldsAndMainPassFollowTheFrameOrder) {
  Instance e(64, 36);
  ASSERT_TRUE(e.ok);
  FrameModel model;
  ASSERT_TRUE(model.Compile());
  WiringWatch watch(model);
  e.fx.ObserveSteps(&watch);
  MovingInput input;
  kivtest::HostFrame host(16, 16, std::vector<uint8_t>(16 * 16 * 4, 0), 64, 36);
  FFGLTextureStruct* inputs[1] = {input.Record()};
  ProcessOpenGLStruct record{1, inputs, host.Record()->HostFBO};

  // Host times with intervals that differ from frame to frame, so the previous and the new
  // interval are never the same; a step back; stabilisation off and on; half scale (the
  // stabilisation is capped at the scaled size); a 2100 x 2000 viewport (the inertia
  // pre-filter), with "Inertia" 0 for one frame; and a new aspect, which rebuilds the fields.
  std::vector<Settings> frames;
  double t = 1.0;
  for (double step : {0.0, 1 / 30.0, 1 / 50.0, 0.5, 1 / 120.0, -0.2}) frames.push_back({t += step});
  frames.push_back({t += 1 / 30.0, 0.f});  // "Full Frame": no stabilisation
  frames.push_back({t += 1 / 45.0});       // back on, cold
  for (double step : {1 / 30.0, 1 / 25.0}) frames.push_back({t += step, 1, 0.8f, 1, 3});
  for (float inertia : {1.f, 0.f, 1.5f})
    frames.push_back({t += 1 / 30.0, 1, 0.8f, inertia, 1, 64, 36, 2100, 2000});
  for (double step : {1 / 30.0, 1 / 20.0}) frames.push_back({t += step, 1, 0.8f, 1, 1, 36, 64});

  int n = 0, draws = 0;
  for (const Settings& s : frames) {
    SCOPED_TRACE("frame " + std::to_string(++n));
    input.Show(n);
    e.Set("Scope", s.scope);
    e.Set("Inertia", s.inertia);
    e.Set("Render_Scale", s.renderScale);
    if (int(e.fx.Viewport().width) != s.sdkW) {
      const FFGLViewportStruct v{0, 0, uint32_t(s.sdkW), uint32_t(s.sdkH)};
      e.fx.Resize(&v);
    }
    e.fx.SetTime(s.time);
    model.BeginFrame(s, input.Texture(), MovingInput::kW, MovingInput::kH, MovingInput::kHw,
                     MovingInput::kHh);
    host.Begin();
    glViewport(0, 0, s.viewportW, s.viewportH);
    ASSERT_EQ(e.fx.ProcessOpenGL(&record), FF_SUCCESS);
    host.End();
    ASSERT_EQ(kivtest::HostStateViolations(), "");

    // The main pass: this frame's halves on their units, the stabilised input when it ran.
    const bool stabilised = watch.written[kiv::kStabiliseStage].count > 0;
    if (stabilised) {
      EXPECT_EQ(watch.written[kiv::kStabiliseStage].written[0]->Width(), model.stabW);
      EXPECT_EQ(watch.written[kiv::kStabiliseStage].written[0]->Height(), model.stabH);
    }
    const bool bounded = model.ran.count("inertia bound") > 0;
    // Once per kind of tile, the complete program last: quiet tiles and the others while the
    // bound runs (the look is off here, so no tube kinds).
    draws += bounded ? 2 : 1;
    const MainPassView& m = e.fx.seen;
    EXPECT_EQ(m.activeUnit, GL_TEXTURE1);
    EXPECT_EQ(GLuint(m.unitTexture[0]), stabilised ? watch.Texture(kiv::kStabiliseStage) : input.Texture());
    EXPECT_EQ(GLuint(m.unitTexture[1]), watch.Texture("smooth"));
    EXPECT_EQ(GLuint(m.unitTexture[3]), watch.Texture("motion"));
    EXPECT_EQ(GLuint(m.unitTexture[5]), watch.Texture("physics", 1));
    // The bound's unit holds its target whenever it can be read, written this frame or not.
    EXPECT_EQ(GLuint(m.unitTexture[14]),
              model.prefilter ? 0u : kiv::TestPeer::Fields(e.fx).InertiaBound().GetTextureID());
    if (bounded) EXPECT_EQ(GLuint(m.unitTexture[14]), watch.Texture("inertia bound"));
    EXPECT_EQ(GLuint(m.unitTexture[15]), model.prefilter ? watch.Texture("inertia low-pass") : 0u);
    EXPECT_EQ(m.samplers[0], 0);
    EXPECT_EQ(m.samplers[1], 1);
    EXPECT_EQ(m.samplers[2], 3);
    EXPECT_EQ(m.samplers[3], 5);
    EXPECT_EQ(m.inertiaInputs, s.inertia > 0.f);
    if (m.inertiaInputs) {
      if (model.prefilter) {
        EXPECT_EQ(m.samplers[4], 15);
      }
      EXPECT_EQ(m.inertiaPre, model.prefilter ? 1.f : 0.f);
    }
    if (bounded) {
      EXPECT_TRUE(m.boundInput);
      EXPECT_EQ(m.samplers[5], 14);
    }
    EXPECT_FLOAT_EQ(m.maxUV[0], 0.8f);
    EXPECT_FLOAT_EQ(m.maxUV[1], 0.9f);
    EXPECT_EQ(m.fieldTexel[0], 0.0020833334f);
    EXPECT_EQ(m.fieldTexel[1], 1.f / ModelFieldHeight(s.sdkW, s.sdkH));
    // Off-screen at half scale the target's size, else the SDK viewport, not the host's.
    const bool half = s.renderScale == 3;
    EXPECT_EQ(m.resolution[0], half ? 32.f : float(s.sdkW));
    EXPECT_EQ(m.resolution[1], half ? 18.f : float(s.sdkH));
  }
  EXPECT_EQ(e.fx.mainPasses, draws);
  e.fx.ObserveSteps(nullptr);
}

// time, deltaTime, frame, bpm and phase reach the main program under their names, the bar
// counter advances once per wrap of the phase (at any render scale), and the host-clock switch
// holds after the variable is gone.
TEST_F(RenderWiring, FrameInputsReachTheMainProgram) {
  Instance e(64, 36);
  ASSERT_TRUE(e.ok);
  kivtest::HostFrame host(64, 36, std::vector<uint8_t>(64 * 36 * 4, 128), 64, 36);
  struct Step {
    double hostTime;
    float bpm, phase, renderScale;
    float time, deltaTime, beatClock;
  };
  const Step steps[] = {
      {10.0, 128.f, 0.9f, 1, 10.f, 0.25f, 0.9f},  // first step from 0: capped at 0.25
      {10.1, 128.f, 0.1f, 1, 10.1f, float(10.1) - 10.f, 1.1f},
      {10.2, 90.f, 0.1f, 3, 10.2f, float(10.2) - float(10.1), 1.1f},  // no wrap: no bar
      {10.25, 90.f, 0.95f, 3, 10.25f, float(10.25) - float(10.2), 1.95f},
      {10.3, 90.f, 0.05f, 3, 10.3f, float(10.3) - float(10.25), 2.05f},  // a wrap at half scale
      {10.2, 90.f, 0.75f, 1, 10.2f, 0.f, 2.75f},                         // back in time
      {10.4, 90.f, 0.25f, 1, 10.4f, float(10.4) - float(10.2), 2.25f},   // 0.75 - 0.5 is not above 0.25
  };
  int frame = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("frame " + std::to_string(frame + 1));
    if (frame == 3) unsetenv("FX_DEMO_CLOCK");  // read once: the host clock stays on
    e.fx.SetTime(s.hostTime);
    e.fx.SetBeatInfo(s.bpm, s.phase);
    e.Set("Render_Scale", s.renderScale);
    host.Begin();
    ASSERT_EQ(e.fx.ProcessOpenGL(host.Record()), FF_SUCCESS);
    host.End();
    ++frame;
    const MainPassView& m = e.fx.seen;
    EXPECT_EQ(m.frame, frame);
    EXPECT_FLOAT_EQ(m.time, s.time);
    EXPECT_FLOAT_EQ(m.deltaTime, s.deltaTime);
    EXPECT_EQ(m.bpm, s.bpm);
    EXPECT_EQ(m.phase, s.phase);
    EXPECT_FLOAT_EQ(m.beatClock, s.beatClock);
  }
  setenv("FX_DEMO_CLOCK", "1", 1);
}

// A draw's textures reach samplers by name, whatever order the call lists them in; a name the
// program was not compiled with, a name given twice, or a sampler left without a texture is
// refused rather than bound to whichever unit its position would have picked.
TEST(SamplerInputs, TexturesReachSamplersByName) {
  kiv::SamplerNames names;
  ASSERT_TRUE(names.Assign({"fieldTex", "physTex", "gradientTex"}));
  struct Case {
    const char* what;
    std::vector<kiv::SamplerInput> inputs;
    std::vector<GLuint> units;  // empty: refused
  };
  const Case cases[] = {
      {"compile order", {{"fieldTex", 7}, {"physTex", 8}, {"gradientTex", 9}}, {0, 1, 2}},
      {"another order", {{"gradientTex", 9}, {"fieldTex", 7}, {"physTex", 8}}, {2, 0, 1}},
      {"unknown name", {{"fieldTex", 7}, {"physVTex", 8}, {"gradientTex", 9}}, {}},
      {"a name twice", {{"fieldTex", 7}, {"fieldTex", 8}, {"gradientTex", 9}}, {}},
      {"a sampler left out", {{"fieldTex", 7}, {"physTex", 8}}, {}},
      {"one input too many", {{"fieldTex", 7}, {"physTex", 8}, {"gradientTex", 9}, {"motionTex", 10}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<GLuint> units(c.inputs.size(), 99);
    const bool matched = names.Match(c.inputs.data(), int(c.inputs.size()), units.data());
    EXPECT_EQ(matched, !c.units.empty()) << c.what;
    if (matched) {
      EXPECT_EQ(units, c.units) << c.what;
    }
  }
  EXPECT_TRUE(names.Assign({"a", "b", "c", "d", "e", "f", "g", "h"}));
  EXPECT_FALSE(names.Assign({"a", "b", "c", "d", "e", "f", "g", "h", "i"}));

  // On the driver: two textures listed against the compile order still land on their own samplers.
  kivtest::SharedContext();
  kiv::PassProgram program;
  ASSERT_TRUE(program.Compile(R"GLSL(#version 410 core
uniform sampler2D aTex;
uniform sampler2D bTex;
in vec2 uv;
out vec4 fragColor;
void main() { fragColor = vec4(texture(aTex, uv).r, texture(bTex, uv).r, 0.0, 1.0); }
)GLSL",
                              {"aTex", "bTex"}));
  const float a[4] = {0.25f, 0.f, 0.f, 1.f}, b[4] = {0.75f, 0.f, 0.f, 1.f};
  const GLuint aTexture = kivtest::MakeFloatTexture(1, 1, a), bTexture = kivtest::MakeFloatTexture(1, 1, b);
  ffglex::FFGLFBO target;
  ASSERT_TRUE(target.Create(1, 1, GL_RGBA32F));
  ffglex::FFGLScreenQuad quad;
  ASSERT_TRUE(quad.Initialise());
  EXPECT_TRUE(program.Draw(target, quad, [] {}, kiv::SamplerInput{"bTex", bTexture}, kiv::SamplerInput{"aTex", aTexture}));
  std::vector<float> texel = kivtest::ReadPixels(target);
  EXPECT_FLOAT_EQ(texel[0], 0.25f);
  EXPECT_FLOAT_EQ(texel[1], 0.75f);
#ifdef NDEBUG  // a debug build asserts instead
  // A refused draw leaves the target as it was.
  EXPECT_FALSE(program.Draw(target, quad, [] {}, kiv::SamplerInput{"aTex", bTexture}, kiv::SamplerInput{"cTex", aTexture}));
  texel = kivtest::ReadPixels(target);
  EXPECT_FLOAT_EQ(texel[0], 0.25f);
  EXPECT_FLOAT_EQ(texel[1], 0.75f);
#endif
  quad.Release();
  target.Release();
  program.Release();
  kivtest::DeleteTexture(aTexture);
  kivtest::DeleteTexture(bTexture);
}

}  // namespace
