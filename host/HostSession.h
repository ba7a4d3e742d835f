#pragma once

// Everything a command needs before its first instance: the headless context, the host-state
// check on every plugMain call, and the loaded and initialised library with its parameter list.
// Members are destroyed in reverse order, so the library unloads before the context goes.

#include "PlatformContext.h"  // host/linux/ or host/windows/
#include "host/ContractGuard.h"
#include "host/GLStateChecker.h"
#include "host/ParamTable.h"
#include "host/PluginLoader.h"

#include <memory>
#include <string>
#include <vector>

namespace kivhost {

// Headless: the session makes its own context. Current: a window's context is already current
// on this thread and outlives the session.
enum class SessionContext { Headless, Current };

class HostSession {
 public:
  // Throws a user error when the library cannot be loaded, a plugin error when get info or
  // initialise fails or a call breaks the host-state contract (unless lenient).
  HostSession(const std::string& pluginPath, bool lenient, SessionContext context = SessionContext::Headless);

  PluginLibrary& library() { return *library_; }
  const PluginIdentity& identity() const { return identity_; }
  std::vector<ParamInfo>& parameters() { return parameters_; }
  // Inputs per frame record: 1 for an effect, 0 for a source, 2 for a mixer, as capped by the
  // plugin's minimum and maximum input capabilities.
  uint32_t inputCount() const { return inputCount_; }
  bool wantsHostTime() const { return wantsHostTime_; }
  const ContractGuard& guard() const { return guard_; }
  std::string glDescription() const { return context_ ? context_->description() : std::string(); }

  // De-initialise (2), checked. Call after every instance is gone.
  void finish();

 private:
  std::unique_ptr<PlatformContext> context_;  // null with SessionContext::Current
  GLStateChecker checker_;
  ContractGuard guard_;
  std::unique_ptr<PluginLibrary> library_;
  PluginIdentity identity_;
  std::vector<ParamInfo> parameters_;
  uint32_t inputCount_ = 1;
  bool wantsHostTime_ = false;
};

}  // namespace kivhost
