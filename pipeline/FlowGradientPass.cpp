#include "pipeline/FlowGradientPass.h"

namespace kiv {

namespace {
// A texel of this target at `margin` texels from the field's corner holds the differences of
// the mask signal at a field texel. Both are linear in the texels, so a bilinear read of these
// texels equals the difference of bilinear reads of the signal: the physics window gets one
// read per point instead of six. The coordinates are
// clamped one axis at a time, as clamp-to-edge does, which is what the margin is for: outside
// the field the differences do not stop at the edge texel.
const char* const kFlowGradientFragment = R"GLSL(#version 410 core
out vec4 gradientOut;
uniform sampler2D fieldTex;
uniform sampler2D physVTex;
uniform float margin;

ivec2 fieldSize;

float signalAt(ivec2 p)
{
    vec4 f = texelFetch(fieldTex, clamp(p, ivec2(0), fieldSize - 1), 0);
    return 0.75 * f.g + 0.25 * f.a;
}

void main()
{
    fieldSize = textureSize(fieldTex, 0);
    ivec2 p = ivec2(gl_FragCoord.xy) - ivec2(margin);
    vec4 v = texelFetch(physVTex, clamp(p, ivec2(0), fieldSize - 1), 0);
    float previous = 0.75 * v.b + 0.25 * v.a;
    gradientOut = vec4(signalAt(p + ivec2(1, 0)) - signalAt(p - ivec2(1, 0)),
                       signalAt(p + ivec2(0, 1)) - signalAt(p - ivec2(0, 1)),
                       signalAt(p) - previous, 0.0);
}
)GLSL";
}  // namespace

bool FlowGradientPass::Compile() {
  if (!program_.Compile(kFlowGradientFragment, {"fieldTex", "physVTex"})) return false;
  margin_ = program_.Uniform("margin");
  return true;
}

void FlowGradientPass::Run(const FlowGradientInputs& in, const ffglex::FFGLFBO& target,
                           const ffglex::FFGLScreenQuad& quad) const {
  program_.Draw(
      target, quad, [&] { SetUniform(margin_, float(kFlowGradientMargin)); }, SamplerInput{"fieldTex", in.maskField},
      SamplerInput{"physVTex", in.springField});
}

}  // namespace kiv
