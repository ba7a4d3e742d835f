// The blob readback on a real driver: its cadence, what a readback in flight keeps when the
// source or the field size changes, Clean, and the host's state after every frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "effects/QORV_Tolmanet.h"
#include "ffgl/GLEntryPoints.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/HostFrame.h"

namespace {

// Dark picture with one bright square: a "Bright" blob, and no motion while it stands still.
std::vector<uint8_t> SquarePicture(int w, int h, int x0, int y0, int side) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool in = x >= x0 && x < x0 + side && y >= y0 && y < y0 + side;
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      p[0] = p[1] = p[2] = in ? 255 : 20;
      p[3] = 255;
    }
  return rgba;
}

class BlobReadback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("FX_DEMO_CLOCK", "1", 1);
    kivtest::SharedContext();
    ASSERT_TRUE(ffglex::LoadGLEntryPoints());
  }
  void SetUp() override {
    for (uint32_t i = 0; i < fx.GetNumParams(); ++i) fx.SetFloatParameter(i, fx.GetParam(i)->GetDefault());
    Set("Extra", 0.f);
    ASSERT_EQ(Init(64, 36), FF_SUCCESS);
  }
  void TearDown() override { fx.DeInitGL(); }

  FFResult Init(uint32_t w, uint32_t h) {
    const FFGLViewportStruct viewport{0, 0, w, h};
    return fx.InitGL(&viewport);
  }
  void Set(const char* name, float value) {
    for (uint32_t i = 0; i < fx.GetNumParams(); ++i)
      if (fx.GetParam(i)->GetName() == name) fx.SetFloatParameter(i, value);
  }
  void Frame() {
    host.Begin();
    ASSERT_EQ(fx.ProcessOpenGL(host.Record()), FF_SUCCESS);
    host.End();
    ASSERT_EQ(kivtest::HostStateViolations(), "");
  }

  QORV_Tolmanet fx;
  kivtest::HostFrame host{64, 36, SquarePicture(64, 36, 24, 10, 16), 64, 36};
};

TEST_F(BlobReadback, FirstFrameStartsAReadbackAndTracksNothing) {
  Frame();
  EXPECT_TRUE(fx.ReadbackInFlight());
  EXPECT_EQ(fx.PendingWidth(), 480);
  EXPECT_EQ(fx.PendingHeight(), 270);
  EXPECT_EQ(fx.PendingChannel(), 3);  // "Bright": luma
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
  EXPECT_EQ(fx.PendingChannel(), 0);

  Set("Blob_Source", 1.f);
  Frame();
  const FFGLViewportStruct tall{0, 0, 36, 64};  // new aspect: a 480 x 853 field
  fx.Resize(&tall);
  Frame();  // maps the 480 x 270 readback at its recorded size, then reads the new field
  EXPECT_EQ(fx.PendingHeight(), 853);
  EXPECT_EQ(fx.Tracker().Tracks().size(), 1u);
}

TEST_F(BlobReadback, PersonFallsBackToMotionWithoutPersonScope) {
  Set("Blob_Source", 2.f);
  Frame();
  EXPECT_EQ(fx.PendingChannel(), 0);
  Set("Scope", 0.f);
  Frame();
  EXPECT_EQ(fx.PendingChannel(), 0);
  Set("Blob_Source", 1.f);
  Frame();
  EXPECT_EQ(fx.PendingChannel(), 3);
}

TEST_F(BlobReadback, CleanRecreatesTheBufferAndKeepsTracks) {
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_EQ(fx.Tracker().Tracks().size(), 1u);
  const int id = fx.Tracker().Tracks()[0].id;
  fx.DeInitGL();
  EXPECT_EQ(fx.ReadbackBuffer(), 0u);
  EXPECT_FALSE(fx.ReadbackInFlight());
  ASSERT_EQ(Init(64, 36), FF_SUCCESS);
  Frame();
  EXPECT_NE(fx.ReadbackBuffer(), 0u);
  Frame();
  ASSERT_EQ(fx.Tracker().Tracks().size(), 1u);
  EXPECT_EQ(fx.Tracker().Tracks()[0].id, id);
}

}  // namespace
