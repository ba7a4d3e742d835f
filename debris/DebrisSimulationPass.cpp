/*
 * Advances the debris pieces by one frame on the GPU: a fragment program runs once per piece
 * texel, reads that piece's four state texels from the read set and writes its new state to the
 * four outputs of the write set. Live pieces get exact exponential drag with turbulence, then
 * collide with the body outline, the floor and the side walls, then age; dead pieces may respawn
 * at a hashed point on the moving outline. readPiece clears the spawned flag, so it is 1 only on
 * the frame a piece is born. A result with a non-finite or huge value is zeroed, which leaves a
 * dead piece (life 0). Prepare must reach Ready before Run, because Run uploads to the locations
 * Prepare looks up.
 */
#include "debris/DebrisSimulationPass.h"

#include <cmath>

#include "ffgl/OwnContext.h"
#include "ffgl/ScopedBindings.h"
#include "shaders/GlslSnippets.h"

namespace kiv {

namespace {
// Piece state, one texel per piece (i, 0):
//   s0 (pos, vel) uv and uv/s, y up;  s1 (life, grav, ang, spin);
//   s2 (size, sd, spawned, lifeS);    s3 (z, vz, tilt, tspd).
constexpr auto kSimulationBody = JoinGlsl(R"GLSL(
in vec2 uv;
layout(location = 0) out vec4 outS0;
layout(location = 1) out vec4 outS1;
layout(location = 2) out vec4 outS2;
layout(location = 3) out vec4 outS3;
uniform sampler2D fxTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D physTex;
uniform sampler2D fieldTex;
uniform sampler2D motionTex;
uniform sampler2D s3Tex;
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float aspect;
uniform float mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mTurb,
              mSizeBy, mRest, mFric, mCollide, mFloor;

// Central difference of the mask field's large blur, step 0.004 in uv.
vec2 blurGradient(vec2 p)
{
    const float e = 0.004;
    return vec2(texture(fieldTex, p + vec2(e, 0.0)).b - texture(fieldTex, p - vec2(e, 0.0)).b,
                texture(fieldTex, p + vec2(0.0, e)).b - texture(fieldTex, p - vec2(0.0, e)).b);
}

// Finite and far inside any sane range. Non-finite values are found by their exponent bits:
// the compiler may rewrite float comparisons on the assumption that no NaN occurs.
bool sane(vec4 v)
{
    uvec4 exponent = floatBitsToUint(v) & uvec4(0x7f800000u);
    return all(notEqual(exponent, uvec4(0x7f800000u))) && all(lessThan(abs(v), vec4(1.0e6)));
}

bool saneState(vec4 a, vec4 b, vec4 c, vec4 d) { return sane(a) && sane(b) && sane(c) && sane(d); }

struct Piece {
    vec2 pos, vel;
    float life, grav, ang, spin;
    float size, sd, spawned, lifeS;
    float z, vz, tilt, tspd;
};

Piece readPiece(int i)
{
    vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
    return Piece(S0.xy, S0.zw, S1.x, S1.y, S1.z, S1.w, S2.x, S2.y, 0.0, S2.w > 0.1 ? S2.w : 1.0,
                 S3.x, S3.y, S3.z, S3.w);
}

// Exact exponential drag towards the terminal velocity; bigger pieces fall faster. Returns the
// step's drag factor, which the depth velocity takes too.
float integrate(inout Piece p, float fi, vec2 invAspect)
{
    float sizeMid = 0.5 * (mSizeMin + mSizeMax);
    float tau = mTau * clamp(p.size / max(sizeMid, 1e-4), 0.35, 2.8);
    float k = exp(-dt / tau);
    vec2 gv = vec2(0.0, -p.grav * tau);
    vec2 vStart = p.vel;
    p.vel = gv + (vStart - gv) * k;
    p.vel += vec2(h(fi, seed) - 0.5, h(seed, fi + 5.0) - 0.5) * mTurb * invAspect * sqrt(dt) * 4.0;
    p.pos += gv * dt + (vStart - gv) * tau * (1.0 - k);
    return k;
}

// The body, only for pieces past their first 0.08 s and at its depth: a bounce off its moving
// outline and a push out of it.
void collideWithBody(inout Piece p)
{
    if (!(mCollide > 0.0 && (1.0 - p.life) * mLife > 0.08 && abs(p.z) < 0.28)) return;
    vec4 Fc = texture(fieldTex, p.pos);
    if (!(Fc.r > 0.5)) return;
    vec2 gn = blurGradient(p.pos);
    vec2 gP = vec2(gn.x / aspect, gn.y);
    float gl = length(gP);
    if (!(gl > 1e-6)) return;
    vec2 nrm = -gP / gl;
    vec2 vP = vec2(p.vel.x * aspect, p.vel.y);
    vec2 bP = texture(physTex, p.pos).rg * )GLSL", kBodyVelocityGain, R"GLSL(;
    bP.x *= aspect;
    vec2 vr = vP - bP;
    float vn = dot(vr, nrm);
    if (vn < 0.0) {
        vec2 vt = vr - vn * nrm;
        float rest = mRest * mCollide;
        float fric = mFric * mCollide;
        vr = -rest * vn * nrm + vt * (1.0 - fric);
        p.spin += (vt.x * nrm.y - vt.y * nrm.x) * 40.0 * fric;  // grazing hits tumble
        p.tspd += abs(vn) * 6.0 * fric;
        p.vel = vec2((bP + vr).x / aspect, (bP + vr).y);
    }
    float pen = max((Fc.g - 0.5) * 0.03, 0.0) + 0.004;
    p.pos += vec2(nrm.x / aspect, nrm.y) * pen * mCollide;
}

void collideWithFloor(inout Piece p)
{
    if (!(mFloor > 0.5 && mCollide > 0.0 && p.grav > 0.05)) return;
    float fy = kFloorHeight + p.size * 0.5;
    if (!(p.pos.y < fy)) return;
    p.pos.y = fy;
    if (p.vel.y < 0.0) {
        p.vel.y = -p.vel.y * mRest;
        if (p.vel.y < 0.06) p.vel.y = 0.0;  // settled
        p.vel.x *= 1.0 - 0.7 * mFric;
        p.spin *= 0.4;
        p.tspd *= 0.3;
    }
    p.vel.x *= exp(-dt * 6.0 * mFric);
    p.tilt = mix(p.tilt, floor(p.tilt / 3.14159 + 0.5) * 3.14159, 0.25);  // lies down flat
}

void collideWithWalls(inout Piece p)
{
    if (!(mCollide > 0.0)) return;
    if (p.pos.x < 0.0 && p.vel.x < 0.0) { p.pos.x = 0.0; p.vel.x = -p.vel.x * mRest; }
    if (p.pos.x > 1.0 && p.vel.x > 0.0) { p.pos.x = 1.0; p.vel.x = -p.vel.x * mRest; }
}

// Depth, turning and life move on; a piece far outside the picture dies.
void age(inout Piece p, float drag)
{
    p.vz *= drag;
    p.z = clamp(p.z + p.vz * dt, -1.1, 3.0);
    p.ang += p.spin * dt;
    p.spin *= exp(-dt / 1.5);
    p.tilt += p.tspd * dt;
    p.tspd *= exp(-dt / 2.0);
    p.life -= dt / (mLife * p.lifeS);
    if (p.pos.x < -0.2 || p.pos.x > 1.2 || p.pos.y < -0.2 || p.pos.y > 1.35) p.life = 0.0;
}

// A new piece on the first of 24 candidate points on the moving outline, if any qualifies.
void respawn(inout Piece p, float fi, vec2 invAspect)
{
    for (int k = 0; k < 24; ++k) {
        float fk = float(k);
        vec2 c = vec2(h(1.37 * fi + fk, 1.1 * seed), h(2.11 * fk + fi, 1.7 * seed + 3.0));
        vec2 bv = texture(physTex, c).rg * )GLSL", kBodyVelocityGain, R"GLSL(;
        float spd = length(bv * vec2(aspect, 1.0));
        float edge = 1.0 - abs(texture(fieldTex, c).b - 0.5) * 2.0;
        float mot = useMotion > 0.5 ? texture(motionTex, c).r : 1.0;
        if (edge < 0.35 || mot < 0.3 || texture(fxTex, c).a < 0.6) continue;
        vec2 gn = blurGradient(c);
        vec2 nout = length(gn) > 1e-5 ? -gn / length(gn) : vec2(0.0);
        bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;  // a slow underside
        if (spd < 0.15 && !drip) continue;
        if (drip && h(fi + 3.0, 2.3 * seed) > 0.25) continue;

        vec4 hh = vec4(h(fi, seed + 7.0), h(fi + 9.0, seed), h(seed, 3.0 * fi), h(0.7 * seed, fi + 11.0));
        float strong = smoothstep(0.15, 1.2, spd);
        vec2 B = bv * mInherit * inertia;
        p.pos = c;
        p.vel = drip ? vec2(0.0, -0.05)
                     : B + nout * mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong) * invAspect * inertia
                           + (hh.xy - 0.5) * 0.14 * invAspect * (0.5 + strong);
        p.z = 0.0;
        p.vz = drip ? 0.0 : (hh.w - 0.5) * 2.0 * (1.8 * mPop + 0.15) * (0.4 + strong) * inertia;
        p.life = 1.0;
        p.grav = mG >= 0.0 && mG < 0.5 ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
        p.ang = 0.0;
        p.spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
        p.tilt = 0.0;
        p.tspd = (hh.z - 0.5) * 2.0 * (1.2 * mSpin + 0.4) * (0.4 + strong);
        float sMid = 0.5 * (mSizeMin + mSizeMax);
        float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
        float size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
        size *= exp((hh.w - 0.5) * 1.9);  // log-normal: tiny bits and a few big chunks
        p.size = clamp(size, 0.4 * mSizeMin, 2.0 * mSizeMax);
        float massK = clamp(p.size / max(sMid, 1e-4), 0.4, 2.5);
        if (!drip) p.vel = (p.vel - B) / sqrt(massK) + B * (0.7 + 0.6 * fract(5.3 * hh.y));
        p.lifeS = 0.6 + 0.8 * fract(7.31 * hh.x + hh.w);
        p.sd = 97.0 * hh.x;
        p.spawned = 1.0;
        return;
    }
}

// The piece into the four state targets. A step that left the finite range (hostile controls)
// drops the piece instead of keeping the value in the pool.
void writePiece(Piece p)
{
    vec4 o0 = vec4(p.pos, p.vel);
    vec4 o1 = vec4(max(p.life, 0.0), p.grav, p.ang, p.spin);
    vec4 o2 = vec4(p.size, p.sd, p.spawned, p.lifeS);
    vec4 o3 = vec4(p.z, p.vz, p.tilt, p.tspd);
    if (!saneState(o0, o1, o2, o3)) o0 = o1 = o2 = o3 = vec4(0.0);
    outS0 = o0;
    outS1 = o1;
    outS2 = o2;
    outS3 = o3;
}

void main()
{
    int i = int(gl_FragCoord.x);
    float fi = float(i);
    Piece p = readPiece(i);
    vec2 invAspect = vec2(1.0 / aspect, 1.0);
    if (p.life > 0.0) {
        float drag = integrate(p, fi, invAspect);
        collideWithBody(p);
        collideWithFloor(p);
        collideWithWalls(p);
        age(p, drag);
    } else if (h(fi, seed) < min(amount * 0.6 * mSpawn, 0.95)) {
        respawn(p, fi, invAspect);
    }
    writePiece(p);
}
)GLSL");
}  // namespace

