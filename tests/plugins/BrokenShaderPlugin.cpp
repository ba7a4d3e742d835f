// An effect whose fragment program does not compile, so every instance creation fails with a
// shader report: host tests see where the report line goes.
#include <new>

#include "ffgl/CFFGLPluginInfo.h"
#include "ffgl/QuickPlugin.h"

namespace {

const char* const kBrokenFragment = R"GLSL(
void main()
{
    fragColor = undeclaredColour;
}
)GLSL";

class BrokenShaderEffect : public ffglqs::Effect {
 public:
  BrokenShaderEffect() {
    SetMinInputs(1);
    SetMaxInputs(1);
    SetFragmentShader(kBrokenFragment);
  }
  FFResult Render(ProcessOpenGLStruct*) override { return FF_FAIL; }
};

FFResult CreateBroken(CFFGLPlugin** instance) {
  *instance = new (std::nothrow) BrokenShaderEffect();
  return *instance ? FF_SUCCESS : FF_FAIL;
}

const CFFGLPluginInfo g_info(CreateBroken, "KTBS", "Kiv Test Broken", 2, 1, 1, 0, FF_EFFECT, "test", "");

}  // namespace
