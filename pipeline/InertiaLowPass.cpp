#include "pipeline/InertiaLowPass.h"

namespace kiv {

namespace {
// A sunflower disc of radius 0.04 (height units) at the golden angle; the centre counts twice.
// The wrapper main computes the same taps per pixel when this pass does not run.
const char* const kInertiaLowPassFragment = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;
uniform float aspYX;

void main()
{
    vec2 sum = vec2(0.0);
    float weight = 0.0;
    for (int k = 0; k < 9; ++k) {
        float a = 2.39996 * float(k);
        float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(a) * r * aspYX, sin(a) * r);
        float w = k == 0 ? 2.0 : 1.0;
        sum += w * texture(physTex, clamp(uv + o, 0.0, 1.0)).ba;
        weight += w;
    }
    fragColor = vec4(sum / weight, 0.0, 1.0);
}
)GLSL";
}  // namespace

bool InertiaLowPass::Compile() {
  if (!program_.Compile(kInertiaLowPassFragment, {"physTex"})) return false;
  aspYX_ = program_.Uniform("aspYX");
  return true;
}

void InertiaLowPass::Run(const InertiaLowPassInputs& in, const ffglex::FFGLFBO& target,
                         const ffglex::FFGLScreenQuad& quad) const {
  program_.Draw(
      target, quad, [&] { SetUniform(aspYX_, in.aspYX); }, in.bodyField);
}

}  // namespace kiv
