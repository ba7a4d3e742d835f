// The blob readback on a real driver: the channel each source reads, its cadence, what a
// readback in flight keeps when the source or the field size changes, Clean, and the host's
// state after every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "effects/QORV_Tolmanet.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/HostFrame.h"
#include "tests/support/LiveEffectTest.h"
#include "tests/support/SpotScene.h"
#include "tests/support/TestPeer.h"

namespace {

using kiv::BlobTrack;

// Dark picture with one bright square: a "Bright" blob, and no motion while it stands still.
std::vector<uint8_t> SquarePicture(int w, int h, int x0, int y0, int side) {
  kivtest::SpotScene scene{w, h, {{x0, y0, side, side}}};
  scene.spot = 255;
  return scene.Frame(0);
}

class BlobReadback : public kivtest::LiveEffectTest {
 protected:
  void SetUp() override {
    kivtest::PushDefaults(fx);
    Set("Extra", 0.f);
    ASSERT_EQ(Init(64, 36), FF_SUCCESS);
  }
  void TearDown() override { fx.DeInitGL(); }

  FFResult Init(uint32_t w, uint32_t h) { return kivtest::InitGLAt(fx, w, h); }
  void Set(const char* name, float value) { kivtest::SetByName(fx, name, value); }
  void Frame() {
    host.Begin();
    ASSERT_EQ(fx.ProcessOpenGL(host.Record()), FF_SUCCESS);
    host.End();
    host.WaitForGpu();
    ASSERT_EQ(kivtest::HostStateViolations(), "");
  }

  QORV_Tolmanet fx;
  kivtest::HostFrame host{64, 36, SquarePicture(64, 36, 24, 10, 16), 64, 36};
};

TEST_F(BlobReadback, FirstFrameStartsAReadbackAndTracksNothing) {
  Frame();
  EXPECT_TRUE(kiv::TestPeer::ReadbackInFlight(fx));
  EXPECT_EQ(kiv::TestPeer::PendingWidth(fx), 480);
  EXPECT_EQ(kiv::TestPeer::PendingHeight(fx), 270);
  EXPECT_EQ(kiv::TestPeer::PendingChannel(fx), 3);  // "Bright": luma
  EXPECT_TRUE(fx.Tracker().Tracks().empty());
  // Later frames collect the square and keep one track on it.
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_EQ(fx.Tracker().Tracks().size(), 1u);
  const BlobTrack& t = fx.Tracker().Tracks()[0];
  EXPECT_EQ(t.id, 1);
  EXPECT_NEAR((t.target[0] + t.target[2]) * 0.5f, 32.f / 64.f, 0.03f);
  EXPECT_NEAR((t.target[1] + t.target[3]) * 0.5f, 18.f / 36.f, 0.05f);
}

TEST_F(BlobReadback, ReadbackInFlightKeepsItsChannelAndSize) {
  Frame();                  // "Bright" readback in flight
  Set("Blob_Source", 0.f);  // "Motion": the still square has none
  Frame();                  // collects the luma readback, starts a motion one
  EXPECT_EQ(fx.Tracker().Tracks().size(), 1u) << "the readback in flight is analysed on its own channel";
  EXPECT_EQ(kiv::TestPeer::PendingChannel(fx), 0);

  Set("Blob_Source", 1.f);
  Frame();
  const FFGLViewportStruct tall{0, 0, 36, 64};  // new aspect: a 480 x 853 field
  fx.Resize(&tall);
  Frame();  // maps the 480 x 270 readback at its recorded size, then reads the new field
  EXPECT_EQ(kiv::TestPeer::PendingHeight(fx), 853);
  EXPECT_EQ(fx.Tracker().Tracks().size(), 1u);
}

TEST_F(BlobReadback, PersonFallsBackToMotionWithoutPersonScope) {
  Set("Blob_Source", 2.f);
  Frame();
  EXPECT_EQ(kiv::TestPeer::PendingChannel(fx), 0);
  Set("Scope", 0.f);
  Frame();
  EXPECT_EQ(kiv::TestPeer::PendingChannel(fx), 0);
  Set("Blob_Source", 1.f);
  Frame();
  EXPECT_EQ(kiv::TestPeer::PendingChannel(fx), 3);
}

TEST_F(BlobReadback, CleanRecreatesTheBufferAndKeepsTracks) {
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_EQ(fx.Tracker().Tracks().size(), 1u);
  const int id = fx.Tracker().Tracks()[0].id;
  fx.DeInitGL();
  EXPECT_EQ(kiv::TestPeer::ReadbackBuffer(fx), 0u);
  EXPECT_FALSE(kiv::TestPeer::ReadbackInFlight(fx));
  ASSERT_EQ(Init(64, 36), FF_SUCCESS);
  Frame();
  EXPECT_NE(kiv::TestPeer::ReadbackBuffer(fx), 0u);
  Frame();
  ASSERT_EQ(fx.Tracker().Tracks().size(), 1u);
  EXPECT_EQ(fx.Tracker().Tracks()[0].id, id);
}

// A grey square on a transparent picture (alpha key: the mask field holds it, the motion field
// does not, since it stands still), or moving on an opaque black picture under a luma key set
// above its luma (the motion field holds it, the mask field does not). Channel 0 of the two
// fields therefore disagree in both scenes.
std::vector<uint8_t> GreySquare(int w, int h, int x0, bool opaqueBackground) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      const bool in = x >= x0 && x < x0 + 14 && y >= 10 && y < 24;
      p[0] = p[1] = p[2] = in ? 60 : 0;
      p[3] = in || opaqueBackground ? 255 : 0;
    }
  return rgba;
}

