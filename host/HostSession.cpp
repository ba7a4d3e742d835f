/*
 * Loads and initialises a plugin, but only after checking that the fresh GL context starts in the
 * contract's default state. Between loading and initialising, the input count and host-time
 * support are worked out from the plugin's type and capabilities.
 */
#include "host/HostSession.h"

#include "host/HostError.h"

#include <algorithm>

namespace kivhost {

// Members initialise in declaration order, so context_ exists before checker_ queries GL in its
// constructor.
HostSession::HostSession(const std::string& pluginPath, bool lenient, SessionContext context)
    : context_(context == SessionContext::Headless ? std::make_unique<PlatformContext>() : nullptr),
      guard_(checker_, lenient) {
  // Checks the context before the plugin runs, so any later violation can be blamed on the plugin.
  const std::vector<std::string> hostFaults = checker_.contractViolations(checker_.capture());
  if (!hostFaults.empty())
    throw pluginError("the new GL context is not in the default state: " + hostFaults.front());

  library_ = std::make_unique<PluginLibrary>(pluginPath);
  library_->setObserver(&guard_);
  identity_ = library_->identity();

  const uint32_t typical = identity_.type == ffgl::kTypeSource  ? 0
                           : identity_.type == ffgl::kTypeMixer ? 2
                                                                : 1;
  const uint32_t minInputs = library_->capability(ffgl::kCapMinInputFrames);
  const uint32_t maxInputs = library_->capability(ffgl::kCapMaxInputFrames);
  // Capabilities outside this range are ignored in favour of the typical count.
  const bool sensible = minInputs <= maxInputs && maxInputs < 64;
  // An effect with min 0 and max 4 gets max(0, min(1, 4)) = 1; a mixer with min 1 and max 1 gets
  // max(1, min(2, 1)) = 1.
  inputCount_ = sensible ? std::max(minInputs, std::min(typical, maxInputs)) : typical;
  wantsHostTime_ = library_->capability(ffgl::kCapSetTime) == 1;

  if (!library_->initialise()) throw pluginError(std::string(ffgl::callName(ffgl::kInitialise)) + " failed");
  parameters_ = library_->readParameters();
}

void HostSession::finish() {
  if (!library_->deinitialise())
    throw pluginError(std::string(ffgl::callName(ffgl::kDeinitialise)) + " failed");
}

}  // namespace kivhost
