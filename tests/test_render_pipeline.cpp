// Render's rules on a real driver: failures (field sets the GL cannot hold among them), the
// render-target cache shared between instances, the copy program's failure path, render scale,
// the stabilisation switch, host state, and a release under another context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "effects/QORV_Tolmanet.h"
#include "ffgl/HostLog.h"
#include "ffgl/ScopedBindings.h"
#include "pipeline/RenderTargetCache.h"
#include "shaders/PassVertexShader.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/HostFrame.h"
#include "tests/support/LiveEffectTest.h"
#include "tests/support/ShaderSourceText.h"
#include "tests/support/TestPeer.h"

namespace {

std::vector<uint8_t> SmoothPicture(int w, int h, uint8_t alpha = 255) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      p[0] = uint8_t((40 + 150 * x / w) * alpha / 255);
      p[1] = uint8_t((30 + 100 * y / h) * alpha / 255);
      p[2] = uint8_t(60 * alpha / 255);
      p[3] = alpha;
    }
  return rgba;
}

double MeanDifference(const std::vector<float>& a, const std::vector<float>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::fabs(a[i] - b[i]);
  return a.empty() || a.size() != b.size() ? 1e9 : sum / double(a.size());
}

using Effect = kivtest::EffectInstance;

class RenderPipeline : public kivtest::LiveEffectTest {};

// Texture names a host might hand over by mistake, none of them a live 2D texture.
struct BadTextures {
  BadTextures() {
    const uint8_t pixel[4] = {0, 0, 0, 255};
    glGenTextures(1, &neverBound);  // a name, but no texture until it is bound
    glGenTextures(1, &volume);
    glBindTexture(GL_TEXTURE_3D, volume);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glBindTexture(GL_TEXTURE_3D, 0);
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    deleted = kivtest::MakeByteTexture(1, 1, pixel);  // last: the GL may hand a freed name out again
    kivtest::DeleteTexture(deleted);
  }
  ~BadTextures() {
    for (GLuint t : {neverBound, volume, cube}) glDeleteTextures(1, &t);
  }
  GLuint deleted = 0, neverBound = 0, volume = 0, cube = 0;
  const GLuint neverNamed = 987654;
};

// Every frame the plugin cannot serve fails, draws nothing, leaves the host's state as it was
// (no GL error pending) and makes nothing; a good frame afterwards renders.
TEST_F(RenderPipeline, FrameWithoutAUsableInputFailsAndDrawsNothing) {
  Effect e(64, 36);
  ASSERT_TRUE(e.ok);
  kivtest::HostFrame host(64, 36, SmoothPicture(64, 36), 64, 36);
  const BadTextures bad;
  const GLuint good = host.Record()->inputTextures[0]->Handle;
  struct Input {
    const char* what;
    uint32_t hardwareWidth, hardwareHeight;
    GLuint handle;
  } inputs[] = {{"unnamed", 64, 36, 0},
                {"deleted", 64, 36, bad.deleted},
                {"never bound", 64, 36, bad.neverBound},
                {"never named", 64, 36, bad.neverNamed},
                {"3D texture", 64, 36, bad.volume},
                {"cube map", 64, 36, bad.cube},
                {"zero hardware width", 0, 36, good},
                {"hardware width 20000", 20000, 36, good},
                {"hardware height 2^25", 64, 1u << 25, good},
                {"hardware size 2^32 - 1", 0xFFFFFFFFu, 0xFFFFFFFFu, good}};
  std::vector<FFGLTextureStruct> textures;
  for (const Input& in : inputs) textures.push_back({64, 36, in.hardwareWidth, in.hardwareHeight, in.handle});
  std::vector<FFGLTextureStruct*> lists;
  for (FFGLTextureStruct& t : textures) lists.push_back(&t);
  FFGLTextureStruct* missingList[1] = {nullptr};
  std::vector<std::pair<std::string, ProcessOpenGLStruct>> cases = {{"no input", {0, nullptr, 0}},
                                                                    {"missing input", {1, missingList, 0}}};
  for (size_t i = 0; i < lists.size(); ++i) cases.push_back({inputs[i].what, {1, &lists[i], 0}});
  for (auto& [what, record] : cases) {
    SCOPED_TRACE(what);
    {
      // The check binds the input to learn its target: a 3D texture or cube map raises an error
      // there, which the check reads and clears.
      kivtest::ExpectedGLMessages probe;
      EXPECT_EQ(e.Frame(host, &record), FF_FAIL);
    }
    const std::vector<float> out = host.Output();
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.f; })) << "it drew";
    EXPECT_EQ(kivtest::HostStateViolations(), "");
  }
  EXPECT_EQ(kiv::TestPeer::FieldSize(e.fx).width, 0);  // nothing was made either
  EXPECT_EQ(e.Frame(host), FF_SUCCESS);
  EXPECT_EQ(kiv::TestPeer::FieldSize(e.fx), (kiv::Size{480, 270}));
  EXPECT_EQ(kivtest::HostStateViolations(), "");
}

