/*
 * Advances the body simulation one frame per field texel and writes both of its fields in one
 * draw. Location 0 gets the spring field (displacement velocity, then the mask's g and a), and
 * location 1 gets the body field (remembered velocity, then displacement). Velocity blends a
 * Lucas-Kanade flow estimate, weighted by the window's structure, with a fading average of
 * neighbouring velocities. The change from last frame's velocity acts as an acceleration that
 * pushes a damped spring, whose displacement is clamped to ±0.08. Run reads last frame's body and
 * spring fields, so the target must hold other textures.
 */
#include "pipeline/PhysicsPass.h"

#include "ffgl/OwnContext.h"
#include "ffgl/ScopedBindings.h"

namespace kiv {

namespace {
// Flow: Lucas-Kanade over a 5 x 5 window at a 1.5-texel stride, regularised so flat regions
// give no flow; the window reads the signal's differences from the flow gradient field, whose
// temporal part is against the signal the spring field stored last frame.
// Velocities under 0.03 uv/s are keying and sensor noise and count as still.
// Spring: k = 101 (about 1.6 Hz), damping ratio 0.35, one semi-implicit Euler step.
const char* const kHead = R"GLSL(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 springOut;
layout(location = 1) out vec4 bodyOut;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;

const float kStiffness = 101.0;
const float kDamping = 2.0 * 0.35 * sqrt(kStiffness);

// The flow from a window's weighted sums of the signal's differences (per uv and per second).
vec2 flowFromSums(float sxx, float sxy, float syy, float sxt, float syt, out float structure)
{
    structure = sxx + syy;
    float lambda = 0.02 * structure + 0.001;
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    return vn * smoothstep(0.03, 0.09, length(vn));
}

)GLSL";

// The gradient texture is larger than the field by a margin, so half the size difference moves
// each field texel to its gradient centre, for example 4 texels when the gradient is 8 wider. The
// 5 x 5 window at stride 1.5 spans ±3 gradient texels, with weights falling to exp(-2), about
// 0.135, at the corners. The sums are then rescaled from differences per two texels and per frame
// to per uv and per second.
const char* const kGradientWindow = R"GLSL(uniform sampler2D gradientTex;

vec2 opticalFlow(vec2 e, out float structure)
{
    // This texel's centre in gradient texels: the gradient field has a margin around the field.
    ivec2 gradientSize = textureSize(gradientTex, 0);
    vec2 gradientTexel = 1.0 / vec2(gradientSize);
    vec2 centre = gl_FragCoord.xy + 0.5 * vec2(gradientSize - textureSize(fieldTex, 0));
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec3 d = texture(gradientTex, (centre + vec2(float(i), float(j)) * 1.5) * gradientTexel).xyz;
            float w = exp(-float(i * i + j * j) * 0.25);
            sxx += d.x * d.x * w;
            sxy += d.x * d.y * w;
            syy += d.y * d.y * w;
            sxt += d.x * d.z * w;
            syt += d.y * d.z * w;
        }
    }
    // The differences span two texels and one frame.
    vec2 toGradient = 1.0 / (2.0 * e);
    sxx *= toGradient.x * toGradient.x;
    sxy *= toGradient.x * toGradient.y;
    syy *= toGradient.y * toGradient.y;
    sxt *= toGradient.x / dt;
    syt *= toGradient.y / dt;
    return flowFromSums(sxx, sxy, syy, sxt, syt, structure);
}

)GLSL";

// At dt 1/60 the remembered velocity keeps exp(-0.025), about 0.975, per frame inside the body and
// about 0.936 in empty space. The spring step updates velocity before displacement, which makes
// the Euler step semi-implicit. A warm of 0 zeroes the written velocity, spring velocity and
// displacement.
const char* const kBody = R"GLSL(// Points inside the body weigh more, so a limb moves as a whole.
vec2 neighbourVelocity(vec2 e)
{
    vec2 sum = vec2(0.0);
    float weight = 0.0;
    for (int k = 0; k < 8; ++k) {
        float a = 6.2831853 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(a), sin(a)) * e * 2.5;
        float m = 0.3 + texture(fieldTex, q).g;
        sum += m * texture(physTex, q).rg;
        weight += m;
    }
    return sum / weight;
}

void main()
{
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 P = texture(physTex, uv);
    vec4 V = texture(physVTex, uv);

    float structure;
    vec2 vn = opticalFlow(e, structure);
    float wc = smoothstep(20.0, 200.0, structure) * warm;

    // Remembered velocity fades at 1.5/s inside the body and 4/s in empty space.
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * (4.0 + (1.5 - 4.0) * inside));
    vec2 vel = (((0.65 * neighbourVelocity(e) + 0.35 * P.rg) * keep) * (1.0 - 0.6 * wc) + vn * 0.6 * wc) * warm;

    vec2 acc = clamp((vel - P.rg) / dt, -6.0, 6.0);
    vec2 sv = V.rg + (-kStiffness * P.ba - kDamping * V.rg - 3.0 * inertia * acc) * dt;
    vec2 D = clamp(P.ba + sv * dt, -0.08, 0.08);

    springOut = storable(vec4(sv * warm, F.g, F.a));
    bodyOut = storable(vec4(vel, D * warm));
}
)GLSL";
}  // namespace

// The pieces must go in this order. The head declares the samplers, uniforms and flowFromSums that
// the window uses, and the body calls the window's opticalFlow(vec2, out float).
std::string PhysicsFragment(const std::string& flowWindow) { return kHead + flowWindow + kBody; }

bool PhysicsPass::Compile() {
  // Static, so the source is assembled once and reused by any later Compile after Release.
  static const std::string fragment = PhysicsFragment(kGradientWindow);
  if (!program_.Compile(fragment.c_str(), {"fieldTex", "physTex", "physVTex", "gradientTex"})) return false;
  fieldTexel_ = program_.Uniform("fieldTexel");
  dt_ = program_.Uniform("dt");
  warm_ = program_.Uniform("warm");
  inertia_ = program_.Uniform("inertia");
  return true;
}

void PhysicsPass::Run(const PhysicsInputs& in, const PhysicsFramebuffer& target,
                      const ffglex::FFGLScreenQuad& quad) const {
  const GLint whole[4] = {0, 0, target.Width(), target.Height()};
  // DrawInto takes the raw framebuffer id and an explicit viewport covering the whole target. The
  // shader's two outputs, spring at location 0 and body at location 1, land in that one
  // framebuffer.
  program_.DrawInto(
      target.GetGLID(), whole, quad,
      [&] {
        SetUniform(fieldTexel_, in.fieldTexel);
        SetUniform(dt_, in.dt);
        SetUniform(warm_, in.warm);
        // inertia scales the acceleration's push on the spring by 3; at 0 the spring only relaxes
        // toward rest.
        SetUniform(inertia_, in.inertia);
      },
      SamplerInput{"fieldTex", in.maskField}, SamplerInput{"physTex", in.bodyField},
      SamplerInput{"physVTex", in.springField}, SamplerInput{"gradientTex", in.flowGradient});
}

}  // namespace kiv
