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

  // The complete fragment text of main variant `variant` (header, parameters, body); every
  // variant is compiled at GL initialisation.
  std::string MainFragmentText(size_t variant = 0) const;
  size_t MainVariantCount() const { return fragmentBodies_.size(); }
  // The main program of this frame: variant 0 until SelectMainVariant picks another.
  ffglex::FFGLShader& MainShader() { return mainVariants_[selected_]->shader; }
  const std::string& MainVertexText() const { return vertexText_; }
  const kiv::FrameClock& Clock() const { return clock_; }
  // The GL context that was current at GL initialisation: the one owning this instance's names.
  void* OwnContext() const { return ownContext_; }

 protected:
  void AddParam(std::shared_ptr<Param> param) { AppendParam(std::move(param)); }
  void SetParamDisplayName(uint32_t index, std::string text);
  void SetFragmentShader(std::string body) { fragmentBodies_.assign(1, std::move(body)); }
  // Bodies of the main program with switched-off code compiled out; index 0 comes first.
  void SetFragmentVariants(std::vector<std::string> bodies) { fragmentBodies_ = std::move(bodies); }
  // Makes variant `index` the main program from now on. On a change this frame's clock,
  // resolution and parameters go to it here, as ProcessOpenGL gave them to the one before.
  ffglex::FFGLShader& SelectMainVariant(size_t index);
  void SetHeaderAndVertex(std::string fragmentHeader, std::string vertexText) {
    fragmentHeader_ = std::move(fragmentHeader);
    vertexText_ = std::move(vertexText);
  }

  ffglex::FFGLScreenQuad quad;
  kiv::FrameClock clock_;

 private:
  void* ownContext_ = nullptr;
  std::string fragmentHeader_;
  std::string vertexText_;
  struct MainVariant {
    ffglex::FFGLShader shader;
    // Parameters this variant reads, with their uniform locations, resolved after the compile;
    // the others (location -1) get no upload.
    std::vector<std::pair<uint32_t, GLint>> paramLocations;
  };
  void UploadFrameUniforms(MainVariant& variant);

  std::vector<std::string> fragmentBodies_{std::string()};
  std::vector<std::unique_ptr<MainVariant>> mainVariants_;
  size_t selected_ = 0;
};

class Effect : public Plugin {
 public:
  Effect();
};

}  // namespace ffglqs
