// Fuzzes plugMain the way a careless host could call it, on a live GL context: any function code
// (unknown and retired ones too) on live, null, destroyed and bogus instance pointers, records
// with hostile contents (NaN, infinities, +-3e38, indices out of range, zero and huge sizes,
// texture names that do not exist), and frames in between. After every call the host's GL state
// must be as the host left it with no GL error pending; after every frame each output pixel must
// be valid premultiplied colour; calls on anything but a live instance must fail.
// Instances made by one input are destroyed at its end. One more instance lives for the whole run,
// never handed to the input, so the shared programs are compiled once and not per input.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ffgl/GL.h"
#include "host/HostStateContract.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/HostFrame.h"
#include "tests/support/PlugMainLibrary.h"
#include "tests/support/SpotScene.h"

namespace {

using kivtest::HostFrame;
using kivtest::PlugMainLibrary;

constexpr size_t kMaxCallsPerInput = 48;
constexpr int kMaxFramesPerInput = 4;  // a frame costs llvmpipe a good part of a second
constexpr size_t kMaxInstances = 3;

// A spot over a background whose left half is half transparent.
std::vector<uint8_t> Picture(int w, int h) {
  return kivtest::SpotScene{w, h, {{1, 1, 3, 2, 1, w}}, 250, 60, 255, w / 2}.Frame(0);
}

// What the host owns: the plugin, two framebuffers with their input textures, and GL names that
// are not 2D textures.
struct Host {
  Host() {
    kivtest::SharedContext();
    lib = new PlugMainLibrary(KIV_PLUGIN_PATH);
    frames[0] = new HostFrame(8, 6, Picture(8, 6), 8, 6);
    frames[1] = new HostFrame(5, 3, Picture(5, 3), 3, 5);
    glGenTextures(1, &deletedTexture);
    glDeleteTextures(1, &deletedTexture);
    glGenTextures(1, &texture3D);
    glBindTexture(GL_TEXTURE_3D, texture3D);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_3D, 0);
    const FFGLViewportStruct viewport{0, 0, 8, 6};
    FFMixed in;
    in.PointerValue = const_cast<FFGLViewportStruct*>(&viewport);
    keeper = lib->Call(ffcode::InstantiateGL, in, nullptr).PointerValue;
    if (!lib->Ok() || !keeper || uint32_t(uintptr_t(keeper)) == FF_FAIL) {
      std::fprintf(stderr, "the plugin does not load or instantiate\n");
      std::abort();
    }
  }
  PlugMainLibrary* lib;
  HostFrame* frames[2];
  GLuint deletedTexture = 0, texture3D = 0;
  void* keeper = nullptr;
};

Host& TheHost() {
  static Host* host = new Host;  // lives until exit: the keeper's programs stay compiled
  return *host;
}

std::vector<GLint> HostState() {
  GLint units = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  return kivhost::contract::ReadState(units);
}

// The contract's values and no pending GL error (kivtest::HostStateViolations), and the state the
// host owns (framebuffers, viewport) as it was before the call.
std::string Violations(const std::vector<GLint>& before) {
  namespace contract = kivhost::contract;
  std::string v = kivtest::HostStateViolations();
  const std::vector<GLint> now = HostState();
  for (size_t slot = 0; slot < now.size(); ++slot)
    if (contract::ContractValue(slot) == contract::kHostOwned && now[slot] != before[slot])
      v += contract::SlotName(slot) + " changed from " + std::to_string(before[slot]) + " to " +
           std::to_string(now[slot]) + "; ";
  return v;
}

