#pragma once

#include <stdexcept>
#include <string>

namespace kivhost {

// Exit codes: bad user input 2, a plugin call that failed or broke the host-state contract 1.
constexpr int kExitUserError = 2;
constexpr int kExitPluginError = 1;

// Thrown inside the host only (never across plugMain) and caught in main, which prints
// "kivhost: <message>" as one line and exits with the code.
class HostError : public std::runtime_error {
 public:
  HostError(int exitCode, const std::string& message) : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

inline HostError userError(const std::string& message) { return {kExitUserError, message}; }
inline HostError pluginError(const std::string& message) { return {kExitPluginError, message}; }

}  // namespace kivhost