TEST_F(BlobReadback, PersonReadsTheMaskFieldAndMotionTheMotionField) {
  struct Case {
    const char* what;
    float source, scope;
    bool moving;  // scene: moving square under a luma key, else a still keyed square
    bool seen;    // a tracked blob (the moving square's leading and trailing edges may count two)
  } cases[] = {
      {"Person, still keyed square", 2.f, 1.f, false, true},
      {"Motion, still keyed square", 0.f, 1.f, false, false},
      {"Person, moving unkeyed square", 2.f, 1.f, true, false},
      {"Motion, moving unkeyed square", 0.f, 1.f, true, true},
      // Without the person scope the mask covers the whole frame; "Person" reads motion instead.
      {"Person in Full Frame, still square", 2.f, 0.f, false, false},
      {"Person in Full Frame, moving square", 2.f, 0.f, true, true},
      // Option values round to the nearest index: 1.5 is "Person", 1.49 "Bright" (luma 0.24 is
      // under the threshold), 0.5 "Bright" and 0.49 "Motion".
      {"1.5 rounds to Person", 1.5f, 1.f, false, true},
      {"1.49 rounds to Bright", 1.49f, 1.f, false, false},
      {"0.49 rounds to Motion", 0.49f, 1.f, true, true},
      {"0.5 rounds to Bright", 0.5f, 1.f, true, false},
  };
  Set("Edge_Smooth", 0.f);   // no temporal smoothing: each scene settles at once
  Set("Motion_Decay", 0.f);  // no trail: motion of this frame only
  Set("Luma_Key", 0.9f);
  Set("Threshold", 0.3f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set("Blob_Source", c.source);
    Set("Scope", c.scope);
    Set("Mask_Source", c.moving ? 1.f : 0.f);
    for (int i = 0; i < 5; ++i) {
      host.SetInput(GreySquare(64, 36, c.moving ? 10 + 3 * i : 24, c.moving));
      Frame();
    }
    // Tracks of earlier cases have missed their detections since.
    size_t alive = 0;
    for (const BlobTrack& t : fx.Tracker().Tracks()) alive += t.missed == 0;
    EXPECT_EQ(alive > 0, c.seen) << alive << " tracks";
    EXPECT_EQ(kiv::TestPeer::PendingChannel(fx), c.source >= 0.5f && c.source < 1.5f ? 3 : 0);
  }
}

bool SameDetections(const std::vector<kiv::BlobDetection>& a, const std::vector<kiv::BlobDetection>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x0 != b[i].x0 || a[i].y0 != b[i].y0 || a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1 ||
        a[i].area != b[i].area)
      return false;
  return true;
}

