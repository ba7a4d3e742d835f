// A small effect built on our FFGL layer alone: passes its input through, taking "Tint" away
// from green and blue. Serves host tests and shows the layer carries any effect of the family.
// "ShowUV" above 0.5 draws maxUV instead (red x, green y), so a test can see the input
// texture's allocation.
#include <new>

#include "ffgl/CFFGLPluginInfo.h"
#include "ffgl/QuickPlugin.h"
#include "ffgl/ScopedBindings.h"

namespace {

const char* const kTintFragment = R"GLSL(
uniform vec2 maxUV;  // the vertex stage's, shown by ShowUV

void main()
{
    vec4 c = texture(inputTexture, i_uv);
    fragColor = ShowUV > 0.5 ? vec4(maxUV, 0.0, 1.0) : c * vec4(1.0, 1.0 - Tint, 1.0 - Tint, 1.0);
}
)GLSL";

class TintEffect : public ffglqs::Effect {
 public:
  TintEffect() {
    SetMinInputs(1);
    SetMaxInputs(1);
    AddParam(ffglqs::ParamRange::Create("Tint", 0.f, 0.f, 1.f));
    AddParam(ffglqs::ParamRange::Create("ShowUV", 0.f, 0.f, 1.f));
    SetFragmentShader(kTintFragment);
  }

  FFResult Render(ProcessOpenGLStruct* frame) override {
    if (frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0]) return FF_FAIL;
    const FFGLTextureStruct& input = *frame->inputTextures[0];
    if (input.HardwareWidth == 0 || input.HardwareHeight == 0) return FF_FAIL;
    ffglex::ScopedUnitTexture unit(0, input.Handle);
    MainShader().Set("inputTexture", 0);
    MainShader().Set("maxUV", float(input.Width) / float(input.HardwareWidth),
                   float(input.Height) / float(input.HardwareHeight));
    quad.Draw();
    return FF_SUCCESS;
  }
};

FFResult CreateTint(CFFGLPlugin** instance) {
  *instance = new (std::nothrow) TintEffect();
  return *instance ? FF_SUCCESS : FF_FAIL;
}

const CFFGLPluginInfo g_info(CreateTint, "KTTT", "Kiv Test Tint", 2, 1, 1, 0, FF_EFFECT, "test", "");

}  // namespace