// Checking the input reads the GL error flags: an error the host left pending before the frame
// is still pending after it, whether the frame is served or refused.
TEST_F(RenderPipeline, HostErrorsPendingBeforeAFrameStayPending) {
  Effect e(64, 36);
  ASSERT_TRUE(e.ok);
  kivtest::HostFrame host(64, 36, SmoothPicture(64, 36), 64, 36);
  const BadTextures bad;
  FFGLTextureStruct volume{64, 36, 64, 36, bad.volume};
  FFGLTextureStruct* volumeList[1] = {&volume};
  ProcessOpenGLStruct refused{1, volumeList, 0};
  GLuint scratch = 0;
  const struct {
    GLenum error;
    std::function<void()> cause;
  } errors[] = {{GL_INVALID_ENUM, [] { glEnable(GL_NONE); }},
                {GL_INVALID_VALUE, [] { glViewport(0, 0, -1, -1); }},
                {GL_INVALID_OPERATION, [&] { glBindTexture(GL_TEXTURE_2D, bad.volume); }},
                {GL_INVALID_FRAMEBUFFER_OPERATION, [&] {
                   glGenFramebuffers(1, &scratch);
                   {
                     ffglex::ScopedFBOBinding incomplete(scratch);
                     glClear(GL_COLOR_BUFFER_BIT);
                   }
                   glDeleteFramebuffers(1, &scratch);
                 }}};
  for (const auto& pending : errors) {
    for (ProcessOpenGLStruct* record : {host.Record(), &refused}) {
      SCOPED_TRACE(testing::Message() << "error 0x" << std::hex << pending.error
                                      << (record == &refused ? ", refused" : ", served"));
      ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      host.Begin();
      kivtest::ExpectedGLMessages provoked;  // the host's error, and the refused input's probe
      pending.cause();
      const FFResult r = e.fx.ProcessOpenGL(record);
      EXPECT_EQ(glGetError(), pending.error);
      host.End();
      EXPECT_EQ(r, record == &refused ? FF_FAIL : FF_SUCCESS);
      EXPECT_EQ(kivtest::HostStateViolations(), "");
    }
  }
}

// Viewports a host may send (a minimised output, an extreme aspect, sizes past the integer
// range) whose fields the GL cannot hold: those frames fail cleanly, and the instance renders
// again once a sane size returns.
TEST_F(RenderPipeline, UnservableViewportsFailCleanlyAndTheInstanceRecovers) {
  Effect e(64, 36);
  ASSERT_TRUE(e.ok);
  kivtest::HostFrame host(64, 36, SmoothPicture(64, 36), 64, 36);
  ASSERT_EQ(e.Frame(host), FF_SUCCESS);
  const FFGLViewportStruct sane{0, 0, 64, 36};
  const FFGLViewportStruct hostile[] = {
      {0, 0, 0, 180}, {0, 0, 1, 70000}, {0, 0, 1, 1u << 25}, {0, 0, 1, 0xFFFFFFFFu}, {0, 0, 7, 1000000}};
  for (const FFGLViewportStruct& v : hostile) {
    SCOPED_TRACE(testing::Message() << v.width << "x" << v.height);
    e.fx.Resize(&v);
    EXPECT_EQ(e.Frame(host), FF_FAIL);
    EXPECT_EQ(kivtest::HostStateViolations(), "");
    e.fx.Resize(&sane);
    EXPECT_EQ(e.Frame(host), FF_SUCCESS);
    EXPECT_EQ(kiv::TestPeer::FieldSize(e.fx), (kiv::Size{480, 270}));
    EXPECT_EQ(kivtest::HostStateViolations(), "");
  }
}

