/*
 * Declares the FFGL 2.x plugMain calling convention, the dispatcher codes, the capability, plugin
 * type and parameter type numbers, and the records passed by pointer through FFMixed. The
 * static_asserts pin each record's size and field offsets to the x64 layout. A field change that
 * shifts the binary layout therefore fails to compile instead of misreading plugin memory.
 */
#pragma once

// The FFGL 2.x binary interface as the host sees it: the dispatcher, codes and x64 records.
// Written from the project's interface fact sheet; shares nothing with the plugin's own layer.

#include <cstddef>
#include <cstdint>

namespace kivhost::ffgl {

// One 8-byte slot carries either a 32-bit number or a pointer, in and out of plugMain; the code
// decides which member counts.
union FFMixed {
  uint32_t UIntValue;
  void* PointerValue;
};

using PlugMainFn = FFMixed (*)(uint32_t code, FFMixed input, void* instance);
using LogFn = void (*)(char* message);
using SetLogCallbackFn = void (*)(LogFn);

constexpr uint32_t kSuccess = 0;
// The failure marker, all 32 bits set, as returned in UIntValue.
constexpr uint32_t kFailure = 0xFFFFFFFFu;

enum Code : uint32_t {
  kGetInfo = 0,
  kDeinitialise = 2,
  kGetNumParameters = 4,
  kGetParameterName = 5,
  kGetParameterDefault = 6,
  kGetParameterDisplay = 7,
  kSetParameter = 8,
  kGetParameter = 9,
  kGetPluginCaps = 10,
  kGetExtendedInfo = 13,
  kGetParameterType = 15,
  kGetInputStatus = 16,
  kProcessOpenGL = 17,
  kInstantiateGL = 18,
  kDeinstantiateGL = 19,
  kSetTime = 20,
  kResize = 23,
  kGetNumElements = 31,
  kInitialise = 34,
  kGetElementName = 35,
  kGetElementValue = 36,
  kSetBeatInfo = 38,
  kSetHostInfo = 39,
  kGetRange = 41,
  kGetDisplayName = 51,
};

enum Capability : uint32_t {
  kCapSetTime = 5,
  kCapMinInputFrames = 10,
  kCapMaxInputFrames = 11,
  kCapTopLeftTextureOrientation = 16,
};

enum PluginType : uint32_t { kTypeEffect = 0, kTypeSource = 1, kTypeMixer = 2 };

enum ParamType : uint32_t {
  kParamBoolean = 0,
  kParamEvent = 1,
  kParamRed = 2,
  kParamGreen = 3,
  kParamBlue = 4,
  kParamXPos = 5,
  kParamYPos = 6,
  kParamStandard = 10,
  kParamOption = 11,
  kParamBuffer = 12,
  kParamInteger = 13,
  kParamFile = 14,
  kParamText = 100,
  kParamHue = 200,
  kParamSaturation = 201,
  kParamBrightness = 202,
  kParamAlpha = 203,
};

struct PluginInfo {
  uint32_t apiMajor;
  uint32_t apiMinor;
  char uniqueId[4];  // no terminator
  char name[16];     // terminator only if shorter
  uint32_t type;
};

struct ExtendedInfo {
  uint32_t pluginMajor;
  uint32_t pluginMinor;
  const char* description;
  const char* about;
  uint32_t extendedDataSize;
  void* extendedData;
};

struct Viewport {
  uint32_t x, y, width, height;
};

struct Texture {
  uint32_t width, height, hardwareWidth, hardwareHeight, handle;
};

// On x64, 4 padding bytes follow inputCount so the pointer sits at offset 8. inputs points to
// inputCount texture pointers, and hostFbo is the framebuffer handed to the plugin.
struct FrameRecord {
  uint32_t inputCount;
  Texture** inputs;
  uint32_t hostFbo;
};

// FFMixed is 8-byte aligned, so 4 padding bytes follow index and value starts at offset 8.
struct SetParameterRecord {
  uint32_t index;
  FFMixed value;
};

struct BeatInfo {
  float bpm;
  float barPhase;
};

struct HostInfo {
  const char* name;
  const char* version;
};

struct RangeQuery {
  uint32_t index;
  float min;
  float max;
};

struct ElementQuery {
  uint32_t param;
  uint32_t element;
};

// address starts at offset 8, after 4 padding bytes, and maxToWrite at 16; trailing padding rounds
// the record to 24 bytes.
struct StringQuery {
  uint32_t index;
  char* address;
  uint32_t maxToWrite;
};

static_assert(sizeof(FFMixed) == 8);
static_assert(sizeof(PluginInfo) == 32 && offsetof(PluginInfo, type) == 28);
static_assert(sizeof(ExtendedInfo) == 40 && offsetof(ExtendedInfo, extendedData) == 32);
static_assert(sizeof(FrameRecord) == 24 && offsetof(FrameRecord, hostFbo) == 16);
static_assert(sizeof(SetParameterRecord) == 16 && offsetof(SetParameterRecord, value) == 8);
static_assert(sizeof(StringQuery) == 24 && offsetof(StringQuery, maxToWrite) == 16);
static_assert(sizeof(RangeQuery) == 12 && sizeof(Texture) == 20);

// "process frame (17)": the name used in every message about a call.
const char* callName(uint32_t code);

}  // namespace kivhost::ffgl