// At the default Motion Decay and Edge Smooth a square that moves and then stops leaves a trail
// that is not this frame's raw motion, and a smoothed mask that is not its small blur: each
// frame's detections must be those of the source's own channel of the field written the frame
// before (the readback is collected one frame late), and differ from those of the channel next
// to it in the same field.
TEST_F(BlobReadback, AtDefaultSettingsEachSourceReadsItsOwnChannel) {
  struct Case {
    const char* what;
    float source;
    bool motionField;  // else the mask field
    int own, nextTo;   // channels
    bool opaqueBackground;
  } cases[] = {
      {"Motion: the trail, not the raw motion", 0.f, true, 0, 1, true},
      {"Person: the mask, not its small blur", 2.f, false, 0, 1, false},
      {"Bright: the luma, not the large blur", 1.f, false, 3, 2, true},
  };
  constexpr float kThreshold = 0.2f, kMaxBlobs = 8.f;
  Set("Threshold", kThreshold);
  Set("Max_Blobs", kMaxBlobs);
  Set("Scope", 1.f);
  Set("Mask_Source", 0.f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set("Blob_Source", c.source);
    std::vector<float> previous;
    int told = 0;  // frames where the two channels' detections differ
    for (int frame = 0; frame < 12; ++frame) {
      host.SetInput(GreySquare(64, 36, 10 + 3 * std::min(frame, 7), c.opaqueBackground));
      Frame();
      const kiv::FieldTargets& fields = kiv::TestPeer::Fields(fx);
      if (!previous.empty()) {
        std::vector<kiv::BlobDetection> own, nextTo;
        kiv::BlobExtractor extractor;
        extractor.Extract(previous.data(), 480, 270, c.own, kThreshold, kMaxBlobs, own);
        extractor.Extract(previous.data(), 480, 270, c.nextTo, kThreshold, kMaxBlobs, nextTo);
        EXPECT_TRUE(SameDetections(kiv::TestPeer::Detections(fx), own)) << "frame " << frame;
        told += !SameDetections(own, nextTo);
      }
      previous = kivtest::ReadPixels(c.motionField ? fields.MotionField().Current()
                                                   : fields.MaskField().Current());
    }
    EXPECT_GE(told, 3) << "the scene does not tell the channels apart";
  }
}

// Stands in for a GPU that has not finished: every poll of a fence times out. Counts the polls
// and the fences made, and puts the driver's entry points back when it goes.
class UnfinishedGpu {
 public:
  UnfinishedGpu() : wait_(__glewClientWaitSync), fence_(__glewFenceSync) {
    polls = fences = 0;
    __glewClientWaitSync = [](GLsync, GLbitfield, GLuint64) -> GLenum {
      ++polls;
      return GL_TIMEOUT_EXPIRED;
    };
    realFence = fence_;
    __glewFenceSync = [](GLenum condition, GLbitfield flags) {
      ++fences;
      return realFence(condition, flags);
    };
  }
  ~UnfinishedGpu() {
    __glewClientWaitSync = wait_;
    __glewFenceSync = fence_;
  }
  UnfinishedGpu(const UnfinishedGpu&) = delete;
  UnfinishedGpu& operator=(const UnfinishedGpu&) = delete;

  static inline int polls = 0, fences = 0;
  static inline PFNGLFENCESYNCPROC realFence = nullptr;

 private:
  PFNGLCLIENTWAITSYNCPROC wait_;
  PFNGLFENCESYNCPROC fence_;
};