// Every target the pipeline makes goes through one creation that refuses sizes outside the GL's
// limits before it allocates: a driver may abort on them instead of reporting an error.
TEST_F(RenderPipeline, TargetsOutsideTheTextureLimitsAreRefusedBeforeAllocation) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const kivtest::LiveGLObjects before = kivtest::CountLiveGLObjects();
  const struct {
    int width, height;
    bool made;
  } cases[] = {{0, 16, false},          {16, 0, false},          {-5, 16, false},
               {maxSize + 1, 1, false}, {1, maxSize + 1, false}, {1 << 25, 1, false},
               {1, 1 << 30, false},     {maxSize, 1, true},      {1, maxSize, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    ffglex::FFGLFBO target;
    EXPECT_EQ(target.Create(c.width, c.height, GL_RGBA8), c.made);
    target.Release();
    EXPECT_EQ(kivtest::HostStateViolations(), "");
  }
  EXPECT_EQ(kivtest::CountLiveGLObjects(), before);
}

// Counts the framebuffers the plugin makes and, while `failing`, has every new one report itself
// incomplete, as a driver out of memory would. Puts the driver's entry points back when it goes.
class FramebufferCreations {
 public:
  FramebufferCreations() : gen_(__glewGenFramebuffers), status_(__glewCheckFramebufferStatus) {
    made = 0;
    failing = false;
    realGen = gen_;
    realStatus = status_;
    __glewGenFramebuffers = [](GLsizei n, GLuint* names) {
      made += n;
      realGen(n, names);
    };
    __glewCheckFramebufferStatus = [](GLenum target) -> GLenum {
      return failing ? GLenum(GL_FRAMEBUFFER_UNSUPPORTED) : realStatus(target);
    };
  }
  ~FramebufferCreations() {
    __glewGenFramebuffers = gen_;
    __glewCheckFramebufferStatus = status_;
  }
  FramebufferCreations(const FramebufferCreations&) = delete;
  FramebufferCreations& operator=(const FramebufferCreations&) = delete;

  static inline int made = 0;
  static inline bool failing = false;
  static inline PFNGLGENFRAMEBUFFERSPROC realGen = nullptr;
  static inline PFNGLCHECKFRAMEBUFFERSTATUSPROC realStatus = nullptr;

 private:
  PFNGLGENFRAMEBUFFERSPROC gen_;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC status_;
};

// A field set the GL cannot hold fails its frames without making a target, the flow gradient's
// margin counted (a field height within 8 texels of the limit). A set whose creation fails is
// tried once, not rebuilt every frame; a new field size tries again.
TEST_F(RenderPipeline, FieldSetThatCannotBeMadeFailsWithoutARebuildPerFrame) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  kivtest::HostFrame host(64, 36, SmoothPicture(64, 36), 64, 36);
  FramebufferCreations creations;
  struct Case {
    const char* what;
    FFGLViewportStruct viewport;  // sets the field height: 480 x height / width
    bool driverFails;
    int made;  // framebuffers made over four frames
  } cases[] = {
      {"field height at the limit", {0, 0, 30, uint32_t(maxSize / 16)}, false, 0},
      {"field height 4 below the limit", {0, 0, 120, uint32_t(maxSize / 4 - 1)}, false, 0},
      {"a driver that cannot make the first target", {0, 0, 64, 36}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Effect e(int(c.viewport.width), int(c.viewport.height));
    ASSERT_TRUE(e.ok);
    FramebufferCreations::made = 0;
    FramebufferCreations::failing = c.driverFails;
    for (int frame = 0; frame < 4; ++frame) {
      EXPECT_EQ(e.Frame(host), FF_FAIL) << "frame " << frame;
      EXPECT_EQ(kivtest::HostStateViolations(), "") << "frame " << frame;
    }
    EXPECT_EQ(FramebufferCreations::made, c.made);
    FramebufferCreations::failing = false;
    // Another servable field size: the failed one is not tried again.
    const FFGLViewportStruct servable = c.driverFails ? FFGLViewportStruct{0, 0, 36, 64} : FFGLViewportStruct{0, 0, 64, 36};
    e.fx.Resize(&servable);
    EXPECT_EQ(e.Frame(host), FF_SUCCESS) << "a new field size is tried again";
  }
}

