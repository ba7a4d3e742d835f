// A deliberately faulty effect for host tests: its "Leak" option leaves one piece of GL state
// changed after each frame, as a careless plugin would. The reference host must catch each one.
#include <new>

#include "ffgl/CFFGLPluginInfo.h"
#include "ffgl/QuickPlugin.h"
#include "ffgl/ScopedBindings.h"

namespace {

const char* const kFragment = R"GLSL(
void main()
{
    fragColor = texture(inputTexture, i_uv);
}
)GLSL";

// The values follow the Leak option's labels in order, because the rounded option index is
// compared against them directly.
enum Leak {
  kNone,
  kProgram,
  kTextureUnit5,
  kBlend,
  kViewport,
  kError,
  kFramebuffer,
  kActiveUnit,
  kCull,
  kPackAlignment,
  kPackBuffer,
  kCount
};

class LeakEffect : public ffglqs::Effect {
 public:
  LeakEffect() {
    SetMinInputs(1);
    SetMaxInputs(1);
    AddParam(
        ffglqs::ParamOption::Create("Leak",
                                    {"None", "Program", "Texture", "Blend", "Viewport", "Error",
                                     "Framebuffer", "Active Unit", "Cull", "Pack Alignment", "Pack Buffer"},
                                    0));
    SetFragmentShader(kFragment);
  }

  FFResult Render(ProcessOpenGLStruct* frame) override {
    if (frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0]) return FF_FAIL;
    const FFGLTextureStruct& input = *frame->inputTextures[0];
    {
      ffglex::ScopedUnitTexture unit(0, input.Handle);
      MainShader().Set("inputTexture", 0);
      MainShader().Set("maxUV", float(input.Width) / float(input.HardwareWidth),
                     float(input.Height) / float(input.HardwareHeight));
      quad.Draw();
    }
    LeaveStateBehind(ffglqs::RoundOptionIndex(GetParam(0)->GetValue()), input.Handle);
    return FF_SUCCESS;
  }

  // The program leak is applied here, after the base ProcessOpenGL returns, so glUseProgram is the
  // last GL call of the frame.
  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override {
    const FFResult r = ffglqs::Effect::ProcessOpenGL(frame);
    if (ffglqs::RoundOptionIndex(GetParam(0)->GetValue()) == kProgram) glUseProgram(MainShader().GetGLID());
    return r;
  }

 private:
  // kNone and kProgram fall through to the default case and change nothing here.
  static void LeaveStateBehind(int leak, GLuint texture) {
    switch (leak) {
      // Returning to unit 0 afterwards means only the binding on unit 5 leaks, and the active unit
      // stays as it was. Changing the active unit is kActiveUnit's case.
      case kTextureUnit5:
        glActiveTexture(GL_TEXTURE5);
        glBindTexture(GL_TEXTURE_2D, texture);
        glActiveTexture(GL_TEXTURE0);
        break;
      case kBlend: glEnable(GL_BLEND); break;
      case kViewport: glViewport(0, 0, 3, 3); break;
      // The error stays queued until the host calls glGetError.
      case kError: glBindTexture(GL_TEXTURE_2D, 0xFFFFFF); break;  // GL_INVALID_OPERATION
      // This unbinds whatever framebuffer the host had bound for the frame.
      case kFramebuffer: glBindFramebuffer(GL_FRAMEBUFFER, 0); break;
      case kActiveUnit: glActiveTexture(GL_TEXTURE3); break;
      case kCull: glEnable(GL_CULL_FACE); break;
      case kPackAlignment: glPixelStorei(GL_PACK_ALIGNMENT, 1); break;
      case kPackBuffer: {
        static GLuint buffer = 0;  // one per process, never freed: the leak is the binding
        if (!buffer) glGenBuffers(1, &buffer);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        break;
      }
      default: break;
    }
  }
};

// With nothrow, a failed allocation gives a null instance and FF_FAIL instead of an exception.
FFResult CreateLeak(CFFGLPlugin** instance) {
  *instance = new (std::nothrow) LeakEffect();
  return *instance ? FF_SUCCESS : FF_FAIL;
}

const CFFGLPluginInfo g_info(CreateLeak, "KTLK", "Kiv Test Leak", 2, 1, 1, 0, FF_EFFECT, "test", "");

}  // namespace
