#pragma once
// Parameter objects: a name (its identity and its uniform), a display name and a float value.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGLTypes.h"

namespace ffglqs {

class Param {
 public:
  virtual ~Param() = default;

  const std::string& GetName() const { return name_; }
  const std::string& GetDisplayName() const { return displayName_; }
  void SetDisplayName(std::string text) { displayName_ = std::move(text); }
  uint32_t GetType() const { return type_; }
  float GetDefault() const { return default_; }
  float GetValue() const { return value_; }

  // Stores what the host sends; false when the value cannot be taken.
  virtual bool SetValue(float value) {
    value_ = value;
    return true;
  }
  virtual float GetMin() const { return 0.f; }
  virtual float GetMax() const { return 1.f; }
  virtual uint32_t NumElements() const { return 0; }
  virtual const char* ElementName(uint32_t) const { return nullptr; }
  // The value's text as the host shows it; `buffer` lives as long as the parameter.
  virtual const char* DisplayText();

 protected:
  Param(std::string name, uint32_t type, float defaultValue);
  std::string displayText_;

 private:
  std::string name_;
  std::string displayName_;
  uint32_t type_;
  float default_;
  float value_;
};

// A float in [min, max], read and written in range units; values are stored unclamped.
class ParamRange : public Param {
 public:
  ParamRange(std::string name, float defaultValue, float min, float max);
  static std::shared_ptr<ParamRange> Create(std::string name, float defaultValue, float min, float max) {
    return std::make_shared<ParamRange>(std::move(name), defaultValue, min, max);
  }
  float GetMin() const override { return min_; }
  float GetMax() const override { return max_; }

 private:
  float min_, max_;
};

// A list of labels; label i has the value i. A value whose integer part is no label stores 0.
class ParamOption : public Param {
 public:
  ParamOption(std::string name, std::vector<std::string> labels, uint32_t defaultIndex);
  static std::shared_ptr<ParamOption> Create(std::string name, std::vector<std::string> labels,
                                             uint32_t defaultIndex) {
    return std::make_shared<ParamOption>(std::move(name), std::move(labels), defaultIndex);
  }
  bool SetValue(float value) override;
  float GetMin() const override { return 0.f; }
  float GetMax() const override { return labels_.empty() ? 0.f : float(labels_.size() - 1); }
  uint32_t NumElements() const override { return uint32_t(labels_.size()); }
  const char* ElementName(uint32_t i) const override {
    return i < labels_.size() ? labels_[i].c_str() : nullptr;
  }
  const char* DisplayText() override;

 private:
  std::vector<std::string> labels_;
};

// Label index of an option value: nearest integer, halves away from zero.
int RoundOptionIndex(float value);

}  // namespace ffglqs