TEST_F(RenderPipeline, InstancesShareScaledTargetsPerSize) {
  ASSERT_EQ(kiv::TestPeer::CachedEntryCount(), 0);
  auto a = std::make_unique<Effect>(64, 36);
  auto b = std::make_unique<Effect>(64, 36);
  ASSERT_TRUE(a->ok && b->ok);
  kivtest::HostFrame host(64, 36, SmoothPicture(64, 36), 64, 36);
  for (Effect* e : {a.get(), b.get()}) {
    e->Set("Render_Scale", 3);  // 50%
    ASSERT_EQ(e->Frame(host), FF_SUCCESS);
  }
  EXPECT_EQ(kiv::TestPeer::CachedEntryCount(), 1);
  EXPECT_EQ(kiv::TestPeer::CachedRefCount(kiv::TestPeer::ScaledTarget(a->fx)), 2);
  EXPECT_EQ(kiv::TestPeer::ScaledTarget(a->fx).Target()->Width(), 32);

  // A new scaled size moves the reference; the old entry stays while b holds it.
  a->Set("Render_Scale", 2);  // 75%: 48 x 27
  ASSERT_EQ(a->Frame(host), FF_SUCCESS);
  EXPECT_EQ(kiv::TestPeer::CachedEntryCount(), 2);
  EXPECT_EQ(kiv::TestPeer::CachedRefCount(kiv::TestPeer::ScaledTarget(b->fx)), 1);

  // Back at full size the reference is kept until Clean.
  b->Set("Render_Scale", 1);
  ASSERT_EQ(b->Frame(host), FF_SUCCESS);
  EXPECT_FALSE(kiv::TestPeer::ScaledTarget(b->fx).Empty());
  a.reset();
  EXPECT_EQ(kiv::TestPeer::CachedEntryCount(), 1);
  b.reset();
  EXPECT_EQ(kiv::TestPeer::CachedEntryCount(), 0);
}

// While alive, hands the driver a text that does not compile in place of `victim`, as a driver
// that rejects that program would see it.
class BrokenShaderText {
 public:
  explicit BrokenShaderText(const char* victim) : previous_(__glewShaderSource) {
    victim_ = victim;
    real_ = previous_;
    __glewShaderSource = &Replace;
  }
  ~BrokenShaderText() { __glewShaderSource = previous_; }
  BrokenShaderText(const BrokenShaderText&) = delete;
  BrokenShaderText& operator=(const BrokenShaderText&) = delete;

 private:
  static void GLAPIENTRY Replace(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    if (kivtest::ShaderSourceText(count, strings, lengths) != victim_)
      return real_(shader, count, strings, lengths);
    const GLchar* broken = "#version 410 core\nvoid main() { broken }\n";
    real_(shader, 1, &broken, nullptr);
  }

  static inline const char* victim_ = nullptr;
  static inline PFNGLSHADERSOURCEPROC real_ = nullptr;
  PFNGLSHADERSOURCEPROC previous_;
};

// Reduced scales render a smooth picture close to full size; a copy program that does not
// compile makes them render at full size until Clean.
TEST_F(RenderPipeline, RenderScaleAndCopyProgramFailure) {
  const int w = 96, h = 54;
  kivtest::HostFrame host(w, h, SmoothPicture(w, h), w, h);
  const auto render = [&](float scale, bool breakCopy, bool* copyFailed) {
    std::optional<BrokenShaderText> brokenCopy;  // the copy is compiled with the framework's programs
    if (breakCopy) brokenCopy.emplace(kiv::kCopyFragment);
    Effect e(w, h);
    EXPECT_TRUE(e.ok);
    e.Set("Extra", 0);
    e.Set("Threshold", 0.98f);
    e.Set("Render_Scale", scale);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(e.Frame(host), FF_SUCCESS);
    EXPECT_EQ(kivtest::HostStateViolations(), "");
    if (copyFailed) *copyFailed = kiv::TestPeer::CopyProgramFailed(e.fx);
    EXPECT_EQ(kiv::TestPeer::ScaledTarget(e.fx).Empty(), scale == 1 || breakCopy);
    return host.Output();
  };
  const std::vector<float> full = render(1, false, nullptr);
  for (float scale : {2.f, 3.f}) {
    const std::vector<float> reduced = render(scale, false, nullptr);
    // Mean difference: the one burst of the cell at the origin is sharp and resamples visibly.
    EXPECT_LT(MeanDifference(full, reduced), 0.01) << "scale option " << scale;
  }
  kivtest::ExpectedGLMessages compileErrors;
  testing::internal::CaptureStdout();
  bool failed = false;
  const std::vector<float> fallback = render(2, true, &failed);
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(failed);
  EXPECT_EQ(report.rfind("Fragment Shader error: ", 0), 0u) << report;
  // Drawn straight at full size; the stabilisation still runs capped at the scaled size.
  EXPECT_LT(MeanDifference(fallback, full), 0.005);
}

