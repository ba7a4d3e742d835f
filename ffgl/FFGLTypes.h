/*
 * Defines the plain records, codes and calling convention through which the host and plugMain
 * exchange data, all fixed to the x64 layout that the static asserts check. Each call carries one
 * FFMixed in and one out, holding either a small number in its low 32 bits or a pointer to one of
 * the records below; the function code decides which. Floats travel as raw bits through FloatBits
 * and BitsToFloat.
 */
#pragma once
// Binary records and codes every FFGL 2.x host and plugin agree on (x64 layout).
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#define FF_CALL __stdcall
#define FF_EXPORT __declspec(dllexport)
#else
#define FF_CALL
// Default visibility keeps plugMain exported even when the library is built with hidden symbols.
#define FF_EXPORT __attribute__((visibility("default")))
#endif

// One 8-byte slot. Read as UIntValue, its low 32 bits carry a code, a count or float bits. Read as
// PointerValue, the whole slot is an address.
union FFMixed {
  uint32_t UIntValue;
  void* PointerValue;
};
static_assert(sizeof(FFMixed) == 8, "FFMixed must be pointer sized on x64");

using FFResult = uint32_t;
constexpr FFResult FF_SUCCESS = 0;
constexpr FFResult FF_FAIL = 0xFFFFFFFFu;
constexpr FFResult FF_TRUE = 1;
constexpr FFResult FF_FALSE = 0;
constexpr uint32_t FF_EFFECT = 0;
constexpr uint32_t FF_INPUT_INUSE = 1;

namespace ffcode {
// Function codes as plugMain receives them. Codes marked retired reach the live-instance path in
// Dispatch and fail there, like unknown codes.
enum : uint32_t {
  GetInfo = 0,
  Initialise = 1,  // retired CPU-era initialise
  Deinitialise = 2,
  ProcessFrame = 3,  // retired
  GetNumParameters = 4,
  GetParameterName = 5,
  GetParameterDefault = 6,
  GetParameterDisplay = 7,
  SetParameter = 8,
  GetParameter = 9,
  GetPluginCaps = 10,
  Instantiate = 11,    // retired
  Deinstantiate = 12,  // retired
  GetExtendedInfo = 13,
  ProcessFrameCopy = 14,  // retired
  GetParameterType = 15,
  GetInputStatus = 16,
  ProcessOpenGL = 17,
  InstantiateGL = 18,
  DeinstantiateGL = 19,
  SetTime = 20,
  Connect = 21,
  Disconnect = 22,
  Resize = 23,
  GetNumParameterElements = 31,
  GetParameterUsage = 32,
  GetPluginShortName = 33,
  InitialiseV2 = 34,
  GetParameterElementName = 35,
  GetParameterElementValue = 36,
  SetParameterElementValue = 37,
  SetBeatInfo = 38,
  SetHostInfo = 39,
  SetSampleRate = 40,
  GetRange = 41,
  GetThumbnail = 42,
  GetParameterVisibility = 45,
  ParameterEvents = 46,
  EnablePluginCap = 49,
  GetParameterGroup = 50,
  GetParameterDisplayName = 51,
};
}  // namespace ffcode

namespace ffcap {
// Capability numbers named for Capability in plugMain; TopLeftTextureOrientation has no case there
// and falls to the FF_FALSE default.
enum : uint32_t {
  SetTime = 5,
  MinInputFrames = 10,
  MaxInputFrames = 11,
  TopLeftTextureOrientation = 16,
};
}

namespace fftype {
enum : uint32_t {
  Boolean = 0,
  Event = 1,
  Red = 2,
  Green = 3,
  Blue = 4,
  XPos = 5,
  YPos = 6,
  Standard = 10,
  Option = 11,
  Buffer = 12,
  Integer = 13,
  File = 14,
  Text = 100,
  Hue = 200,
  Saturation = 201,
  Brightness = 202,
  Alpha = 203,
};
}

// Returned by pointer for GetInfo: 4+4+4+16+4 bytes with no padding, which gives the 32 checked
// below.
struct PluginInfoStruct {
  uint32_t APIMajorVersion;
  uint32_t APIMinorVersion;
  char PluginUniqueID[4];
  char PluginName[16];
  uint32_t PluginType;
};

struct PluginExtendedInfoStruct {
  uint32_t PluginMajorVersion;
  uint32_t PluginMinorVersion;
  const char* Description;
  const char* About;
  uint32_t FreeFrameExtendedDataSize;
  void* FreeFrameExtendedDataBlock;
};

struct FFGLViewportStruct {
  uint32_t x, y, width, height;
};

struct FFGLTextureStruct {
  uint32_t Width, Height;
  uint32_t HardwareWidth, HardwareHeight;
  uint32_t Handle;
};

// Passed with ProcessOpenGL; inputTextures points to numInputTextures texture record pointers.
struct ProcessOpenGLStruct {
  uint32_t numInputTextures;
  FFGLTextureStruct** inputTextures;
  uint32_t HostFBO;
};

// The uint32 number is followed by 4 bytes of padding so that the 8-byte FFMixed is aligned: 4+4+8
// = 16.
struct SetParameterStruct {
  uint32_t ParameterNumber;
  FFMixed NewParameterValue;
};

// Passed with SetBeatInfo; both fields are forwarded to the instance unchanged.
struct SetBeatinfoStruct {
  float bpm;
  float barPhase;
};

struct SetHostinfoStruct {
  const char* name;
  const char* version;
};

// Filled in place by GetRange: the host sets parameterNumber and the plugin writes min and max.
// Three 4-byte fields make 12 bytes.
struct RangeStruct {
  uint32_t parameterNumber;
  float min;
  float max;
};

// Used by GetParameterGroup and GetParameterDisplayName, where WriteString fills at most
// maxToWrite bytes at address. Layout: 4, plus 4 padding, plus 8, plus 4, plus 4 tail padding,
// gives 24.
struct GetStringStruct {
  uint32_t parameterNumber;
  char* address;
  uint32_t maxToWrite;
};

// Selects one label of a parameter for GetParameterElementName and GetParameterElementValue.
struct GetListElementStruct {
  uint32_t ParameterNumber;
  uint32_t ElementNumber;
};

struct SetParameterElementValueStruct {
  uint32_t ParameterNumber;
  uint32_t ElementNumber;
  FFMixed NewParameterValue;
};

struct ThumbnailStruct {
  uint32_t width;
  uint32_t height;
  void* rgbaPixels;
};

struct ParamEventsStruct {
  uint32_t numEvents;
  void* events;
};

static_assert(sizeof(PluginInfoStruct) == 32, "info record layout");
static_assert(sizeof(SetParameterStruct) == 16, "set parameter layout");
static_assert(sizeof(GetStringStruct) == 24, "string query layout");
static_assert(sizeof(RangeStruct) == 12, "range query layout");

// memcpy copies the representation without reading an inactive union member or casting pointers;
// BitsToFloat is its inverse.
inline uint32_t FloatBits(float f) {
  uint32_t u;
  static_assert(sizeof u == sizeof f, "");
  std::memcpy(&u, &f, sizeof u);
  return u;
}
inline float BitsToFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}
