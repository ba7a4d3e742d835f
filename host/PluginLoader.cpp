/*
 * Loads a plugin library, finds plugMain and routes every call through call(), which lets an
 * optional observer see each call before and after. Typed wrappers pack arguments into FFMixed,
 * read results from the low word, and copy plugin strings with a length cap. identity and
 * readParameters build host-side tables from query calls. The destructor deinitialises only after
 * a successful initialise, and each instance call takes the handle that instantiate returned.
 */
#include "host/PluginLoader.h"

#include "host/FileSystem.h"
#include "host/HostError.h"
#include "host/SharedLibrary.h"

#include <cstdio>
#include <cstring>

namespace kivhost {

namespace {

float floatFromBits(uint32_t bits) {
  // memcpy reinterprets the bits without breaking aliasing rules, since float values travel as
  // their raw 32 bits.
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint32_t bitsFromFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Only the low word of a numeric result is defined: plugins set UIntValue alone.
uint32_t lowWord(ffgl::FFMixed result) { return result.UIntValue; }

std::string boundedString(const char* text, size_t maxLength) {
  // strnlen stops at maxLength, so a field with no terminator is cut there rather than read past.
  // A null pointer gives "".
  return text ? std::string(text, strnlen(text, maxLength)) : std::string();
}

void forwardPluginLog(char* message) {
  std::fprintf(stderr, "kivhost: plugin log: %s\n", message ? message : "");
}

}  // namespace

const char* pluginTypeName(uint32_t type) {
  switch (type) {
    case ffgl::kTypeEffect: return "effect";
    case ffgl::kTypeSource: return "source";
    case ffgl::kTypeMixer: return "mixer";
    default: return "unknown";
  }
}

void PluginLibrary::requireFile(const std::string& path) { requireRegularFile("plugin library", path); }

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
  // The path is checked first, so a missing or non-regular file is reported before any load is
  // tried.
  requireFile(path);
  code_ = std::make_unique<SharedLibrary>(path);
  plugMain_ = reinterpret_cast<ffgl::PlugMainFn>(code_->symbol("plugMain"));
  if (!plugMain_) throw userError(path + " is not an FFGL plugin: it exports no plugMain");
  // Log messages are forwarded to stderr only when the library exports SetLogCallback.
  if (auto setLog = reinterpret_cast<ffgl::SetLogCallbackFn>(code_->symbol("SetLogCallback")))
    setLog(&forwardPluginLog);
}

PluginLibrary::~PluginLibrary() {
  // The observer is cleared first, so deinitialise runs without observer hooks.
  observer_ = nullptr;
  if (initialised_) deinitialise();
}

ffgl::FFMixed PluginLibrary::call(uint32_t code, ffgl::FFMixed input, void* instance) {
  if (observer_) observer_->beforeCall(code);
  const ffgl::FFMixed result = plugMain_(code, input, instance);
  if (observer_) observer_->afterCall(code);
  return result;
}

ffgl::FFMixed PluginLibrary::callWithUInt(uint32_t code, uint32_t value, void* instance) {
  ffgl::FFMixed input{};
  // The argument is zeroed through the pointer field before the 32-bit value goes in, so any bytes
  // beyond that value stay zero.
  input.PointerValue = nullptr;
  input.UIntValue = value;
  return call(code, input, instance);
}

ffgl::FFMixed PluginLibrary::callWithPointer(uint32_t code, void* pointer, void* instance) {
  ffgl::FFMixed input{};
  input.PointerValue = pointer;
  return call(code, input, instance);
}

bool PluginLibrary::succeeded(ffgl::FFMixed result) const { return lowWord(result) != ffgl::kFailure; }

PluginIdentity PluginLibrary::identity() {
  PluginIdentity id;
  const auto* info = static_cast<const ffgl::PluginInfo*>(callWithUInt(ffgl::kGetInfo, 0).PointerValue);
  if (!info) throw pluginError(std::string(ffgl::callName(ffgl::kGetInfo)) + " returned null");
  // The name fields are fixed-size arrays that may be full with no terminator, so sizeof bounds
  // each copy to its array.
  id.uniqueId = boundedString(info->uniqueId, sizeof info->uniqueId);
  id.name = boundedString(info->name, sizeof info->name);
  id.apiMajor = info->apiMajor;
  id.apiMinor = info->apiMinor;
  id.type = info->type;

  const ffgl::FFMixed ext = callWithUInt(ffgl::kGetExtendedInfo, 0);
  // Extended info is optional: a failed or null result leaves hasExtendedInfo false and these
  // fields at their defaults.
  if (succeeded(ext) && ext.PointerValue) {
    const auto* extended = static_cast<const ffgl::ExtendedInfo*>(ext.PointerValue);
    id.hasExtendedInfo = true;
    id.pluginMajor = extended->pluginMajor;
    id.pluginMinor = extended->pluginMinor;
    id.description = boundedString(extended->description, 4096);
    id.about = boundedString(extended->about, 4096);
  }
  return id;
}

uint32_t PluginLibrary::capability(uint32_t capability) {
  return lowWord(callWithUInt(ffgl::kGetPluginCaps, capability));
}

bool PluginLibrary::initialise() {
  // The flag follows the result, so the destructor does not deinitialise after a failed
  // initialise.
  initialised_ = succeeded(callWithUInt(ffgl::kInitialise, 0));
  return initialised_;
}

bool PluginLibrary::deinitialise() {
  initialised_ = false;
  return succeeded(callWithUInt(ffgl::kDeinitialise, 0));
}

std::string PluginLibrary::readString(uint32_t code, uint32_t index) {
  const ffgl::FFMixed result = callWithUInt(code, index);
  if (!succeeded(result) || !result.PointerValue) return {};
  return boundedString(static_cast<const char*>(result.PointerValue), 4096);
}

std::vector<ParamInfo> PluginLibrary::readParameters() {
  std::vector<ParamInfo> table;
  const ffgl::FFMixed count = callWithUInt(ffgl::kGetNumParameters, 0);
  // A failed count gives an empty table rather than an error.
  if (!succeeded(count)) return table;
  for (uint32_t i = 0; i < lowWord(count); ++i) {
    ParamInfo param;
    param.index = i;
    param.name = readString(ffgl::kGetParameterName, i);
    param.type = lowWord(callWithUInt(ffgl::kGetParameterType, i));
    // Text and file parameters have no numeric default, so the default query is skipped for them.
    if (!isTextParam(param.type))
      param.defaultValue = floatFromBits(lowWord(callWithUInt(ffgl::kGetParameterDefault, i)));

    // The query is pre-filled with 0..1. hasRange is set only when the query succeeds; otherwise
    // ParamInfo keeps its own 0..1.
    ffgl::RangeQuery range{i, 0.0f, 1.0f};
    if (!isTextParam(param.type) && succeeded(callWithPointer(ffgl::kGetRange, &range))) {
      param.hasRange = true;
      param.min = range.min;
      param.max = range.max;
    }
    if (param.type == ffgl::kParamOption) {
      const ffgl::FFMixed labels = callWithUInt(ffgl::kGetNumElements, i);
      const uint32_t labelCount = succeeded(labels) ? lowWord(labels) : 0;
      for (uint32_t e = 0; e < labelCount; ++e) {
        ffgl::ElementQuery query{i, e};
        const ffgl::FFMixed name = callWithPointer(ffgl::kGetElementName, &query);
        const ffgl::FFMixed value = callWithPointer(ffgl::kGetElementValue, &query);
        OptionLabel option;
        if (succeeded(name) && name.PointerValue)
          option.label = boundedString(static_cast<const char*>(name.PointerValue), 4096);
        // A failed value query falls back to the element's position, so element 2 becomes 2.0. A
        // failed name query leaves the label empty.
        option.value = succeeded(value) ? floatFromBits(lowWord(value)) : float(e);
        param.options.push_back(option);
      }
    }
    table.push_back(std::move(param));
  }
  return table;
}

void* PluginLibrary::instantiate(const ffgl::Viewport& viewport) {
  // The viewport is copied because the call takes a non-const pointer. A failure code and a null
  // handle both give nullptr.
  ffgl::Viewport copy = viewport;
  const ffgl::FFMixed result = callWithPointer(ffgl::kInstantiateGL, &copy);
  if (lowWord(result) == ffgl::kFailure || !result.PointerValue) return nullptr;
  return result.PointerValue;
}

bool PluginLibrary::deinstantiate(void* instance) {
  return succeeded(callWithUInt(ffgl::kDeinstantiateGL, 0, instance));
}

bool PluginLibrary::resize(void* instance, const ffgl::Viewport& viewport) {
  ffgl::Viewport copy = viewport;
  return succeeded(callWithPointer(ffgl::kResize, &copy, instance));
}

bool PluginLibrary::setHostInfo(void* instance, const char* name, const char* version) {
  ffgl::HostInfo info{name, version};
  return succeeded(callWithPointer(ffgl::kSetHostInfo, &info, instance));
}

bool PluginLibrary::setTime(void* instance, double seconds) {
  return succeeded(callWithPointer(ffgl::kSetTime, &seconds, instance));
}

bool PluginLibrary::setBeatInfo(void* instance, float bpm, float barPhase) {
  ffgl::BeatInfo beat{bpm, barPhase};
  return succeeded(callWithPointer(ffgl::kSetBeatInfo, &beat, instance));
}

bool PluginLibrary::setParameter(void* instance, uint32_t index, bool isText, const ParamValue& value) {
  ffgl::SetParameterRecord record{};
  record.index = index;
  record.value.PointerValue = nullptr;
  if (isText)
    record.value.PointerValue = const_cast<char*>(value.text.c_str());
  else
    record.value.UIntValue = bitsFromFloat(value.number);
  return succeeded(callWithPointer(ffgl::kSetParameter, &record, instance));
}

float PluginLibrary::getParameter(void* instance, uint32_t index) {
  return floatFromBits(lowWord(callWithUInt(ffgl::kGetParameter, index, instance)));
}

std::optional<std::string> PluginLibrary::displayName(void* instance, uint32_t index) {
  char buffer[257] = {};  // the plugin writes no terminator: one spare zero byte
  ffgl::StringQuery query{index, buffer, sizeof buffer - 1};
  // A failed query gives nullopt. A successful one that writes nothing gives an empty string,
  // because the buffer starts zeroed.
  if (!succeeded(callWithPointer(ffgl::kGetDisplayName, &query, instance))) return std::nullopt;
  return std::string(buffer);
}

bool PluginLibrary::processFrame(void* instance, ffgl::FrameRecord& frame) {
  return succeeded(callWithPointer(ffgl::kProcessOpenGL, &frame, instance));
}

}  // namespace kivhost
