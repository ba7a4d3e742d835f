// Instances through plugMain: creation without initialise, defaults, the set/get rules, frames,
// program sharing between two instances, and nothing left behind on the context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/GLTestContext.h"
#include "tests/support/HostFrame.h"
#include "tests/support/PlugMainLibrary.h"

namespace {

using kivtest::PlugMainLibrary;

// Fills a w x h straight RGBA8 image, red rising left to right and green top to bottom; w and h
// must be at least 2 because of the w - 1 and h - 1 divisors. At w = 64, x = 32 gives red 32 * 255
// / 63 = 129 and x = 63 gives 255.
std::vector<uint8_t> Gradient(int w, int h) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 255 / (w - 1));
      p[1] = uint8_t(y * 255 / (h - 1));
      p[2] = 90;
      p[3] = 255;
    }
  return rgba;
}

// Expects the support library to report no host-state violations; `after` names the step in the
// failure message.
#define EXPECT_CLEAN_STATE(after) EXPECT_EQ(kivtest::HostStateViolations(), "") << "after " << after

TEST(InstanceLifecycle, FullHostSequence) {
  kivtest::SharedContext();
  // Counted before the library loads, so the final comparison shows that everything the plugin
  // created on the context has been released.
  const kivtest::LiveGLObjects baseline = kivtest::CountLiveGLObjects();
  PlugMainLibrary lib(KIV_PLUGIN_PATH);
  ASSERT_TRUE(lib.Ok());

  // No initialise first: the prototype is made on the way.
  void* first = lib.Instantiate(96, 54);
  ASSERT_NE(first, nullptr);
  EXPECT_CLEAN_STATE("instantiate");
  // Snapshot with one instance, compared after the second instance exists to show that it adds no
  // programs.
  const kivtest::LiveGLObjects withOne = kivtest::CountLiveGLObjects();

  // Indices 0 to 23 are the full parameter range, so index 24 below is one past the end; the
  // default comes back as raw 32-bit bits and is converted before comparing.
  for (uint32_t i = 0; i < 24; ++i)
    EXPECT_EQ(lib.GetParam(first, i), BitsToFloat(lib.CallU(ffcode::GetParameterDefault, i))) << i;
  EXPECT_EQ(lib.CallU(ffcode::GetInputStatus, 0, first), FF_INPUT_INUSE);
  EXPECT_EQ(lib.CallU(ffcode::GetInputStatus, 1, first), FF_FAIL);
  // The SetTime capability is refused, yet the SetTime call further down still succeeds.
  EXPECT_EQ(lib.CallU(ffcode::EnablePluginCap, ffcap::SetTime, first), FF_FAIL);

  // Set/get: ranges unclamped, an option value without a label index stored as 0.
  EXPECT_EQ(lib.SetParam(first, 2, 40.f), FF_SUCCESS);
  EXPECT_EQ(lib.GetParam(first, 2), 40.f);
  EXPECT_EQ(lib.SetParam(first, 23, 4.f), FF_SUCCESS);
  EXPECT_EQ(lib.GetParam(first, 23), 0.f);
  EXPECT_EQ(lib.SetParam(first, 24, 1.f), FF_FAIL);
  EXPECT_EQ(lib.CallU(ffcode::GetParameter, 24, first), FF_FAIL);
  EXPECT_EQ(lib.SetParam(first, 0, 2.f), FF_SUCCESS);
  // Option parameter 0 at value 2 is displayed by its label text.
  EXPECT_STREQ(static_cast<const char*>(lib.CallPtr(ffcode::GetParameterDisplay, 0, first)), "Person");

  // Display names: at most maxToWrite bytes, no terminator when the name fills them.
  char name[32];
  // Filling with 'x' makes every byte the plugin leaves unwritten visible.
  std::memset(name, 'x', sizeof name);
  GetStringStruct query{23, name, sizeof name};
  EXPECT_EQ(lib.CallP(ffcode::GetParameterDisplayName, &query, first), FF_SUCCESS);
  EXPECT_STREQ(name, "Render Scale");
  std::memset(name, 'x', sizeof name);
  GetStringStruct shortQuery{23, name, 6};
  EXPECT_EQ(lib.CallP(ffcode::GetParameterDisplayName, &shortQuery, first), FF_SUCCESS);
  // With maxToWrite 6, "Render Scale" fills bytes 0 to 5 as "Render", and byte 6 keeps its 'x', so
  // no terminator was written.
  EXPECT_EQ(std::string(name, 7), "Renderx");
  // Without an instance, the query fails.
  EXPECT_EQ(lib.CallP(ffcode::GetParameterDisplayName, &query, nullptr), FF_FAIL);

  // The second instance on this context compiles nothing new.
  void* second = lib.Instantiate(96, 54);
  ASSERT_NE(second, nullptr);
  const kivtest::LiveGLObjects withTwo = kivtest::CountLiveGLObjects();
  EXPECT_EQ(withTwo.programs, withOne.programs);

  {
    kivtest::HostFrame frame(64, 36, Gradient(64, 36), 96, 54);
    const double time = 0.5;
    const SetBeatinfoStruct beat{128.f, 0.25f};
    const FFGLViewportStruct viewport{0, 0, 96, 54};
    const SetHostinfoStruct host{"kiv tests", "1"};
    // Both instances get the same host calls and frames, so the shared programs are exercised from
    // each one.
    for (void* instance : {first, second}) {
      EXPECT_EQ(lib.CallP(ffcode::SetTime, &time, instance), FF_SUCCESS);
      EXPECT_EQ(lib.CallP(ffcode::SetBeatInfo, &beat, instance), FF_SUCCESS);
      EXPECT_EQ(lib.CallP(ffcode::Resize, &viewport, instance), FF_SUCCESS);
      EXPECT_EQ(lib.CallP(ffcode::SetHostInfo, &host, instance), FF_SUCCESS);
      EXPECT_EQ(lib.CallU(ffcode::SetSampleRate, 48000, instance), FF_SUCCESS);
      for (int i = 0; i < 3; ++i) {
        frame.Begin();
        EXPECT_EQ(lib.CallP(ffcode::ProcessOpenGL, frame.Record(), instance), FF_SUCCESS);
        frame.End();
        EXPECT_CLEAN_STATE("frame");
      }
    }
    // Zero inputs and a null struct must both fail, and both are checked inside a begun frame.
    ProcessOpenGLStruct noInput{0, nullptr, 0};
    frame.Begin();
    EXPECT_EQ(lib.CallP(ffcode::ProcessOpenGL, &noInput, first), FF_FAIL);
    EXPECT_EQ(lib.CallP(ffcode::ProcessOpenGL, nullptr, first), FF_FAIL);
    frame.End();
  }

  // Destroying the first leaves the second's programs working.
  EXPECT_EQ(lib.Deinstantiate(first), FF_SUCCESS);
  EXPECT_CLEAN_STATE("deinstantiate");
  EXPECT_EQ(lib.Deinstantiate(first), FF_FAIL);  // no longer a live instance
  {
    kivtest::HostFrame frame(64, 36, Gradient(64, 36), 96, 54);
    frame.Begin();
    EXPECT_EQ(lib.CallP(ffcode::ProcessOpenGL, frame.Record(), second), FF_SUCCESS);
    frame.End();
  }
  EXPECT_EQ(lib.Deinstantiate(second), FF_SUCCESS);
  // Runs only after both instances are gone, so teardown finds no live instance.
  EXPECT_EQ(lib.CallU(ffcode::Deinitialise), FF_SUCCESS);
  EXPECT_CLEAN_STATE("deinitialise");
  EXPECT_EQ(kivtest::CountLiveGLObjects(), baseline);
}

}  // namespace
