#pragma once

// Snapshot and comparison of the host-state contract: the GL state every FFGL call must leave
// as it found it. Needs a current GL context for every member, the constructor included.

#include "PlatformGL.h"  // host/linux/ or host/windows/

#include <string>
#include <vector>

namespace kivhost {

struct GLStateSnapshot {
  std::vector<GLint> values;  // laid out as contract::ReadState lays them out (HostStateContract.h)
};

class GLStateChecker {
 public:
  GLStateChecker();

  // Reads every contract field; walks the texture units and puts the active unit back.
  GLStateSnapshot capture() const;

  // One "what before -> after" text per differing field, in table order.
  std::vector<std::string> compare(const GLStateSnapshot& before, const GLStateSnapshot& after) const;

  // Fields whose value is not the contract's default (framebuffers and viewport excepted:
  // those are the host's own choice).
  std::vector<std::string> contractViolations(const GLStateSnapshot& snapshot) const;

  // Puts every contract field back to its default, and the framebuffer bindings and viewport
  // back to the ones in hostState.
  void restore(const GLStateSnapshot& hostState) const;

  // Drains glGetError; the names of the pending errors, empty when there were none.
  static std::vector<std::string> drainErrors();

  int textureUnitCount() const { return unitCount_; }

 private:
  std::string formatValue(size_t slot, GLint value) const;

  int unitCount_ = 0;
};

}  // namespace kivhost
