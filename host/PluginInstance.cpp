/*
 * Wraps one plugin instance over the PluginLibrary it holds by reference, which must outlive it.
 * The constructor seeds a cache of current values and instantiates, setParameters sends only the
 * values that changed, and processFrame sends time, beat info and the frame. Either destroy or the
 * destructor de-instantiates.
 */
#include "host/PluginInstance.h"

#include "host/HostError.h"

#include <cmath>

namespace kivhost {

namespace {

std::string failed(uint32_t code) { return std::string(ffgl::callName(code)) + " failed"; }

}  // namespace

float barPhase(double seconds, float bpm) {
  // A bar has four beats: at 120 bpm, 3 seconds is 1.5 bars, so the phase is 0.5. floor keeps
  // negative times in 0..1, so -1 second gives 0.5.
  const double bars = seconds * double(bpm) / 60.0 / 4.0;
  const double phase = bars - std::floor(bars);
  return float(phase);
}

PluginInstance::PluginInstance(PluginLibrary& library, const std::vector<ParamInfo>& parameters,
                               uint32_t width, uint32_t height)
    : library_(library), viewport_{0, 0, width, height} {
  for (const ParamInfo& param : parameters)
    if (!isTextParam(param.type)) numbers_[param.index] = param.defaultValue;
  wantsHostTime_ = library_.capability(ffgl::kCapSetTime) == 1;
  instance_ = library_.instantiate(viewport_);
  if (!instance_) throw pluginError(failed(ffgl::kInstantiateGL));
  // Optional in FFGL 2.0 plugins: its result is not a failure of the plugin.
  library_.setHostInfo(instance_, "kivhost", "1.0");
}

PluginInstance::~PluginInstance() {
  if (!instance_) return;
  // The observer is cleared so that its hooks do not run while an error path de-instantiates.
  library_.setObserver(nullptr);
  library_.deinstantiate(instance_);
}

void PluginInstance::destroy() {
  void* instance = instance_;
  // instance_ is cleared before the call, so the destructor never de-instantiates a second time,
  // even when this throws.
  instance_ = nullptr;
  if (!library_.deinstantiate(instance)) throw pluginError(failed(ffgl::kDeinstantiateGL));
}

void PluginInstance::readDisplayNames(std::vector<ParamInfo>& parameters) {
  for (ParamInfo& param : parameters)
    param.displayName = library_.displayName(instance_, param.index).value_or("");
}

void PluginInstance::resize(uint32_t width, uint32_t height) {
  if (viewport_.width == width && viewport_.height == height) return;
  viewport_ = {0, 0, width, height};
  if (!library_.resize(instance_, viewport_)) throw pluginError(failed(ffgl::kResize));
}

void PluginInstance::setParameters(const std::vector<ParamAssignment>& assignments) {
  for (const ParamAssignment& a : assignments) {
    if (a.isText) {
      auto it = texts_.find(a.index);
      if (it != texts_.end() && it->second == a.value.text) continue;
      texts_[a.index] = a.value.text;
    } else {
      auto it = numbers_.find(a.index);
      // The new value is compared exactly with the cached one. The cache is updated before the
      // call, so it keeps the new value even when the call then fails and throws.
      if (it != numbers_.end() && it->second == a.value.number) continue;
      numbers_[a.index] = a.value.number;
    }
    if (!library_.setParameter(instance_, a.index, a.isText, a.value))
      throw pluginError(failed(ffgl::kSetParameter) + " for parameter " + std::to_string(a.index));
  }
}

void PluginInstance::processFrame(const std::vector<ffgl::Texture>& inputs, uint32_t hostFramebuffer,
                                  const FrameTiming& timing) {
  // Sent every frame; only a plugin that asked for host time is held to a success.
  if (!library_.setTime(instance_, timing.seconds) && wantsHostTime_)
    throw pluginError(failed(ffgl::kSetTime));
  if (!library_.setBeatInfo(instance_, timing.bpm, barPhase(timing.seconds - timing.barStart, timing.bpm)))
    throw pluginError(failed(ffgl::kSetBeatInfo));

  // The inputs are copied because the frame record needs non-const pointers. pointers is filled
  // only once textures is complete, so its addresses stay valid. With no inputs the count is 0 and
  // the array is null.
  std::vector<ffgl::Texture> textures = inputs;
  std::vector<ffgl::Texture*> pointers;
  for (ffgl::Texture& texture : textures) pointers.push_back(&texture);
  ffgl::FrameRecord frame{uint32_t(pointers.size()), pointers.empty() ? nullptr : pointers.data(),
                          hostFramebuffer};
  // The size is named: a plugin may refuse one the GL allows (too thin for its own buffers).
  if (!library_.processFrame(instance_, frame))
    throw pluginError(failed(ffgl::kProcessOpenGL) + " at " + std::to_string(viewport_.width) + "x" +
                      std::to_string(viewport_.height));
}

}  // namespace kivhost