// Example: counter 10000 gives 10000 mod 9973 = 27, and 27 x 0.61803 + 1 = 17.68681. For a
// non-negative counter the seed stays between 1 and about 6164 and repeats every 9973 frames; the
// shader feeds it through the hash with the piece index to pick spawn chances, points and random
// traits.
float DebrisSeed(long long frameCounter) { return float(frameCounter % 9973) * 0.61803f + 1.f; }

// Can be called repeatedly until it returns Ready; each call passes the budget on to the program's
// own Prepare.
ffglex::CompileState DebrisSimulationPass::Prepare(ffglex::PreparationBudget& budget) {
  // Once compiled, later calls cost nothing and leave the looked-up locations as they are.
  if (program_.IsReady()) return ffglex::CompileState::Ready;
  // The body only holds the piece logic; DebrisFragment prepends the version, the hash h/h21 that
  // respawn and turbulence use, and kFloorHeight, which the floor collision uses.
  // kBodyVelocityGain was spliced into the body text where it is defined.
  const std::string text = DebrisFragment(kSimulationBody.c_str());
  const ffglex::CompileState state =
      program_.Prepare(text.c_str(), {"fxTex", "s0Tex", "s1Tex", "s2Tex", "physTex", "fieldTex", "motionTex", "s3Tex"},
                       kPassVertexShader, budget);
  // While compiling is pending or has failed, the locations stay at -1 and the state goes back to
  // the caller unchanged.
  if (state != ffglex::CompileState::Ready) return state;
  // Only the names matter here: FindLocations reads values[i].name and ignores the values, so the
  // first material and default controls merely supply the list of names. The array has one
  // location per entry of SimulationValues, the same size Run's SetValues expects.
  values_ = FindLocations(program_, SimulationUniforms(kMaterials[0], {}));
  // Looked up only once the program is Ready, since a location exists only in a linked program.
  useMotion_ = program_.Uniform("useMotion");
  dt_ = program_.Uniform("dt");
  seed_ = program_.Uniform("seed");
  aspect_ = program_.Uniform("aspect");
  return state;
}