TEST_F(RenderPipeline, ScopeSwitchesTheStabilisationInTheSameFrame) {
  const int w = 48, h = 27;
  Effect e(w, h);
  ASSERT_TRUE(e.ok);
  kivtest::HostFrame host(w, h, SmoothPicture(w, h, 128), w, h);
  ASSERT_EQ(e.Frame(host), FF_SUCCESS);
  EXPECT_TRUE(kiv::TestPeer::StabilisationActive(e.fx));
  EXPECT_EQ(kiv::TestPeer::Stabilised(e.fx).Current().Width(), w);
  e.Set("Scope", 0);
  ASSERT_EQ(e.Frame(host), FF_SUCCESS);
  EXPECT_FALSE(kiv::TestPeer::StabilisationActive(e.fx));
  EXPECT_TRUE(kiv::TestPeer::Stabilised(e.fx).Current().Exists());  // kept while off
  e.Set("Scope", 1);
  ASSERT_EQ(e.Frame(host), FF_SUCCESS);
  EXPECT_TRUE(kiv::TestPeer::StabilisationActive(e.fx));
  EXPECT_EQ(kiv::TestPeer::Stabilised(e.fx).WarmUpCounter(), 1);  // restarted cold: one more cold frame
  e.Set("Edge_Smooth", 0.001f);
  ASSERT_EQ(e.Frame(host), FF_SUCCESS);
  EXPECT_FALSE(kiv::TestPeer::StabilisationActive(e.fx));
  EXPECT_EQ(kivtest::HostStateViolations(), "");
}

TEST_F(RenderPipeline, NewAspectRebuildsTheFields) {
  Effect e(64, 36);
  ASSERT_TRUE(e.ok);
  kivtest::HostFrame host(64, 36, SmoothPicture(64, 36), 64, 36);
  ASSERT_EQ(e.Frame(host), FF_SUCCESS);
  ASSERT_EQ(e.Frame(host), FF_SUCCESS);
  EXPECT_EQ(kiv::TestPeer::Fields(e.fx).MaskField().WarmUpCounter(), 0);
  const FFGLViewportStruct tall{0, 0, 36, 64};
  e.fx.Resize(&tall);
  ASSERT_EQ(e.Frame(host), FF_SUCCESS);
  EXPECT_EQ(kiv::TestPeer::FieldSize(e.fx), (kiv::Size{480, 853}));
  EXPECT_EQ(kiv::TestPeer::Fields(e.fx).MaskField().WarmUpCounter(), 1);
  EXPECT_FLOAT_EQ(kiv::TestPeer::FrameDt(e.fx), 1.f / 60.f);
}

