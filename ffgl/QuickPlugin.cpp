#include "ffgl/QuickPlugin.h"

#include "ffgl/ScopedBindings.h"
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

const char* const kEffectVertexShader = R"GLSL(#version 410 core
uniform vec2 maxUV;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
void main()
{
    gl_Position = vPosition;
    i_uv = vUV * maxUV;
}
)GLSL";
}  // namespace

Plugin::Plugin() : clock_(platform::WallClockNanoseconds()) { fragmentHeader_ = kPluginFragmentHeader; }

void Plugin::SetParamDisplayName(uint32_t index, std::string text) {
  if (Param* p = GetParam(index)) p->SetDisplayName(std::move(text));
}

std::string Plugin::MainFragmentText() const {
  std::string text = fragmentHeader_;
  for (uint32_t i = 0; i < GetNumParams(); ++i) {
    const Param* p = GetParam(i);
    if (p->GetType() == fftype::Text) continue;
    text += "uniform float " + p->GetName() + ";\n";
  }
  return text + fragmentBody_;
}

FFResult Plugin::InitGL(const FFGLViewportStruct* viewport) {
  paramLocations_.clear();
  const bool ready =
      mainShader.Compile(vertexText_, MainFragmentText()) && quad.Initialise() && Init() == FF_SUCCESS;
  if (!ready) {
    DeInitGL();
    return FF_FAIL;
  }
  for (uint32_t i = 0; i < GetNumParams(); ++i)
    if (const GLint location = mainShader.FindUniform(GetParam(i)->GetName().c_str()); location >= 0)
      paramLocations_.emplace_back(i, location);
  viewport_ = *viewport;
  return FF_SUCCESS;
}

FFResult Plugin::DeInitGL() {
  mainShader.FreeGLResources();
  quad.Release();
  Clean();
  paramLocations_.clear();
  return FF_SUCCESS;
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct* frame) {
  clock_.Advance(kiv::HostClockEnabled(), platform::WallClockNanoseconds(), HostTime());
  ffglex::ScopedShaderBinding bind(mainShader.GetGLID());
  mainShader.Set("time", clock_.Time());
  mainShader.Set("deltaTime", clock_.DeltaTime());
  mainShader.Set("frame", int(clock_.Frame()));
  mainShader.Set("resolution", float(viewport_.width), float(viewport_.height));
  mainShader.Set("bpm", Bpm());
  mainShader.Set("phase", BarPhase());
  for (const auto& [index, location] : paramLocations_) glUniform1f(location, GetParam(index)->GetValue());
  return Render(frame);
}

Effect::Effect() {
  SetHeaderAndVertex(std::string(kPluginFragmentHeader) + kEffectInputs, kEffectVertexShader);
}

}  // namespace ffglqs
