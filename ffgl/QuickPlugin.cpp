#include "ffgl/QuickPlugin.h"

#include <atomic>
#include <optional>

#include "ffgl/HostLog.h"
#include "ffgl/OwnContext.h"
#include "ffgl/ScopedBindings.h"
#include "ffgl/TileVertex.h"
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
// (fxTileView pixels); a tile whose kind (its texel in fxTileKind, kind / 255) is not
// fxTileDrawn draws nothing.
const std::string& EffectVertexShader() {
  static const std::string text = std::string(R"GLSL(#version 410 core
uniform vec2 maxUV;
uniform float fxTileSide;
uniform vec2 fxTileView;
uniform sampler2D fxTileKind;
uniform float fxTileDrawn;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
)GLSL") + ffglex::kTilePlacementGlsl + R"GLSL(
void main()
{
    vec4 position = vPosition;
    vec2 uv = vUV;
    if (fxTileSide > 0.0) {
        ivec2 tile = tilePlace(gl_InstanceID, fxTileSide, fxTileView);
        uv = tileCornerUV(tile, fxTileSide, fxTileView, vUV);
        position = tilePosition(uv, round(texelFetch(fxTileKind, tile, 0).r * 255.0) == fxTileDrawn);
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
  // Every variant here, not on first use: a first compile in mid-show would stall that frame.
  mainVariants_.clear();
  selected_ = 0;
  bool ready = true;
  for (size_t i = 0; ready && i < fragmentBodies_.size(); ++i) {
    mainVariants_.push_back(std::make_unique<MainVariant>());
    ready = mainVariants_.back()->shader.Compile(vertexText_, MainFragmentText(i));
  }
  ready = ready && quad.Initialise() && Init() == FF_SUCCESS;
  if (!ready) {
    DeInitGL();
    return FF_FAIL;
  }
  for (const std::unique_ptr<MainVariant>& variant : mainVariants_)
    for (uint32_t i = 0; i < GetNumParams(); ++i)
      if (const GLint location = variant->shader.FindUniform(GetParam(i)->GetName().c_str()); location >= 0)
        variant->paramLocations.emplace_back(i, location);
  viewport_ = *viewport;
  return FF_SUCCESS;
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
  if (index != selected_ && index < mainVariants_.size()) {
    selected_ = index;
    UploadFrameUniforms(*mainVariants_[selected_]);
  }
  return MainShader();
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct* frame) {
  if (mainVariants_.empty()) return FF_FAIL;  // no GL initialisation, or a failed one
  clock_.Advance(kiv::HostClockEnabled(), platform::WallClockNanoseconds(), HostTime());
  UploadFrameUniforms(*mainVariants_[selected_]);
  // Render finds the program bound, as it always has.
  ffglex::ScopedShaderBinding bind(MainShader().GetGLID());
  return Render(frame);
}

Effect::Effect() {
  SetHeaderAndVertex(std::string(kPluginFragmentHeader) + kEffectInputs, EffectVertexShader());
}

}  // namespace ffglqs
