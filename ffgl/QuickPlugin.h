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
#include "ffgl/PreparationBudget.h"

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

  // The complete fragment text of main variant `variant` (header, parameters, body). Variant 0,
  // the complete program, is compiled at GL initialisation and draws every setting; the others
  // only draw faster, and are made ready in the background of the frames (PrepareMainVariants).
  std::string MainFragmentText(size_t variant = 0) const;
  size_t MainVariantCount() const { return fragmentBodies_.size(); }
  // The main program of this frame: variant 0 until SelectMainVariant picks another.
  ffglex::FFGLShader& MainShader() { return mainVariants_[selected_]->shader; }
  // From now on every frame prepares whatever it needs at once, waiting for the driver, and
  // every main variant is compiled here and taken as drawn: tests that compare what programs
  // draw, frame by frame. False when a variant fails.
  bool PrepareEverythingAtOnce();
  // True once no variant waits for its compile (each is ready or has failed).
  bool MainVariantsCompiled() const;
  const std::string& MainVertexText() const { return vertexText_; }
  const kiv::FrameClock& Clock() const { return clock_; }

 protected:
  void AddParam(std::shared_ptr<Param> param) { AppendParam(std::move(param)); }
  void SetParamDisplayName(uint32_t index, std::string text);
  void SetFragmentShader(std::string body) { fragmentBodies_.assign(1, std::move(body)); }
  // Bodies of the main program with switched-off code compiled out; index 0 comes first.
  void SetFragmentVariants(std::vector<std::string> bodies) { fragmentBodies_ = std::move(bodies); }
  // Makes variant `index` the main program from now on, for the draw that follows. While it is
  // not ready the complete program stands in and `index` is prepared before the others: it is
  // compiled in a frame of its own, and drawn for the first time (the caller's draw) when a
  // frame's budget allows. On a change this frame's clock, resolution and parameters go to it
  // here, as ProcessOpenGL gave them to the one before.
  ffglex::FFGLShader& SelectMainVariant(size_t index);
  // This frame's preparation budget; renewed as every frame after the first begins.
  ffglex::PreparationBudget& Budget() { return budget_; }
  // True while the instance's first frame is drawn, the one a host waits for: it draws with the
  // fewest programs a frame needs (never after PrepareEverythingAtOnce).
  bool DrawingFirstFrame() const { return framesDrawn_ == 0 && !atOnce_; }
  // After each frame's Render, with the budget it left: prepares what a later frame may draw.
  virtual void PrepareInBackground() {}
  void SetHeaderAndVertex(std::string fragmentHeader, std::string vertexText) {
    fragmentHeader_ = std::move(fragmentHeader);
    vertexText_ = std::move(vertexText);
  }

  ffglex::FFGLScreenQuad quad;
  kiv::FrameClock clock_;

 private:
  void* ownContext_ = nullptr;  // current at GL initialisation: the context owning our names
  std::string fragmentHeader_;
  std::string vertexText_;
  struct MainVariant {
    ffglex::FFGLShader shader;
    // Parameters this variant reads, with their uniform locations, resolved after the compile;
    // the others (location -1) get no upload.
    std::vector<std::pair<uint32_t, GLint>> paramLocations;
    ffglex::CompileState state = ffglex::CompileState::Pending;
    long long compiledInFrame = -1;
    bool drawn = false;  // drawn once (by itself or by an equal variant sharing its program)
  };
  void UploadFrameUniforms(MainVariant& variant);
  // Resolves the parameter locations of a variant that has just compiled.
  void VariantCompiled(MainVariant& variant);
  // Polls the variant being compiled and, within the budget, starts the next: one a frame asked
  // for, or with `background` any, in index order.
  void PrepareMainVariants(bool background);
  void PrepareMainVariant(size_t index);
  // True when `variant` may draw now: drawn before, or its first draw fits this frame's budget
  // (which it then takes) and it was compiled in an earlier frame.
  bool MayDraw(MainVariant& variant);

  std::vector<std::string> fragmentBodies_{std::string()};
  std::vector<std::unique_ptr<MainVariant>> mainVariants_;
  size_t selected_ = 0;
  std::vector<size_t> wanted_;  // variants frames asked for before they were ready, oldest first
  ffglex::PreparationBudget budget_;
  bool atOnce_ = false;
  long long framesDrawn_ = 0;
};

class Effect : public Plugin {
 public:
  Effect();
};

}  // namespace ffglqs