// One draw covers the whole write set; each fragment's gl_FragCoord.x is the piece index i, which
// readPiece uses to fetch texel (i, 0) from each read texture.
void DebrisSimulationPass::Run(const DebrisSimulationInputs& in, const DebrisStateFramebuffer& target,
                               const ffglex::FFGLScreenQuad& quad) const {
  // The viewport is the target's full size, 96 x 1 here, so every piece gets exactly one fragment.
  const GLint whole[4] = {0, 0, target.Width(), target.Height()};
  program_.DrawInto(
      target.GetGLID(), whole, quad,
      [&] {
        // Uploads the material and control values at the locations Prepare found for the same
        // names, before the draw.
        SetValues(values_, in.values);
        SetUniform(useMotion_, in.useMotion);
        SetUniform(dt_, in.dt);
        SetUniform(seed_, in.seed);
        SetUniform(aspect_, in.aspect);
      },
      SamplerInput{"fxTex", in.fx}, SamplerInput{"s0Tex", in.state.s[0]}, SamplerInput{"s1Tex", in.state.s[1]},
      SamplerInput{"s2Tex", in.state.s[2]}, SamplerInput{"physTex", in.physics}, SamplerInput{"fieldTex", in.mask},
      SamplerInput{"motionTex", in.motion}, SamplerInput{"s3Tex", in.state.s[3]});
}

}  // namespace kiv
