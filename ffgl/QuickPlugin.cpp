#include "ffgl/QuickPlugin.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "ffgl/HostLog.h"
#include "ffgl/OwnContext.h"
#include "ffgl/ScopedBindings.h"
#include "ffgl/GridPlacement.h"
#include "platform/Platform.h"

namespace ffglqs {

namespace {
const char* const kPluginFragmentHeader = R"GLSL(#version 410 core
out vec4 fragColor;
uniform vec2 resolution;
uniform float time;
uniform float deltaTime;
uniform int frame;
uniform float bpm;
uniform float phase;
)GLSL";

const char* const kEffectInputs = R"GLSL(in vec2 i_uv;
uniform sampler2D inputTexture;
)GLSL";

// With fxTileSide above 0 the quad is drawn once per tile of that many pixels of the viewport
// (fxTileView pixels, fxTileColumns tiles across); a tile whose kind (its texel in fxTileKind, kind / 255) is not
// fxTileDrawn draws nothing.
const std::string& EffectVertexShader() {
  static const std::string text = std::string(R"GLSL(#version 410 core
uniform vec2 maxUV;
uniform float fxTileSide;
uniform vec2 fxTileView;
uniform int fxTileColumns;
uniform sampler2D fxTileKind;
uniform float fxTileDrawn;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
)GLSL") + ffglex::kGridPlacementGlsl + R"GLSL(
void main()
{
    vec4 position = vPosition;
    vec2 uv = vUV;
    if (fxTileSide > 0.0) {
        ivec2 tile = gridPlace(gl_InstanceID, fxTileColumns);
        uv = gridCornerUV(tile, fxTileSide, fxTileView, vUV);
        position = gridPosition(uv, round(texelFetch(fxTileKind, tile, 0).r * 255.0) == fxTileDrawn);
    }
    gl_Position = position;
    i_uv = uv * maxUV;
}
)GLSL";
  return text;
}
}  // namespace

Plugin::Plugin() : clock_(platform::WallClockNanoseconds()) { fragmentHeader_ = kPluginFragmentHeader; }

void Plugin::SetParamDisplayName(uint32_t index, std::string text) {
  if (Param* p = GetParam(index)) p->SetDisplayName(std::move(text));
}

std::string Plugin::MainFragmentText(size_t variant) const {
  std::string text = fragmentHeader_;
  for (uint32_t i = 0; i < GetNumParams(); ++i) {
    const Param* p = GetParam(i);
    if (p->GetType() == fftype::Text) continue;
    text += "uniform float " + p->GetName() + ";\n";
  }
  return text + fragmentBodies_[variant];
}

FFResult Plugin::InitGL(const FFGLViewportStruct* viewport) {
  ownContext_ = platform::CurrentGLContext();
  // The complete program only: it draws every setting, and a compile of every variant here
  // would hold the host's thread for seconds. The others follow in the frames, within budget.
  mainVariants_.clear();
  selected_ = 0;
  wanted_.clear();
  framesDrawn_ = 0;
  for (size_t i = 0; i < fragmentBodies_.size(); ++i) mainVariants_.push_back(std::make_unique<MainVariant>());
  MainVariant& complete = *mainVariants_[0];
  const bool ready = complete.shader.Compile(vertexText_, MainFragmentText(0)) && quad.Initialise() &&
                     Init() == FF_SUCCESS;
  if (!ready) {
    DeInitGL();
    return FF_FAIL;
  }
  complete.state = ffglex::CompileState::Ready;
  complete.drawn = true;  // its first draw is the first frame's, which may take its time
  VariantCompiled(complete);
  viewport_ = *viewport;
  return FF_SUCCESS;
}

void Plugin::VariantCompiled(MainVariant& variant) {
  variant.paramLocations.clear();
  for (uint32_t i = 0; i < GetNumParams(); ++i)
    if (const GLint location = variant.shader.FindUniform(GetParam(i)->GetName().c_str()); location >= 0)
      variant.paramLocations.emplace_back(i, location);
  // An equal variant already drawn shares this program.
  for (const std::unique_ptr<MainVariant>& other : mainVariants_)
    if (other.get() != &variant && other->drawn && other->shader.GetGLID() == variant.shader.GetGLID())
      variant.drawn = true;
}

void Plugin::PrepareMainVariant(size_t index) {
  MainVariant& variant = *mainVariants_[index];
  // Nothing to poll and no compile left this frame: not even the text is made.
  if (variant.state != ffglex::CompileState::Pending || (!variant.shader.Compiling() && budget_.compiles == 0)) return;
  variant.state = variant.shader.CompileWithoutWaiting(vertexText_, MainFragmentText(index), budget_);
  if (variant.compiledInFrame < 0 && (variant.shader.IsReady() || variant.shader.Compiling()))
    variant.compiledInFrame = framesDrawn_;
  if (variant.state == ffglex::CompileState::Ready) VariantCompiled(variant);
}