// Colour is premultiplied when no channel exceeds alpha (one 8-bit step of rounding allowed).
std::string InvalidPixel(const std::vector<float>& rgba) {
  for (size_t i = 0; i < rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (!(rgba[i + c] <= rgba[i + 3] + 1.5f / 255.f))
        return "pixel " + std::to_string(i / 4) + " channel " + std::to_string(c) + " " +
               std::to_string(rgba[i + c]) + " over alpha " + std::to_string(rgba[i + 3]);
  return "";
}

bool IsGlobalCode(uint32_t code) {
  switch (code) {
    case ffcode::GetInfo:
    case ffcode::Deinitialise:
    case ffcode::GetNumParameters:
    case ffcode::GetParameterName:
    case ffcode::GetParameterDefault:
    case ffcode::GetPluginCaps:
    case ffcode::GetExtendedInfo:
    case ffcode::GetParameterType:
    case ffcode::InstantiateGL:
    case ffcode::GetNumParameterElements:
    case ffcode::GetParameterUsage:
    case ffcode::GetPluginShortName:
    case ffcode::InitialiseV2:
    case ffcode::GetParameterElementName:
    case ffcode::GetParameterElementValue:
    case ffcode::GetRange:
    case ffcode::GetThumbnail:
    case ffcode::GetParameterVisibility:
    case ffcode::GetParameterGroup: return true;
    default: return false;
  }
}

// Codes whose answer is a NUL-terminated text when they succeed.
bool ReturnsText(uint32_t code) {
  return code == ffcode::GetParameterName || code == ffcode::GetParameterDisplay ||
         code == ffcode::GetParameterElementName;
}

// Codes whose input is a pointer to a record.
bool TakesRecord(uint32_t code) {
  switch (code) {
    case ffcode::SetParameter:
    case ffcode::ProcessOpenGL:
    case ffcode::InstantiateGL:
    case ffcode::SetTime:
    case ffcode::Resize:
    case ffcode::GetParameterElementName:
    case ffcode::GetParameterElementValue:
    case ffcode::SetParameterElementValue:
    case ffcode::SetBeatInfo:
    case ffcode::SetHostInfo:
    case ffcode::GetRange:
    case ffcode::GetThumbnail:
    case ffcode::ParameterEvents:
    case ffcode::GetParameterGroup:
    case ffcode::GetParameterDisplayName: return true;
    default: return false;
  }
}

class Session {
 public:
  explicit Session(FuzzedDataProvider& in) : in_(in), host_(TheHost()) {}

  void Run() {
    for (size_t call = 0; call < kMaxCallsPerInput && in_.remaining_bytes() > 0; ++call) {
      switch (in_.ConsumeIntegralInRange(0, 7)) {
        case 0:
        case 1: Frame(); break;
        case 2: Instantiate(); break;
        case 3: Deinstantiate(); break;
        default: AnyCall(); break;
      }
    }
    while (!live_.empty()) {
      void* instance = live_.back();
      Expect(Call(ffcode::DeinstantiateGL, Uint(0), instance).UIntValue == FF_SUCCESS, "destroying a live instance");
      Forget(instance);
    }
  }

 private:
  static FFMixed Uint(uint32_t v) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = v;
    return m;
  }
  static FFMixed Ptr(const void* p) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(p);
    return m;
  }
  static bool Failed(FFMixed r) { return r.UIntValue == FF_FAIL; }

  void Expect(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "%s\ncalls of this input:\n%s", what.c_str(), log_.c_str());
    std::abort();
  }

  // One plugMain call with the host's state checked around it.
  FFMixed Call(uint32_t code, FFMixed input, void* instance) {
    char line[96];
    std::snprintf(line, sizeof line, "  code %u input 0x%llx instance %p\n", code,
                  static_cast<unsigned long long>(uintptr_t(input.PointerValue)), instance);
    log_ += line;
    const std::vector<GLint> before = HostState();
    const FFMixed result = host_.lib->Call(code, input, instance);
    const std::string violations = Violations(before);
    Expect(violations.empty(), "host state after code " + std::to_string(code) + ": " + violations);
    const bool live = IsLive(instance);
    Expect(IsGlobalCode(code) || live || Failed(result),
           "code " + std::to_string(code) + " succeeded without a live instance");
    if (ReturnsText(code) && !Failed(result) && result.PointerValue)
      (void)std::strlen(static_cast<const char*>(result.PointerValue));  // AddressSanitizer reads it
    return result;
  }

  bool IsLive(void* instance) const {
    return instance && std::find(live_.begin(), live_.end(), instance) != live_.end();
  }
  void Forget(void* instance) {
    live_.erase(std::remove(live_.begin(), live_.end(), instance), live_.end());
    dead_ = instance;
  }

  void* PickInstance() {
    switch (in_.ConsumeIntegralInRange(0, 7)) {
      case 0: return nullptr;
      case 1: return dead_;
      case 2: return &bogus_;
      case 3: return reinterpret_cast<void*>(uintptr_t(in_.ConsumeIntegral<uint64_t>()) & ~uintptr_t(7));
      default: return live_.empty() ? nullptr : live_[in_.ConsumeIntegralInRange<size_t>(0, live_.size() - 1)];
    }
  }

  float HostileFloat() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    static const float kValues[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3e38f, -3e38f, 1e-45f,
                                    -1.f, 0.f, 0.5f, 1.f, 2.f, 3.f, 11.f, 16.f, 1000.f};
    const size_t i = in_.ConsumeIntegralInRange<size_t>(0, std::size(kValues));
    if (i < std::size(kValues)) return kValues[i];
    uint32_t bits = in_.ConsumeIntegral<uint32_t>();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  uint32_t HostileIndex() {
    switch (in_.ConsumeIntegralInRange(0, 3)) {
      case 0: return in_.ConsumeIntegral<uint32_t>();
      case 1: return 0xFFFFFFFFu - in_.ConsumeIntegralInRange<uint32_t>(0, 2);
      default: return in_.ConsumeIntegralInRange<uint32_t>(0, 30);
    }
  }

  uint32_t HostileSize(uint32_t real) {
    static const uint32_t kSizes[] = {0, 1, 3, 4096, 16385, 1u << 20, 0x7FFFFFFFu, 0xFFFFFFFFu};
    const size_t i = in_.ConsumeIntegralInRange<size_t>(0, 2 * std::size(kSizes));
    return i < std::size(kSizes) ? kSizes[i] : real;
  }

  GLuint HostileTexture(GLuint real) {
    switch (in_.ConsumeIntegralInRange(0, 7)) {
      case 0: return 0;
      case 1: return host_.deletedTexture;
      case 2: return host_.texture3D;
      case 3: return in_.ConsumeIntegral<uint32_t>();
      case 4: return host_.frames[1 - frameIndex_]->Record()->inputTextures[0]->Handle;
      default: return real;
    }
  }

  FFGLViewportStruct HostileViewport() {
    return {HostileSize(0), HostileSize(0), HostileSize(8), HostileSize(6)};
  }

  void Instantiate() {
    if (live_.size() >= kMaxInstances) return;
    const FFGLViewportStruct viewport = HostileViewport();
    const bool null = in_.ConsumeIntegralInRange(0, 15) == 0;
    const FFMixed r = Call(ffcode::InstantiateGL, Ptr(null ? nullptr : &viewport), nullptr);
    if (null) Expect(Failed(r), "instantiating without a viewport succeeded");
    if (!Failed(r) && r.PointerValue) live_.push_back(r.PointerValue);
  }

  void Deinstantiate() {
    void* instance = PickInstance();
    const bool live = IsLive(instance);
    const FFMixed r = Call(ffcode::DeinstantiateGL, Uint(0), instance);
    Expect(Failed(r) != live, "destroying reports the wrong result");
    if (live) Forget(instance);
  }

  // A frame as a host draws it: its framebuffer bound and cleared, a viewport set, the time
  // advanced; the record well formed or hostile.
  void Frame() {
    if (frames_ >= kMaxFramesPerInput) return;
    ++frames_;
    frameIndex_ = in_.ConsumeIntegralInRange(0, 1);
    HostFrame& frame = *host_.frames[frameIndex_];
    const FFGLTextureStruct& real = *frame.Record()->inputTextures[0];
    FFGLTextureStruct textures[2] = {real, real};
    FFGLTextureStruct* inputs[2] = {&textures[0], &textures[1]};
    ProcessOpenGLStruct record = *frame.Record();
    if (in_.ConsumeBool()) {
      for (FFGLTextureStruct& t : textures)
        t = {HostileSize(real.Width), HostileSize(real.Height), HostileSize(real.HardwareWidth),
             HostileSize(real.HardwareHeight), HostileTexture(real.Handle)};
      record.numInputTextures = in_.ConsumeIntegralInRange(0, 2);
      record.inputTextures = in_.ConsumeIntegralInRange(0, 7) ? inputs : nullptr;
      if (in_.ConsumeIntegralInRange(0, 7) == 0) inputs[0] = nullptr;
      record.HostFBO = in_.ConsumeIntegral<uint32_t>();
    } else {
      record.inputTextures = inputs;
    }
    void* instance = PickInstance();
    const double time = (++clock_) / 30.0;
    Call(ffcode::SetTime, Ptr(&time), instance);

    frame.Begin();
    switch (in_.ConsumeIntegralInRange(0, 7)) {  // the host's viewport: whole, empty, one pixel or a part
      case 0: glViewport(0, 0, 0, 0); break;
      case 1: glViewport(0, 0, 1, 1); break;
      case 2: glViewport(1, 1, 2, 2); break;
      default: break;
    }
    Call(ffcode::ProcessOpenGL, Ptr(&record), instance);
    frame.End();
    const std::string invalid = InvalidPixel(frame.Output());
    Expect(invalid.empty(), "output not premultiplied colour: " + invalid);
  }

  // Any code, any instance, its record filled with hostile values (or a null pointer).
  void AnyCall() {
    const uint32_t code = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint32_t>(0, 63) : in_.ConsumeIntegral<uint32_t>();
    void* instance = PickInstance();
    if (code == ffcode::DeinstantiateGL || code == ffcode::InstantiateGL || code == ffcode::ProcessOpenGL) {
      // These change what the session tracks; they have their own steps.
      code == ffcode::DeinstantiateGL ? Deinstantiate() : code == ffcode::InstantiateGL ? Instantiate() : Frame();
      return;
    }
    if (!TakesRecord(code) || in_.ConsumeIntegralInRange(0, 7) == 0) {
      Call(code, TakesRecord(code) ? Ptr(nullptr) : Uint(HostileIndex()), instance);
      return;
    }
    // Every record kind, all filled; the code reads the one it expects.
    SetParameterStruct set{HostileIndex(), Uint(0)};
    set.NewParameterValue.UIntValue = FloatBits(HostileFloat());
    GetListElementStruct element{HostileIndex(), HostileIndex()};
    SetParameterElementValueStruct setElement{HostileIndex(), HostileIndex(), Uint(FloatBits(HostileFloat()))};
    RangeStruct range{HostileIndex(), HostileFloat(), HostileFloat()};
    SetBeatinfoStruct beat{HostileFloat(), HostileFloat()};
    const std::string name = in_.ConsumeRandomLengthString(32), version = in_.ConsumeRandomLengthString(8);
    SetHostinfoStruct hostInfo{in_.ConsumeBool() ? name.c_str() : nullptr, in_.ConsumeBool() ? version.c_str() : nullptr};
    const FFGLViewportStruct viewport = HostileViewport();
    const double times[] = {std::nan(""), -1e300, 1e300, -1.0, 0.0, double(HostileFloat())};
    const double time = times[in_.ConsumeIntegralInRange<size_t>(0, std::size(times) - 1)];
    ParamEventsStruct events{HostileIndex(), nullptr};
    ThumbnailStruct thumbnail{HostileSize(4), HostileSize(4), nullptr};
    char text[40];
    std::memset(text, '#', sizeof text);
    const uint32_t room = in_.ConsumeIntegralInRange<uint32_t>(0, 32);
    GetStringStruct query{HostileIndex(), in_.ConsumeIntegralInRange(0, 7) ? text : nullptr, room};

    const void* record = nullptr;
    switch (code) {
      case ffcode::SetParameter: record = &set; break;
      case ffcode::GetParameterElementName:
      case ffcode::GetParameterElementValue: record = &element; break;
      case ffcode::SetParameterElementValue: record = &setElement; break;
      case ffcode::GetRange: record = &range; break;
      case ffcode::SetBeatInfo: record = &beat; break;
      case ffcode::SetHostInfo: record = &hostInfo; break;
      case ffcode::Resize: record = &viewport; break;
      case ffcode::SetTime: record = &time; break;
      case ffcode::ParameterEvents: record = &events; break;
      case ffcode::GetThumbnail: record = &thumbnail; break;
      default: record = &query; break;  // the two string queries
    }
    Call(code, Ptr(record), instance);
    for (size_t i = room; i < sizeof text; ++i) Expect(text[i] == '#', "a string query wrote past its room");
  }

  FuzzedDataProvider& in_;
  Host& host_;
  std::vector<void*> live_;
  void* dead_ = nullptr;
  int bogus_ = 0;
  int frames_ = 0, frameIndex_ = 0;
  uint64_t clock_ = 0;
  std::string log_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("FX_DEMO_CLOCK", "1", 1);  // frame timing from the host's time, not the wall clock
  TheHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Session(in).Run();
  return 0;
}
