/*
 * Declares the per-instance interface a host drives. Subclasses must supply GL setup, teardown and
 * frame processing. Parameter access, time, beat and host info, input status and resize have
 * defaults that mostly record values. The class extends CFFGLPluginManager, so the index in each
 * parameter call is an index into that manager's table.
 */
#pragma once
// The host-facing instance interface: every call a host makes on one instance.
#include <string>

#include "ffgl/CFFGLPluginManager.h"
#include "ffgl/FFGLTypes.h"

class CFFGLPlugin : public CFFGLPluginManager {
 public:
  CFFGLPlugin() = default;
  ~CFFGLPlugin() override = default;

  virtual FFResult InitGL(const FFGLViewportStruct* viewport) = 0;
  virtual FFResult DeInitGL() = 0;
  virtual const char* GetParameterDisplay(uint32_t index);
  virtual FFResult SetFloatParameter(uint32_t index, float value);
  virtual FFResult SetTextParameter(uint32_t index, const char* value);
  virtual float GetFloatParameter(uint32_t index);
  virtual const char* GetTextParameter(uint32_t index);
  virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) = 0;
  virtual FFResult SetTime(double time);
  virtual void SetBeatInfo(float bpm, float barPhase);
  virtual void SetHostInfo(const char* name, const char* version);
  virtual void SetSampleRate(uint32_t rate);
  // Does nothing unless a subclass overrides it.
  virtual void OnBeforeParamEvents() {}
  virtual FFResult GetInputStatus(uint32_t input);
  virtual FFResult Connect() { return FF_SUCCESS; }
  virtual FFResult Disconnect() { return FF_SUCCESS; }
  virtual FFResult Thumbnail() { return FF_SUCCESS; }
  virtual FFResult Resize(const FFGLViewportStruct* viewport);

  const FFGLViewportStruct& Viewport() const { return viewport_; }
  double HostTime() const { return hostTime_; }
  float Bpm() const { return bpm_; }
  float BarPhase() const { return barPhase_; }

 protected:
  // Protected so subclasses can set it directly. It holds zero size until Resize or a subclass
  // fills it.
  FFGLViewportStruct viewport_ = {0, 0, 0, 0};

 private:
  double hostTime_ = 0.0;
  // Reads 120 until the host calls SetBeatInfo.
  float bpm_ = 120.f;
  float barPhase_ = 0.f;
  uint32_t sampleRate_ = 0;
  std::string hostName_, hostVersion_;
};
