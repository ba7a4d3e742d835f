#pragma once
// ffglqs::Plugin: parameter objects, the main program, the screen quad and the frame flow.
// ffglqs::Effect: a one-input effect; adds the input declarations and the vertex shader.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/CFFGLPlugin.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "ffgl/FrameClock.h"

namespace ffglqs {

class Plugin : public CFFGLPlugin {
 public:
  Plugin();
  ~Plugin() override = default;

  FFResult InitGL(const FFGLViewportStruct* viewport) override;
  FFResult DeInitGL() override;
  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override;

  virtual FFResult Init() { return FF_SUCCESS; }
  virtual void Update() {}
  virtual FFResult Render(ProcessOpenGLStruct* frame) = 0;
  virtual void Clean() {}

  // The complete fragment text compiled at GL initialisation (header, parameters, body).
  std::string MainFragmentText() const;
  const std::string& MainVertexText() const { return vertexText_; }
  const kiv::FrameClock& Clock() const { return clock_; }

 protected:
  void AddParam(std::shared_ptr<Param> param) { AppendParam(std::move(param)); }
  void SetParamDisplayName(uint32_t index, std::string text);
  void SetFragmentShader(std::string body) { fragmentBody_ = std::move(body); }
  void SetHeaderAndVertex(std::string fragmentHeader, std::string vertexText) {
    fragmentHeader_ = std::move(fragmentHeader);
    vertexText_ = std::move(vertexText);
  }

  ffglex::FFGLShader mainShader;
  ffglex::FFGLScreenQuad quad;
  kiv::FrameClock clock_;

 private:
  std::string fragmentHeader_;
  std::string vertexText_;
  std::string fragmentBody_;
  // Parameters the main program reads, with their uniform locations, resolved after the compile;
  // the others (location -1) get no upload.
  std::vector<std::pair<uint32_t, GLint>> paramLocations_;
};

class Effect : public Plugin {
 public:
  Effect();
};

}  // namespace ffglqs
