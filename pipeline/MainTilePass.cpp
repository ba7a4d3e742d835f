#include "pipeline/MainTilePass.h"

#include <string>

#include "ffgl/GridPlacement.h"
#include "pipeline/InertiaBoundPass.h"
#include "shaders/CommonLibrary.h"
#include "shaders/GlslSnippets.h"

namespace kiv {

namespace {
// The least and the largest b of a block's texels (a partial block at the field's edge keeps
// its own), and 1 where the field is constant over the block and a texel around it: blocks that
// are both constant and side by side share texels, so they hold the same value.
constexpr auto kLevelsFragment = JoinGlsl(R"GLSL(#version 410 core
out vec4 levelsOut;
uniform sampler2D maskTex;

void main()
{
    ivec2 last = textureSize(maskTex, 0) - 1;
    ivec2 first = ivec2(gl_FragCoord.xy) * )GLSL", kBoundBlockSideGlsl, R"GLSL(;
    float least = 1e30, most = -1e30;
    for (int j = 0; j < )GLSL", kBoundBlockSideGlsl, R"GLSL(; ++j)
        for (int i = 0; i < )GLSL", kBoundBlockSideGlsl, R"GLSL(; ++i) {
            float b = texelFetch(maskTex, min(first + ivec2(i, j), last), 0).b;
            least = min(least, b);
            most = max(most, b);
        }
    vec4 value = texelFetch(maskTex, min(first, last), 0);
    bool constant = true;
    for (int j = -1; j <= )GLSL", kBoundBlockSideGlsl, R"GLSL(; ++j)
        for (int i = -1; i <= )GLSL", kBoundBlockSideGlsl, R"GLSL(; ++i)
            constant = constant && texelFetch(maskTex, clamp(first + ivec2(i, j), ivec2(0), last), 0) == value;
    levelsOut = vec4(least, most, constant ? 1.0 : 0.0, 0.0);
}
)GLSL");

std::string SwitchBit(MainSwitch s) { return std::to_string(MainSwitches{s}.Bits()); }

// Every pixel of a tile lies within its edges lo..hi, widened here by the sampler's fixed-point
// slack. A pixel's field read blends the texels around uv * size - 0.5: the tile's reads take b
// within the levels of those texels' blocks, and the level nearest the tube's centre within
// them decides. A pixel's inertia block is its field texel's (uv * size) block. The relief reads
// the field at the pixel, kReliefSlopeStep texels to each side and at the shadow's offsets.
const std::string& TileFragment() {
  static const std::string text = std::string(R"GLSL(#version 410 core
out vec4 tileOut;
uniform sampler2D levelsTex;
uniform sampler2D boundTex;
uniform vec2 view;
uniform float studio3D;
uniform float useBound;
uniform vec2 field;
uniform float quietBelow;
uniform float flatWanted;
const float kTileSide = )GLSL") + std::to_string(kMainTileSide) + R"GLSL(.0;
const float kCoordinateSlack = 1.0 / 32.0;
)GLSL" + kReliefReach + R"GLSL(
// The blocks of every texel that bilinear reads from pixels within lo..hi touch, the reads
// moved by reachLo..reachHi texels.
void blocksRead(vec2 lo, vec2 hi, vec2 reachLo, vec2 reachHi, out ivec2 first, out ivec2 end)
{
    ivec2 last = ivec2(field) - 1;
    first = clamp(ivec2(floor(lo * field - 0.5 + reachLo)), ivec2(0), last) / )GLSL" + kBoundBlockSideGlsl + R"GLSL(;
    end = clamp(ivec2(floor(hi * field - 0.5 + reachHi)) + 1, ivec2(0), last) / )GLSL" + kBoundBlockSideGlsl + R"GLSL(;
}
bool tubeMayShowIn(vec2 lo, vec2 hi)
{
    ivec2 first, end;
    blocksRead(lo, hi, vec2(0.0), vec2(0.0), first, end);
    float least = 1e30, most = -1e30;
    for (int y = first.y; y <= end.y; ++y)
        for (int x = first.x; x <= end.x; ++x) {
            vec2 levels = texelFetch(levelsTex, ivec2(x, y), 0).rg;
            least = min(least, levels.x);
            most = max(most, levels.y);
        }
    return studioTubeMayShow(clamp(_tubeLevel(kStudioTubeInset), least, most), studio3D);
}
bool tapsRunIn(vec2 lo, vec2 hi)
{
    if (useBound < 0.5) return true;
    ivec2 last = textureSize(boundTex, 0) - 1;
    ivec2 first = min(ivec2(floor(max(lo, 0.0) * field)) / )GLSL" + kBoundBlockSideGlsl + R"GLSL(, last);
    ivec2 end = min(ivec2(floor(min(hi, 1.0) * field)) / )GLSL" + kBoundBlockSideGlsl + R"GLSL(, last);
    float most = 0.0;
    for (int y = first.y; y <= end.y; ++y)
        for (int x = first.x; x <= end.x; ++x) most = max(most, texelFetch(boundTex, ivec2(x, y), 0).r);
    return !(most < quietBelow);
}
bool flatIn(vec2 lo, vec2 hi)
{
    vec2 step = vec2(kReliefSlopeStep);
    vec2 reachLo = min(min(-step, kStudioShadowFar * field), min(kStudioShadowNear * field, vec2(0.0)));
    vec2 reachHi = max(max(step, kStudioShadowFar * field), max(kStudioShadowNear * field, vec2(0.0)));
    ivec2 first, end;
    blocksRead(lo, hi, reachLo, reachHi, first, end);
    bool constant = true;
    for (int y = first.y; y <= end.y; ++y)
        for (int x = first.x; x <= end.x; ++x) constant = constant && texelFetch(levelsTex, ivec2(x, y), 0).b > 0.5;
    return constant;
}
void main()
{
    vec2 lo = floor(gl_FragCoord.xy) * kTileSide;
    vec2 hi = min(lo + kTileSide, view);
    vec2 uvLo = lo / view - kCoordinateSlack / field;
    vec2 uvHi = hi / view + kCoordinateSlack / field;
    bool tube = tubeMayShowIn(uvLo, uvHi);
    int kind = (tube ? 0 : )GLSL" + SwitchBit(MainSwitch::kTube) + R"GLSL()
             + (tapsRunIn(uvLo, uvHi) ? 0 : )GLSL" + SwitchBit(MainSwitch::kInertia) + R"GLSL()
             + (!tube && (flatWanted < 0.5 || flatIn(uvLo, uvHi)) ? )GLSL" + SwitchBit(MainSwitch::kSlopes) + R"GLSL( : 0);
    tileOut = vec4(float(kind) / 255.0, 0.0, 0.0, 0.0);
}
)GLSL";
  return text;
}
}  // namespace

Size MainTileGrid(Size view) {
  return {ffglex::GridCount(view.width, kMainTileSide), ffglex::GridCount(view.height, kMainTileSide)};
}

bool MainTilePass::Compile() {
  if (!levels_.Compile(kLevelsFragment.c_str(), {"maskTex"}) ||
      !program_.Compile(TileFragment().c_str(), {"levelsTex", "boundTex"}))
    return false;
  view_ = program_.Uniform("view");
  studio3D_ = program_.Uniform("studio3D");
  useBound_ = program_.Uniform("useBound");
  field_ = program_.Uniform("field");
  quietBelow_ = program_.Uniform("quietBelow");
  flatWanted_ = program_.Uniform("flatWanted");
  return true;
}

void MainTilePass::Release() {
  levels_.Release();
  program_.Release();
  levelsTarget_.Release();
  levelsFailed_.Forget();
  kinds_.Release();
  kindsFailed_.Forget();
}

bool MainTilePass::Run(const MainTileInputs& in, const ffglex::FFGLScreenQuad& quad,
                       ffglex::PreparationBudget* budget) {
  if (!FitKinds(in.view) ||
      !FitTarget(levelsTarget_, BoundSize(in.field), GL_RGBA32F, levelsFailed_))
    return false;
  if (!MayDraw(levels_, budget)) return false;
  levels_.Draw(
      levelsTarget_, quad, [] {}, SamplerInput{"maskTex", in.maskField});
  if (!MayDraw(program_, budget)) return false;
  program_.Draw(
      kinds_, quad,
      [&] {
        SetUniform(view_, UniformVec2{float(in.view.width), float(in.view.height)});
        SetUniform(studio3D_, in.studio3D);
        SetUniform(useBound_, in.inertiaBound ? 1.f : 0.f);
        SetUniform(field_, UniformVec2{float(in.field.width), float(in.field.height)});
        SetUniform(quietBelow_, in.quietBelow);
        SetUniform(flatWanted_, in.flatWanted ? 1.f : 0.f);
      },
      SamplerInput{"levelsTex", levelsTarget_.GetTextureID()}, SamplerInput{"boundTex", in.inertiaBound});
  return true;
}

}  // namespace kiv
