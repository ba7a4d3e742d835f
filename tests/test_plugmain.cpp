// The library as a host sees it: plugMain only, loaded with dlopen.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/GLTestContext.h"
#include "tests/support/PlugMainLibrary.h"

namespace {

using kivtest::PlugMainLibrary;

// The fixture gives each test its own PlugMainLibrary, loaded from KIV_PLUGIN_PATH, and calls
// SharedContext once before the suite's first test so that context exists before any test loads
// the library.
class PlugMain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kivtest::SharedContext(); }
  PlugMainLibrary lib{KIV_PLUGIN_PATH};
};

TEST_F(PlugMain, InfoRecords) {
  ASSERT_TRUE(lib.Ok());
  // GetInfo hands back a pointer to a record the library owns; the test only reads through it and
  // never frees it.
  const auto* info = static_cast<const PluginInfoStruct*>(lib.CallPtr(ffcode::GetInfo));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->APIMajorVersion, 2u);
  EXPECT_EQ(info->APIMinorVersion, 1u);
  // The ID and the name are fixed-width byte fields, not terminated strings, so they are compared
  // as exactly 4 and 16 bytes; the name's unused tail must be zero bytes.
  EXPECT_EQ(std::string(info->PluginUniqueID, 4), "KT31");
  EXPECT_EQ(std::string(info->PluginName, 16), std::string("Kiv Tolmanet\0\0\0\0", 16));
  EXPECT_EQ(info->PluginType, FF_EFFECT);
  const auto* ext = static_cast<const PluginExtendedInfoStruct*>(lib.CallPtr(ffcode::GetExtendedInfo));
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->PluginMajorVersion, 1u);
  EXPECT_EQ(ext->PluginMinorVersion, 0u);
  // Description and About must be empty strings rather than null pointers, since EXPECT_STREQ
  // treats the two differently.
  EXPECT_STREQ(ext->Description, "");
  EXPECT_STREQ(ext->About, "");
  EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
  EXPECT_EQ(ext->FreeFrameExtendedDataBlock, nullptr);
}

TEST_F(PlugMain, ParameterQueriesBeforeInitialise) {
  // All of these queries must answer before any initialise call. The 24 parameters have indices 0
  // to 23, so 24 is the first bad index used further down.
  EXPECT_EQ(lib.CallU(ffcode::GetNumParameters), 24u);
  EXPECT_STREQ(static_cast<const char*>(lib.CallPtr(ffcode::GetParameterName, 0)), "Blob_Source");
  EXPECT_STREQ(static_cast<const char*>(lib.CallPtr(ffcode::GetParameterName, 23)), "Render_Scale");
  // Float answers come back as the bit pattern of the 32-bit return value, so they are turned back
  // into a float before comparing.
  EXPECT_EQ(BitsToFloat(lib.CallU(ffcode::GetParameterDefault, 1)), 0.65f);
  EXPECT_EQ(lib.CallU(ffcode::GetParameterType, 17), fftype::Option);
  EXPECT_EQ(lib.CallU(ffcode::GetParameterType, 19), fftype::Standard);
  EXPECT_EQ(lib.CallU(ffcode::GetNumParameterElements, 17), 12u);
  // This asks for element 4 of parameter 17. Its 12 elements have indices 0 to 11, so element 12
  // is the out-of-range case checked later.
  GetListElementStruct element{17, 4};
  // The same query goes through the general Call with an FFMixed pointer, and then through the
  // CallP shorthand on the next check.
  EXPECT_STREQ(static_cast<const char*>(
                   lib.Call(ffcode::GetParameterElementName, FFMixed{.PointerValue = &element}).PointerValue),
               "Leaf Paper");
  EXPECT_EQ(BitsToFloat(lib.CallP(ffcode::GetParameterElementValue, &element)), 4.f);
  // Both bounds are seeded with -1, so a call that reports success but writes nothing still fails
  // the checks below.
  RangeStruct range{10, -1.f, -1.f};
  EXPECT_EQ(lib.CallP(ffcode::GetRange, &range), FF_SUCCESS);
  EXPECT_EQ(range.min, 0.f);
  EXPECT_EQ(range.max, 0.99f);
  EXPECT_EQ(lib.CallU(ffcode::GetParameterUsage, 3), 0u);
  EXPECT_EQ(lib.CallU(ffcode::GetParameterVisibility, 3), 1u);
  char group[8];
  // Filling the buffer with 'x' shows that the call really wrote the terminator: an empty group
  // name leaves '\0' in the first byte.
  std::memset(group, 'x', sizeof group);
  GetStringStruct groupQuery{2, group, sizeof group};
  EXPECT_EQ(lib.CallP(ffcode::GetParameterGroup, &groupQuery), FF_SUCCESS);
  EXPECT_EQ(group[0], '\0');
  EXPECT_EQ(lib.CallPtr(ffcode::GetPluginShortName), nullptr);
}

TEST_F(PlugMain, Capabilities) {
  EXPECT_EQ(lib.CallU(ffcode::GetPluginCaps, ffcap::SetTime), FF_TRUE);
  EXPECT_EQ(lib.CallU(ffcode::GetPluginCaps, ffcap::MinInputFrames), 1u);
  EXPECT_EQ(lib.CallU(ffcode::GetPluginCaps, ffcap::MaxInputFrames), 1u);
  EXPECT_EQ(lib.CallU(ffcode::GetPluginCaps, ffcap::TopLeftTextureOrientation), FF_FALSE);
  // Codes that are not capabilities answer FF_FALSE, not FF_FAIL.
  EXPECT_EQ(lib.CallU(ffcode::GetPluginCaps, 0), FF_FALSE);
  EXPECT_EQ(lib.CallU(ffcode::GetPluginCaps, 12345), FF_FALSE);
}