// A host that releases an instance while another context is current (outside the interface's
// contract) must not have that context's objects deleted: the names are forgotten, the slip is
// said once through the log, and an instance living on the other context renders on.
TEST_F(RenderPipeline, ReleaseUnderAnotherContextLeavesThatContextAlone) {
  static int logged = 0;
  logged = 0;
  ffglex::SetHostLog([](char*) { ++logged; });
  struct Restore {  // last out: the later tests log nowhere and draw on the shared context
    ~Restore() {
      ffglex::SetHostLog(nullptr);
      kivtest::SharedContext().MakeCurrent();
    }
  } restore;
  // Two fresh contexts hand out the same names, so the strays' names are the innocent's too.
  std::vector<std::unique_ptr<Effect>> strays;
  kivtest::GLTestContext home;
  ASSERT_TRUE(home.Ok());
  {
    kivtest::HostFrame host(64, 36, SmoothPicture(64, 36), 64, 36);
    for (int i = 0; i < 2; ++i) {
      strays.push_back(std::make_unique<Effect>(64, 36));
      ASSERT_TRUE(strays.back()->ok);
      ASSERT_EQ(strays.back()->Frame(host), FF_SUCCESS);
    }
  }
  {
    kivtest::GLTestContext other;  // current from here
    ASSERT_TRUE(other.Ok());
    kivtest::HostFrame host(64, 36, SmoothPicture(64, 36), 64, 36);
    Effect innocent(64, 36);
    ASSERT_TRUE(innocent.ok);
    ASSERT_EQ(innocent.Frame(host), FF_SUCCESS);
    const kivtest::LiveGLObjects before = kivtest::CountLiveGLObjects();
    testing::internal::CaptureStdout();
    strays.clear();
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(kivtest::CountLiveGLObjects(), before) << "objects of the current context were deleted";
    EXPECT_EQ(logged, 1);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    for (int frame = 0; frame < 3; ++frame) {
      EXPECT_EQ(innocent.Frame(host), FF_SUCCESS);
      EXPECT_EQ(kivtest::HostStateViolations(), "") << "frame " << frame;
    }
  }
}

// A main program that does not compile fails the creation and leaves nothing on the context.
class BrokenEffect : public FXBase {
 public:
  BrokenEffect() { setup("void notMain() { fragColor = vec4(1.0); }\n", 1, 2, 0); }
};

TEST_F(RenderPipeline, FailedCreationLeavesNothingBehind) {
  const kivtest::LiveGLObjects before = kivtest::CountLiveGLObjects();
  {
    BrokenEffect broken;
    const FFGLViewportStruct viewport{0, 0, 64, 36};
    kivtest::ExpectedGLMessages compileErrors;
    testing::internal::CaptureStdout();
    EXPECT_EQ(broken.InitGL(&viewport), FF_FAIL);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(report.rfind("Fragment Shader error: ", 0), 0u);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);
  }
  EXPECT_EQ(kivtest::CountLiveGLObjects(), before);
  EXPECT_EQ(kivtest::HostStateViolations(), "");
}

}  // namespace

namespace {

bool AllFinite(const std::vector<float>& values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// One frame of non-finite or overflowing parameters must not poison the temporal state: the
// fields hold finite values again right after it, and the picture stays valid.
TEST_F(RenderPipeline, HostileValuesLeaveNoLastingTraceInTheFields) {
  const int w = 64, h = 36;
  kivtest::HostFrame host(w, h, SmoothPicture(w, h), w, h);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float value;
  } cases[] = {{"Luma_Key", nan},     {"Inertia", inf},      {"Inertia", 3e38f},
               {"Motion_Decay", nan}, {"Motion_Sens", -inf}, {"Edge_Smooth", nan}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
    Effect e(w, h);
    ASSERT_TRUE(e.ok);
    e.Set("Mask_Source", 1);  // luma key: the key value reaches the mask
    double time = 0;
    const auto frame = [&] {
      e.fx.SetTime(time += 1.0 / 30.0);
      ASSERT_EQ(e.Frame(host), FF_SUCCESS);
    };
    for (int i = 0; i < 3; ++i) frame();
    const float previous = e.fx.ParamValue(c.name, 0.f);
    e.Set(c.name, c.value);
    frame();
    e.Set(c.name, previous);
    frame();
    const kiv::FieldTargets& f = kiv::TestPeer::Fields(e.fx);
    const ffglex::FFGLFBO* fields[] = {&f.MaskField().Current(), &f.MotionField().Current(),
                                       &f.Physics().Current(0), &f.Physics().Current(1)};
    for (const ffglex::FFGLFBO* fbo : fields) EXPECT_TRUE(AllFinite(kivtest::ReadPixels(*fbo)));
    const std::vector<float> out = host.Output();
    for (size_t i = 0; i < out.size(); i += 4)
      ASSERT_TRUE(out[i] <= out[i + 3] && out[i + 1] <= out[i + 3] && out[i + 2] <= out[i + 3]) << i;
  }
}

}  // namespace
