/*
 * Implements the two CallObserver hooks that bracket each plugMain call. beforeCall refuses to
 * start while GL errors the host left are still queued, then snapshots the state; afterCall
 * compares a fresh snapshot with that one and drains the error queue again. Strict mode throws on
 * any difference, while lenient mode counts it, warns once per distinct text and restores the
 * snapshot.
 */
#include "host/ContractGuard.h"

#include "host/HostError.h"

#include <cstdio>

namespace kivhost {

namespace {

std::string join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

}  // namespace

ContractGuard::ContractGuard(const GLStateChecker& checker, bool lenient)
    : checker_(checker), lenient_(lenient) {}

void ContractGuard::beforeCall(uint32_t code) {
  // Draining here keeps host-made errors from being blamed on the plugin in afterCall.
  const std::vector<std::string> pending = GLStateChecker::drainErrors();
  if (!pending.empty())
    throw pluginError(std::string("host GL error pending before ") + ffgl::callName(code) + ": " +
                      join(pending));
  before_ = checker_.capture();
}

void ContractGuard::afterCall(uint32_t code) {
  ++calls_;
  std::vector<std::string> problems = checker_.compare(before_, checker_.capture());
  for (const std::string& error : GLStateChecker::drainErrors()) problems.push_back(error + " pending");
  if (problems.empty()) return;

  ++violations_;
  const std::string message =
      std::string(ffgl::callName(code)) + " broke the host-state contract: " + join(problems);
  if (!lenient_) throw pluginError(message);
  lastViolation_ = message;
  if (warned_.insert(message).second) std::fprintf(stderr, "kivhost: warning: %s\n", message.c_str());
  checker_.restore(before_);
}

}  // namespace kivhost