TEST_F(PlugMain, BadCallsFailWithoutTouchingMemory) {
  // Unknown codes, the retired CPU interface and the thumbnail.
  for (uint32_t code : {1u,  3u,  11u, 12u, 14u, 24u, 25u, 26u, 27u, 28u,
                        29u, 30u, 42u, 43u, 44u, 47u, 48u, 52u, 99u, 0xFFFFFFFFu})
    EXPECT_EQ(lib.CallU(code, 0), FF_FAIL) << code;
  // Null pointers where a record is expected.
  for (uint32_t code : {ffcode::InstantiateGL, ffcode::GetRange, ffcode::GetParameterElementName,
                        ffcode::GetParameterElementValue, ffcode::GetParameterGroup})
    EXPECT_EQ(lib.CallP(code, nullptr), FF_FAIL) << code;
  // A record with a nonzero size but no buffer address must be rejected rather than written
  // through.
  GetStringStruct noAddress{0, nullptr, 16};
  EXPECT_EQ(lib.CallP(ffcode::GetParameterGroup, &noAddress), FF_FAIL);
  // Out-of-range parameter indices.
  for (uint32_t code :
       {ffcode::GetParameterName, ffcode::GetParameterDefault, ffcode::GetParameterType,
        ffcode::GetNumParameterElements, ffcode::GetParameterUsage, ffcode::GetParameterVisibility})
    EXPECT_EQ(lib.CallU(code, 24), FF_FAIL) << code;
  RangeStruct range{24, 0, 0};
  EXPECT_EQ(lib.CallP(ffcode::GetRange, &range), FF_FAIL);
  GetListElementStruct element{17, 12};
  EXPECT_EQ(lib.CallP(ffcode::GetParameterElementName, &element), FF_FAIL);
  GetListElementStruct notOption{1, 0};
  EXPECT_EQ(lib.CallP(ffcode::GetParameterElementValue, &notOption), FF_FAIL);
  // Instance calls without a live instance.
  int bogus = 0;
  // Null and the address of a plain int both stand for instances the library never created, so
  // every instance call must fail for both.
  for (void* instance : {static_cast<void*>(nullptr), static_cast<void*>(&bogus)})
    for (uint32_t code :
         {ffcode::GetParameterDisplay, ffcode::SetParameter, ffcode::GetParameter, ffcode::GetInputStatus,
          ffcode::ProcessOpenGL, ffcode::DeinstantiateGL, ffcode::SetTime, ffcode::Resize,
          ffcode::SetBeatInfo, ffcode::SetHostInfo, ffcode::ParameterEvents, ffcode::GetParameterDisplayName,
          ffcode::EnablePluginCap, ffcode::Connect, ffcode::Disconnect, ffcode::SetSampleRate})
      EXPECT_EQ(lib.CallU(code, 0, instance), FF_FAIL) << code;
}

TEST_F(PlugMain, LogCallbackIsStoredNeverCalled) {
  using SetLog = void (*)(void (*)(char*));
  // With RTLD_NOLOAD, dlopen returns a handle only because lib already loaded the library. It also
  // adds a reference, which the dlclose at the end gives back.
  void* handle = dlopen(KIV_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto setLog = reinterpret_cast<SetLog>(dlsym(handle, "SetLogCallback"));
  ASSERT_NE(setLog, nullptr);
  // The counter is static so the capture-less lambda can still convert to the plain function
  // pointer that SetLog takes.
  static int calls = 0;
  setLog([](char*) { ++calls; });
  // Instantiating may fail here. The test does not require it, only that neither outcome nor the
  // failing name query reaches the callback.
  void* instance = lib.Instantiate(64, 36);
  if (instance) lib.Deinstantiate(instance);
  EXPECT_EQ(lib.CallU(ffcode::GetParameterName, 999), FF_FAIL);
  EXPECT_EQ(calls, 0);
  // The callback is cleared so later tests run with none stored.
  setLog(nullptr);
  dlclose(handle);
}

// A host that only lists the parameters (which makes the prototype) and unloads the library
// without de-initialising it must get all of that memory back: a host that rescans its plugin
// folder would otherwise lose the prototype on every scan.
TEST(PlugMainUnload, QueryOnlyLoadsLeaveNoMemoryBehind) {
  // Each call loads the library, queries it (which builds the prototype) and unloads it when lib
  // goes out of scope.
  const auto queryAndUnload = [] {
    PlugMainLibrary lib{KIV_PLUGIN_PATH};
    ASSERT_TRUE(lib.Ok());
    ASSERT_EQ(lib.CallU(ffcode::GetNumParameters), 24u);
  };
  for (int i = 0; i < 2; ++i) queryAndUnload();  // first-load costs of the loader and its dependencies
  // The library must really be gone, or the unloads measured below would free nothing.
  ASSERT_EQ(dlopen(KIV_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stays loaded";
  constexpr int kLoads = 10;
  // uordblks is glibc's count of bytes currently allocated by malloc.
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < kLoads; ++i) queryAndUnload();
  const size_t after = mallinfo2().uordblks;
  // The test allows an average of under 1024 bytes kept per load. For example, 10 loads may raise
  // the total by at most 10239 bytes.
  EXPECT_LT(after, before + kLoads * 1024) << (after - before) / kLoads << " bytes kept per load";
}

}  // namespace
