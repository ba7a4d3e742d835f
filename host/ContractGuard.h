#pragma once

// Watches every plugMain call: snapshot before, snapshot after, and the GL error queue.
// Strict: the first difference stops the run with a plugin error naming the call and the state.
// Lenient: it becomes a warning (each distinct one printed once) and the host state is put back so the run
// can go on.

#include "host/GLStateChecker.h"
#include "host/PluginLoader.h"

#include <set>
#include <string>

namespace kivhost {

class ContractGuard : public CallObserver {
 public:
  ContractGuard(const GLStateChecker& checker, bool lenient);

  void beforeCall(uint32_t code) override;
  void afterCall(uint32_t code) override;

  int callCount() const { return calls_; }
  int violationCount() const { return violations_; }
  // The latest violation's text, "" while there was none (lenient mode goes on after one).
  const std::string& lastViolation() const { return lastViolation_; }

 private:
  const GLStateChecker& checker_;
  bool lenient_;
  GLStateSnapshot before_;
  std::set<std::string> warned_;
  int calls_ = 0;
  int violations_ = 0;
  std::string lastViolation_;
};

}  // namespace kivhost
