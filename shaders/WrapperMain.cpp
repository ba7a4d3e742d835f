/*
 * Builds the framework main() as one GLSL text at compile time by joining raw GLSL pieces with
 * shared constants, and publishes it as a C string. The main sets fxUV and fxUV0 from i_uv and,
 * under the inertia defines, displaces fxUV by a vector read from inertiaField or filtered over
 * golden-angle taps. It then calls fxMainKiv and, under FX_MAKE_3D, passes fragColor through the
 * relief and safePM.
 */
#include "shaders/WrapperMain.h"

#include "shaders/CommonLibrary.h"
#include "shaders/GlslSnippets.h"
#include "shaders/MainSwitches.h"

namespace kiv {

namespace {
constexpr auto kWrapperMainText = JoinGlsl(R"GLSL(
void main()
{
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;
#if FX_GENERIC_INERTIA && FX_INERTIA
    if ()GLSL", kInertiaRunsGlsl, R"GLSL() {
        vec2 Dm = vec2(0.0);
        if (fxInertiaPre > 0.5) Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        // No low-passed field this frame: filter the raw displacement on a golden-angle spiral.
        // A loop that does not start, not an else: a GPU skips it for a group of quiet pixels;
        // tiles that are all quiet take a program without it (README: What llvmpipe charges for).
#if FX_INERTIA_FILTER
        // Where every texel the taps can read is below the fade-out, Dm stays the 0 it fades to.
        ivec2 fieldSize = textureSize(physField, 0);
        ivec2 block = min(ivec2(clamp(uv0, 0.0, 1.0) * vec2(fieldSize)), fieldSize - 1) / )GLSL", kBoundBlockSideGlsl, R"GLSL(;
        bool quiet = texelFetch(inertiaBound, block, 0).r < fxInertiaQuiet;
        for (int once = fxInertiaPre > 0.5 || quiet ? 0 : 1; once > 0; --once) {
            float wsum = 0.0;
            )GLSL", kGoldenTapLoop, R"GLSL(
                float an = )GLSL", kGoldenTapAngle, R"GLSL(;
                float rr = )GLSL", kGoldenTapRadius, R"GLSL(;
                vec2 o = vec2(cos(an) * rr * resolution.y / resolution.x, sin(an) * rr);
                float w = )GLSL", kGoldenTapWeight, R"GLSL(;
                Dm += w * inertiaD(uv0 + o);
                wsum += w;
            }
            Dm /= wsum;
        }
#endif
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        // Small displacements fade out so a body at rest does not jitter.
        Dm *= smoothstep()GLSL", kFadeOutBelowGlsl, R"GLSL(, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif
    fxMainKiv();
#if FX_MAKE_3D
    // The relief's saturation and highlights can leave colour above alpha or below 0.
    for (int once = )GLSL", kReliefRunsGlsl, R"GLSL( ? 1 : 0; once > 0; --once)
    {
#if FX_RELIEF_TUBE
        fragColor = safePM(make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * )GLSL", kStudioTubeWidthGlsl, R"GLSL(, Studio_3D * 0.7));
#else
        fragColor = safePM(make3DPMNoTube(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.7));
#endif
    }
#endif
}
)GLSL");
}  // namespace

// Points into a static constexpr object, so the pointer stays valid for the whole run.
const char* const kWrapperMain = kWrapperMainText.c_str();

}  // namespace kiv
