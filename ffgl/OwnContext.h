#pragma once
// GL names belong to the context that made them. An instance torn down while another context
// is current (a host slip outside the interface's contract) would delete that context's
// objects of the same names: while a ScopedForgetNames is open, releases forget their names
// instead of deleting them.
namespace ffglex {

inline bool& ForgettingNames() {
  static thread_local bool forgetting = false;
  return forgetting;
}

// False while the names being released belong to a context that is not current.
inline bool DeletesAllowed() { return !ForgettingNames(); }

class ScopedForgetNames {
 public:
  ScopedForgetNames() : outer_(ForgettingNames()) { ForgettingNames() = true; }
  ~ScopedForgetNames() { ForgettingNames() = outer_; }
  ScopedForgetNames(const ScopedForgetNames&) = delete;
  ScopedForgetNames& operator=(const ScopedForgetNames&) = delete;

 private:
  bool outer_;
};

}  // namespace ffglex
