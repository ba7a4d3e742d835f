#include "debris/DebrisAtlasPass.h"

namespace kiv {

namespace {
// Texel addressing throughout: a filtered copy would soften every tile a little each frame.
const char* const kAtlasBody = R"GLSL(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform float aspect;

void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    ivec2 tile = texel / 32;
    int i = 12 * tile.y + tile.x;
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (S2.b < 0.5) {
        fragColor = texelFetch(prevAtlas, texel, 0);
        return;
    }
    vec2 loc = (vec2(texel - tile * 32) + 0.5) / 32.0 * 2.0 - 1.0;
    vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).xy;
    fragColor = texture(fxTex, c + loc * S2.r * vec2(1.0 / aspect, 1.0));
}
)GLSL";
}  // namespace

bool DebrisAtlasPass::Compile() {
  const std::string text = DebrisFragment(kAtlasBody);
  if (!program_.Compile(text.c_str(), {"fxTex", "prevAtlas", "s0Tex", "s2Tex"})) return false;
  aspect_ = program_.Uniform("aspect");
  return true;
}

void DebrisAtlasPass::Run(const DebrisAtlasInputs& in, const ffglex::FFGLFBO& atlas,
                          const ffglex::FFGLScreenQuad& quad) const {
  program_.Draw(
      atlas, quad, [&] { SetUniform(aspect_, in.aspect); }, in.fx, in.previousAtlas, in.s0, in.s2);
}

}  // namespace kiv