void Plugin::PrepareMainVariants(bool background) {
  for (size_t index : wanted_) PrepareMainVariant(index);
  for (size_t index = 1; background && index < mainVariants_.size(); ++index) PrepareMainVariant(index);
}

bool Plugin::PrepareEverythingAtOnce() {
  atOnce_ = true;
  bool ok = true;
  for (size_t index = 1; index < mainVariants_.size(); ++index) {
    MainVariant& variant = *mainVariants_[index];
    if (variant.state == ffglex::CompileState::Pending) {
      variant.state = variant.shader.Compile(vertexText_, MainFragmentText(index)) ? ffglex::CompileState::Ready
                                                                                   : ffglex::CompileState::Failed;
      if (variant.state == ffglex::CompileState::Ready) VariantCompiled(variant);
    }
    variant.drawn = true;
    ok = ok && variant.state == ffglex::CompileState::Ready;
  }
  return ok;
}

bool Plugin::MainVariantsCompiled() const {
  for (const std::unique_ptr<MainVariant>& variant : mainVariants_)
    if (variant->state == ffglex::CompileState::Pending) return false;
  return true;
}

bool Plugin::MayDraw(MainVariant& variant) {
  if (variant.state != ffglex::CompileState::Ready) return false;
  if (variant.drawn) return true;
  if (variant.compiledInFrame >= framesDrawn_ || !budget_.TakeFirstDraw()) return false;
  for (const std::unique_ptr<MainVariant>& other : mainVariants_)
    if (other->shader.GetGLID() == variant.shader.GetGLID()) other->drawn = true;
  return true;
}

FFResult Plugin::DeInitGL() {
  // A host that tears an instance down while another context is current (outside the
  // interface's contract) would have us delete that context's objects of the same names: they
  // are forgotten instead, and left to their own context.
  std::optional<ffglex::ScopedForgetNames> forget;
  if (platform::CurrentGLContext() != ownContext_) {
    forget.emplace();
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
      ffglex::ReportToHost(
          "Kiv Tolmanet: an instance was released while another GL context (or none) was current; its GL "
          "objects were left undeleted");
  }
  for (const std::unique_ptr<MainVariant>& variant : mainVariants_) variant->shader.FreeGLResources();
  quad.Release();
  Clean();
  mainVariants_.clear();
  selected_ = 0;
  wanted_.clear();
  return FF_SUCCESS;
}

void Plugin::UploadFrameUniforms(MainVariant& variant) {
  ffglex::FFGLShader& shader = variant.shader;
  ffglex::ScopedShaderBinding bind(shader.GetGLID());
  shader.Set("time", clock_.Time());
  shader.Set("deltaTime", clock_.DeltaTime());
  shader.Set("frame", int(clock_.Frame()));
  shader.Set("resolution", float(viewport_.width), float(viewport_.height));
  shader.Set("bpm", Bpm());
  shader.Set("phase", BarPhase());
  for (const auto& [index, location] : variant.paramLocations) glUniform1f(location, GetParam(index)->GetValue());
}

ffglex::FFGLShader& Plugin::SelectMainVariant(size_t index) {
  if (index < mainVariants_.size() && !MayDraw(*mainVariants_[index])) {
    if (mainVariants_[index]->state != ffglex::CompileState::Failed &&
        std::find(wanted_.begin(), wanted_.end(), index) == wanted_.end())
      wanted_.push_back(index);
    index = 0;
  }
  if (index != selected_ && index < mainVariants_.size()) {
    selected_ = index;
    UploadFrameUniforms(*mainVariants_[selected_]);
  }
  return MainShader();
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct* frame) {
  if (mainVariants_.empty()) return FF_FAIL;  // no GL initialisation, or a failed one
  clock_.Advance(kiv::HostClockEnabled(), platform::WallClockNanoseconds(), HostTime());
  // The first frame may prepare what it draws, as GL initialisation does; later frames keep to
  // the budget, and whatever waits for later is prepared in their background.
  const bool background = framesDrawn_ > 0 && !atOnce_;
  budget_ = background ? ffglex::PreparationBudget{} : ffglex::PreparationBudget::Unlimited();
  if (background) PrepareMainVariants(false);
  UploadFrameUniforms(*mainVariants_[selected_]);
  // Render finds the program bound, as it always has.
  ffglex::ScopedShaderBinding bind(MainShader().GetGLID());
  const FFResult result = Render(frame);
  if (background) {
    PrepareMainVariants(true);
    PrepareInBackground();
  }
  if (result == FF_SUCCESS) ++framesDrawn_;
  return result;
}

Effect::Effect() {
  SetHeaderAndVertex(std::string(kPluginFragmentHeader) + kEffectInputs, EffectVertexShader());
}

}  // namespace ffglqs
