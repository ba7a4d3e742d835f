#pragma once
// The parameter table a host queries, and the instance's input counts.
#include <memory>
#include <vector>

#include "ffgl/Params.h"

class CFFGLPluginManager {
 public:
  virtual ~CFFGLPluginManager() = default;

  uint32_t GetNumParams() const { return uint32_t(params_.size()); }
  // Null for an index the table does not have.
  ffglqs::Param* GetParam(uint32_t index) const {
    return index < params_.size() ? params_[index].get() : nullptr;
  }
  // First parameter of exactly this name (case-sensitive), or null.
  ffglqs::Param* FindParam(const char* name) const;

  uint32_t GetMinInputs() const { return minInputs_; }
  uint32_t GetMaxInputs() const { return maxInputs_; }

 protected:
  void AppendParam(std::shared_ptr<ffglqs::Param> param) { params_.push_back(std::move(param)); }
  void SetMinInputs(uint32_t n) { minInputs_ = n; }
  void SetMaxInputs(uint32_t n) { maxInputs_ = n; }

 private:
  std::vector<std::shared_ptr<ffglqs::Param>> params_;
  uint32_t minInputs_ = 0;
  uint32_t maxInputs_ = 0;
};