// While the fence has not signalled no readback starts, and tracking runs once per frame on
// the stored detections: the matched track keeps full presence and ages one step per frame.
TEST_F(BlobReadback, UnsignalledFenceTracksTheStoredDetectionsOncePerFrame) {
  for (int i = 0; i < 5; ++i) Frame();
  ASSERT_EQ(fx.Tracker().Tracks().size(), 1u);
  const BlobTrack before = fx.Tracker().Tracks()[0];
  ASSERT_EQ(before.missed, 0);
  {
    UnfinishedGpu gpu;
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(UnfinishedGpu::polls, 3);
    EXPECT_EQ(UnfinishedGpu::fences, 0) << "a readback started while one was in flight";
  }
  EXPECT_TRUE(kiv::TestPeer::ReadbackInFlight(fx));
  ASSERT_EQ(fx.Tracker().Tracks().size(), 1u);
  const BlobTrack after = fx.Tracker().Tracks()[0];
  EXPECT_EQ(after.id, before.id);
  EXPECT_EQ(after.missed, 0);
  EXPECT_NEAR(after.age - before.age, 3.f / 60.f, 1e-5f);
  EXPECT_NEAR(1.f - after.alpha, (1.f - before.alpha) * 0.8f * 0.8f * 0.8f, 1e-5f);
  // Once the GPU is done the readback is collected and the next one starts in the same frame.
  Frame();
  EXPECT_TRUE(kiv::TestPeer::ReadbackInFlight(fx));
  EXPECT_NEAR(fx.Tracker().Tracks()[0].age - after.age, 1.f / 60.f, 1e-5f);
}

// The host's own pack alignment and pack buffer are in place again after a frame that reads back.
TEST_F(BlobReadback, HostPackStateIsRestored) {
  GLuint hostBuffer = 0;
  glGenBuffers(1, &hostBuffer);
  for (int i = 0; i < 2; ++i) {  // the first frame starts a readback, the second collects and starts
    host.Begin();
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, hostBuffer);
    ASSERT_EQ(fx.ProcessOpenGL(host.Record()), FF_SUCCESS);
    GLint alignment = 0, bound = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
    EXPECT_EQ(alignment, 2);
    EXPECT_EQ(GLuint(bound), hostBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    host.End();
    host.WaitForGpu();
    EXPECT_TRUE(kiv::TestPeer::ReadbackInFlight(fx));
    EXPECT_EQ(kivtest::HostStateViolations(), "");
  }
  glDeleteBuffers(1, &hostBuffer);
}

// --- a host that leaves its own state set --------------------------------------------------

// State a host sets for its own drawing and readbacks and leaves between calls. The plugin must
// raise no GL error, draw the picture a clean host gets (inside the host's scissor box: the
// final draw keeps it), track the same blobs, and leave each state as it found it.
struct SloppyHost {
  const char* what;
  std::function<void()> set, unset;
  int box[4];  // the part of the output to compare; the rest must stay as the host cleared it
};

constexpr int kOutW = 64, kOutH = 36;

struct HostRun {
  std::vector<std::vector<float>> outputs;  // one per frame
  std::vector<BlobTrack> tracks;            // after the last frame
};

// A bright spot crossing a transparent picture: it is bright, moving and the body, so every
// blob source finds it.
HostRun RenderSpot(float source, float material, const SloppyHost* sloppy) {
  kivtest::SpotScene scene{kOutW, kOutH, {{6, 10, 14, 14, 4}}};
  scene.background = 0;
  scene.backgroundAlpha = 0;
  kivtest::HostFrame host(kOutW, kOutH, scene.Frame(0), kOutW, kOutH);
  kivtest::EffectInstance effect(kOutW, kOutH);
  EXPECT_TRUE(effect.ok);
  effect.Set("Blob_Source", source);
  effect.Set("Scope", 1.f);
  effect.Set("Material", material);
  HostRun run;
  for (int frame = 0; frame < 4; ++frame) {
    host.SetInput(scene.Frame(frame));
    host.Begin();
    if (sloppy) sloppy->set();
    const std::vector<GLint> before = kivtest::HostStateSnapshot();
    EXPECT_EQ(effect.fx.ProcessOpenGL(host.Record()), FF_SUCCESS) << "frame " << frame;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "frame " << frame;
    EXPECT_TRUE(kivtest::HostStateSnapshot() == before) << "a host state changed in frame " << frame;
    if (sloppy) sloppy->unset();
    host.End();
    host.WaitForGpu();
    run.outputs.push_back(host.Output());
  }
  run.tracks = effect.fx.Tracker().Tracks();
  return run;
}

