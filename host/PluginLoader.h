#pragma once

// Loads an FFGL library by path and wraps every plugMain call in a typed helper.
// Every call goes through one place, which tells the observer before and after it (the strict
// host-state check hangs there). Results are reported as values; the caller decides what fails.

#include "host/FfglTypes.h"
#include "host/ParamTable.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivhost {

class CallObserver {
 public:
  virtual ~CallObserver() = default;
  virtual void beforeCall(uint32_t code) = 0;
  // May throw HostError to stop the run (the plugin call itself has returned by then).
  virtual void afterCall(uint32_t code) = 0;
};

struct PluginIdentity {
  std::string uniqueId;
  std::string name;
  uint32_t apiMajor = 0;
  uint32_t apiMinor = 0;
  uint32_t type = 0;
  bool hasExtendedInfo = false;
  uint32_t pluginMajor = 0;
  uint32_t pluginMinor = 0;
  std::string description;
  std::string about;
};

const char* pluginTypeName(uint32_t type);

class SharedLibrary;

class PluginLibrary {
 public:
  // Throws a user error (exit 2) when the library cannot be loaded or has no plugMain.
  explicit PluginLibrary(const std::string& path);
  // Throws the same user error as the constructor when there is no file at the path (for a
  // command that has more to set up before loading).
  static void requireFile(const std::string& path);
  // De-initialises (unobserved) when still initialised, then unloads.
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& path() const { return path_; }
  void setObserver(CallObserver* observer) { observer_ = observer; }

  // Global calls. identity() throws a plugin error when get info returns null.
  PluginIdentity identity();
  uint32_t capability(uint32_t capability);
  bool initialise();
  bool deinitialise();
  std::vector<ParamInfo> readParameters();

  // Instance calls; nullptr from instantiate means failure.
  void* instantiate(const ffgl::Viewport& viewport);
  bool deinstantiate(void* instance);
  bool resize(void* instance, const ffgl::Viewport& viewport);
  bool setHostInfo(void* instance, const char* name, const char* version);
  bool setTime(void* instance, double seconds);
  bool setBeatInfo(void* instance, float bpm, float barPhase);
  bool setParameter(void* instance, uint32_t index, bool isText, const ParamValue& value);
  float getParameter(void* instance, uint32_t index);
  std::optional<std::string> displayName(void* instance, uint32_t index);
  bool processFrame(void* instance, ffgl::FrameRecord& frame);

 private:
  ffgl::FFMixed call(uint32_t code, ffgl::FFMixed input, void* instance);
  ffgl::FFMixed callWithUInt(uint32_t code, uint32_t value, void* instance = nullptr);
  ffgl::FFMixed callWithPointer(uint32_t code, void* pointer, void* instance = nullptr);
  bool succeeded(ffgl::FFMixed result) const;
  std::string readString(uint32_t code, uint32_t index);

  std::string path_;
  std::unique_ptr<SharedLibrary> code_;
  ffgl::PlugMainFn plugMain_ = nullptr;
  CallObserver* observer_ = nullptr;
  bool initialised_ = false;
};

}  // namespace kivhost