TEST(SloppyHost, SamePictureAndBlobsAsACleanHost) {
  kivtest::SharedContext();
  ASSERT_TRUE(ffglex::LoadGLEntryPoints());
  setenv("FX_DEMO_CLOCK", "1", 1);
  const kivtest::EffectInstance keeper(kOutW, kOutH);  // keeps the programs between the runs' instances
  GLuint buffers[2] = {}, sampler = 0;
  glGenBuffers(2, buffers);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[1]);
  glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);  // far too small for any texture
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
  const auto pack = [](GLint rowLength, GLint skipRows, GLint skipPixels, GLint alignment, GLint swap) {
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_SWAP_BYTES, swap);
  };
  const auto scissor = [](int x, int y, int w, int h) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
  };
  const auto noScissor = [] {
    glDisable(GL_SCISSOR_TEST);
    glScissor(0, 0, kOutW, kOutH);
  };
  const auto samplers = [sampler](GLuint bound) {
    for (GLuint unit = 0; unit < 16; ++unit) glBindSampler(unit, bound);
  };
  const SloppyHost hosts[] = {
      {"pack row length and skips", [&] { pack(100, 3, 5, 4, 0); }, [&] { pack(0, 0, 0, 4, 0); },
       {0, 0, kOutW, kOutH}},
      {"pack alignment 8, bytes swapped", [&] { pack(0, 0, 0, 8, 1); }, [&] { pack(0, 0, 0, 4, 0); },
       {0, 0, kOutW, kOutH}},
      {"pack and unpack buffers bound",
       [&] {
         glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[0]);
         glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[1]);
       },
       [] {
         glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
         glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
       },
       {0, 0, kOutW, kOutH}},
      {"scissor box = viewport", [&] { scissor(0, 0, kOutW, kOutH); }, noScissor, {0, 0, kOutW, kOutH}},
      {"scissor box, a corner", [&] { scissor(8, 4, 40, 24); }, noScissor, {8, 4, 40, 24}},
      {"sampler objects on units 0-15", [&] { samplers(sampler); }, [&] { samplers(0); }, {0, 0, kOutW, kOutH}},
      {"a clear colour of its own", [] { glClearColor(0.2f, 0.4f, 0.6f, 0.8f); }, [] { glClearColor(0, 0, 0, 0); },
       {0, 0, kOutW, kOutH}},
  };
  struct Source {
    const char* what;
    float source, material;
  } sources[] = {{"Motion", 0.f, 0.f}, {"Bright", 1.f, 0.f}, {"Person", 2.f, 0.f}, {"Bright, debris", 1.f, 9.f}};

  for (const Source& src : sources) {
    const HostRun clean = RenderSpot(src.source, src.material, nullptr);
    ASSERT_FALSE(clean.tracks.empty()) << src.what << ": no blob to lose";
    for (const SloppyHost& sloppy : hosts) {
      SCOPED_TRACE(std::string(src.what) + ", " + sloppy.what);
      const HostRun run = RenderSpot(src.source, src.material, &sloppy);
      EXPECT_EQ(run.tracks.size(), clean.tracks.size());
      for (size_t t = 0; t < std::min(run.tracks.size(), clean.tracks.size()); ++t)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(run.tracks[t].target[i], clean.tracks[t].target[i]) << "track " << t;
      const int* box = sloppy.box;
      for (size_t frame = 0; frame < clean.outputs.size(); ++frame) {
        int differing = 0, outsideDrawn = 0;
        for (int y = 0; y < kOutH; ++y)
          for (int x = 0; x < kOutW; ++x)
            for (int c = 0; c < 4; ++c) {
              const size_t i = (size_t(y) * kOutW + x) * 4 + c;
              const bool inside = x >= box[0] && x < box[0] + box[2] && y >= box[1] && y < box[1] + box[3];
              if (inside)
                differing += std::fabs(run.outputs[frame][i] - clean.outputs[frame][i]) > 1e-6f;
              else
                outsideDrawn += run.outputs[frame][i] != 0.f;
            }
        EXPECT_EQ(differing, 0) << "frame " << frame;
        EXPECT_EQ(outsideDrawn, 0) << "frame " << frame << ": drawn outside the host's scissor box";
      }
    }
  }
  glDeleteSamplers(1, &sampler);
  glDeleteBuffers(2, buffers);
}

}  // namespace
