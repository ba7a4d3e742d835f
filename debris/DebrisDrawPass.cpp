#include "debris/DebrisDrawPass.h"

namespace kiv {

namespace {
// Shapes: 0 flake, 1 shard, 2 leaf, 3 drop, 4 puff, 5 glow, 6 spark, 7 grain, anything else
// pixel.
const char* const kDrawBody = R"GLSL(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform sampler2D binTex;
uniform float useBins;  // 0: no bins, every piece is a candidate
uniform float ptime;
uniform float mLife, mTwinkle, mAdditive, mQuant, mFlutW;
uniform int mShape;

const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);
const vec3 VIEW = vec3(0.0, 0.0, 1.0);

vec3 unpm(vec4 c, vec3 d) { return c.a > 1e-3 ? c.rgb / c.a : d; }
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }
vec4 tileColour(vec2 tile, vec2 t) { return texture(atlasTex, (tile + t) / vec2(12.0, 8.0)); }

void main()
{
    vec4 f = texture(fxTex, uv);
    vec2 P = vec2(uv.x * aspect, uv.y);
    vec2 C = vec2(aspect * 0.5, 0.5);
    int shape = mShape >= 0 && mShape <= 7 ? mShape : 8;
    bool shiny = shape == 1 || shape == 3 || shape == 8;

    // Light from the effect around this pixel and from the floor below it: the same for every
    // piece, fetched when the first piece needs it, so a pixel without pieces reads only f.
    vec3 env = vec3(0.0), floorLight = vec3(0.0);
    bool lightRead = false;

    vec4 front = vec4(0.0), back = vec4(0.0);
    float floorShadow = 0.0;
    vec3 glowF = vec3(0.0), glowB = vec3(0.0);

    // Only the pieces of this pixel's bin: a distant piece costs nothing here. In index order.
    vec4 words = useBins > 0.5 ? texelFetch(binTex, ivec2(min(floor(uv * grid), grid - 1.0)), 0)
                               : vec4(16777215.0);
    for (int word = 0; word < 4; ++word)
    for (uint bits = uint(words[word]); bits != 0u;) {
        int i = 24 * word + findLSB(bits);
        bits &= bits - 1u;
        Projected pr = project(i, P, C);
        vec4 S0 = pr.S0, S2 = pr.S2, S3 = pr.S3;
        float persp = pr.persp, spd = pr.spd, sz0 = pr.sz0;
        vec2 cp = pr.cp, vP = pr.vP, dp0 = pr.dp0;
        float hgt = S0.g - 0.03;
        if (castsShadow(pr) && uv.y < kShadowBand) {
            float alive = step(0.001, texelFetch(s1Tex, ivec2(i, 0), 0).r);
            vec2 sp = vec2(P.x - cp.x, 5.0 * (P.y - 0.03));
            floorShadow = max(floorShadow, exp(-dot(sp, sp) / max(2.0 * sz0 * sz0, 1e-6))
                                               * exp(-12.0 * max(hgt, 0.0)) * alive * 0.5);
        }
        if (dot(dp0, dp0) > pr.ext * pr.ext) continue;
        vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
        if (S1.r <= 0.0) continue;

        if (!lightRead) {
            vec2 ex = vec2(0.05 / aspect, 0.0), ey = vec2(0.0, 0.05);
            vec4 envS = texture(fxTex, uv + ex) + texture(fxTex, uv - ex) + texture(fxTex, uv + ey)
                        + texture(fxTex, uv - ey);
            env = unpm(envS * 0.25, vec3(0.0)) * min(0.25 * envS.a + 0.15, 1.0);
            floorLight = unpm(texture(fxTex, vec2(uv.x, 0.04)), env);
            lightRead = true;
        }
        float age = (1.0 - S1.r) * mLife;
        float ph = S2.g;
        float endB = 1.0 - smoothstep(0.0, 0.5, S1.r);  // melts into a blur over its last half
        float sz = sz0 * (1.0 + mExpand * (1.0 - S1.r)) * (1.0 + 0.35 * endB);
        vec2 dp = dp0 - vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph) * persp, 0.0);
        float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
        if (shape != 3 && shape != 6 && spd > 1e-4) {
            vec2 e = vP / spd;
            dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
        }
        if (mQuant > 0.5) {
            float q = max(sz, 0.004);
            dp = P - (floor(cp / q) + 0.5) * q;
        }
        float ang = S1.b, tilt = S3.b;
        if (mFlutW > 0.0) {
            ang += 0.7 * sin(mFlutW * age + 1.3 * ph);
            tilt += 0.9 * sin(0.7 * mFlutW * age + ph);
        }
        float ct = cos(tilt);
        float fore = max(abs(ct), shape == 2 ? 0.38 : 0.2);  // leaves glide mostly face-on
        float ca = cos(ang), sa = sin(ang);
        vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
        vec2 lf = vec2(l.x / fore, l.y);
        vec3 n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
        float dif = abs(dot(n, Lk));
        float backside = ct < 0.0 ? 0.62 : 1.0;

        float m = 0.0, emissive = 0.0, thick = 0.0;
        vec2 tile = vec2(float(i % 12), float(i / 12));
        vec2 tuv = clamp(0.5 * lf + 0.5, 0.02, 0.98);
        vec4 c = vec4(0.0);
        if (shape == 0) {
            float th = satan(lf.y, lf.x);
            float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
            float r = length(lf);
            m = 1.0 - smoothstep(rr - 0.06, rr, r);
            thick = 0.35 * smoothstep(rr - 0.12 - 0.25 * (1.0 - fore), rr - 0.04, r);
            c = tileColour(tile, tuv);
        } else if (shape == 1) {
            float nn = 3.0 + floor(3.0 * fract(0.37 * ph));
            float th = satan(lf.y, lf.x) + ph;
            float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
            float r = length(lf);
            m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
            thick = smoothstep(0.82 * rp - 0.1 - 0.35 * (1.0 - fore), 0.82 * rp - 0.02, r);
            c = tileColour(tile, tuv);
            c.rgb += 0.3 * thick * c.a;  // the cut edge catches light
        } else if (shape == 2) {
            float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
            m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * step(abs(lf.y), 1.0);
            thick = 0.25 * smoothstep(w - 0.1, w - 0.02, abs(lf.x));
            c = tileColour(tile, tuv);
            c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
            c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * c.a;  // midrib
        } else if (shape == 3) {
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            q.x /= 1.0 + 8.0 * mStretch * spd + blurLen;
            m = 1.0 - smoothstep(0.85, 1.0, length(q));
            vec3 body = unpm(tileColour(tile, vec2(0.5)), vec3(0.6));
            vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
            float fr = pow(1.0 - nd.z, 3.0);
            vec3 col = mix(1.05 * body + 0.08, env + 0.6 * body + 0.25, fr)
                       + 1.6 * pow(max(dot(reflect(-Lk, nd), VIEW), 0.0), 50.0);
            c = vec4(col, 0.85 + 0.15 * fr);
            n = nd;
            dif = 1.0;
            backside = 1.0;
        } else if (shape == 4) {
            float rot = age * (0.6 + 0.4 * fract(ph));
            vec2 o1 = 0.45 * vec2(cos(ph + rot), sin(ph + rot));
            vec2 o2 = 0.4 * vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot));
            float r = length(l);
            m = 0.32 * (exp(-2.2 * r * r) + 0.7 * exp(-3.0 * dot(l - o1, l - o1)) + 0.6 * exp(-3.5 * dot(l - o2, l - o2)));
            c = vec4(unpm(tileColour(tile, clamp(0.15 * l + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
            emissive = mAdditive;
        } else if (shape == 5) {
            float r = length(l);
            float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
            m = (exp(-14.0 * r * r) + 0.5 * (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y)
                                             + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x)))
                * mix(1.0, tw, mTwinkle);
            c = vec4(1.6 * mix(unpm(tileColour(tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35), 1.0);
            emissive = 1.0;
        } else if (shape == 6) {
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            float len = 1.0 + 14.0 * mStretch * spd + blurLen;
            float along = clamp(q.x / len, -1.0, 0.3);
            m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len))
                * mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
            float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));  // white, orange, red
            vec3 hot = 1.8 * mix(unpm(tileColour(tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4);
            c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
            emissive = 1.0;
        } else if (shape == 7) {
            m = 1.0 - smoothstep(0.7, 1.0, length(l));
            c = vec4(unpm(tileColour(tile, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h(float(i), 3.0)), 1.0);
        } else {
            if (h(float(i), floor(15.0 * ptime)) < 0.18) continue;  // the whole piece blinks off
            vec2 lq = dp / sz;
            float edge = max(abs(lq.x), abs(lq.y));
            m = step(edge, 0.7);
            thick = 0.4 * step(0.55, edge);
            c = tileColour(tile, clamp(0.5 * lq + 0.5, 0.02, 0.98));
        }

        if (emissive < 0.5 && shape != 3) {
            vec3 alb = unpm(c, vec3(0.5));
            float nearFloor = exp(-10.0 * max(S0.g - 0.03, 0.0));
            vec3 floorBounce = floorLight * 0.25 * nearFloor;
            vec3 col = alb * (0.34 + 0.8 * dif) * backside + 0.45 * env * alb + floorBounce * alb;
            col = mix(col, 0.55 * col, thick);  // the side is in shade
            if (shiny) col += 0.8 * pow(max(dot(reflect(-Lk, n), VIEW), 0.0), 40.0);
            c = vec4(min(col, 1.0) * c.a, c.a);
        }
        c.rgb *= 0.72 + 0.56 * fract(3.17 * ph);
        if (shape == 4) {
            float grow = 1.0 + mExpand * (1.0 - S1.r);
            m /= grow * grow;  // the same mass over a bigger area
        }
        if (shape == 5) m += 0.18 / (1.0 + 10.0 * dot(l, l));
        float rb = length(lf);
        float blob = 0.85 * exp(-1.6 * rb * rb);
        m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);
        float dz = S3.r;
        float dof = clamp(0.35 * abs(dz), 0.0, 0.6);
        m *= 1.0 - 0.35 * dof;
        if (dz > 0.0) c.rgb *= 1.0 - clamp(0.18 * dz, 0.0, 0.45);  // far pieces are hazier
        m *= smoothstep(0.0, 0.3, S1.r) / (1.0 + 0.3 * blurLen);
        if (m <= 0.001) continue;

        bool inFront = dz < -0.05;  // flying at the camera, it passes in front of the body
        if (emissive > 0.0) {
            if (inFront) glowF += c.rgb * m * emissive; else glowB += c.rgb * m * emissive;
            c *= 1.0 - emissive;
        }
        c *= m;
        if (inFront) front = c + front * (1.0 - c.a); else back = c + back * (1.0 - c.a);
    }

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind += vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    vec4 res = f + behind * (1.0 - f.a);  // the effect output lies over what is behind the body
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    float a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(a)), a);
}
)GLSL";
}  // namespace

bool DebrisDrawPass::Compile() {
  if (!bins_.Compile()) return false;
  const std::string draw = DebrisFragment(DebrisProjectionText()) + kDrawBody;
  if (!program_.Compile(draw.c_str(), {"fxTex", "atlasTex", "s0Tex", "s1Tex", "s2Tex", "s3Tex", "binTex"})) {
    bins_.Release();
    return false;
  }
  values_ = FindLocations(program_, DrawingUniforms(kMaterials[0]).floats);
  shape_ = program_.Uniform("mShape");
  lastDt_ = program_.Uniform("lastDt");
  aspect_ = program_.Uniform("aspect");
  ptime_ = program_.Uniform("ptime");
  grid_ = program_.Uniform("grid");
  useBins_ = program_.Uniform("useBins");
  return true;
}

void DebrisDrawPass::Release() {
  program_.Release();
  bins_.Release();
}

void DebrisDrawPass::Run(const DebrisDrawInputs& in, GLuint framebuffer, const GLint viewport[4],
                         const ffglex::FFGLScreenQuad& quad) {
  const GLuint bins = bins_.Run(in.state, in.values, in.lastDt, in.aspect, viewport[2], viewport[3], quad);
  const ffglex::ScopedScissorTest hostScissor(ffglex::HostScissorTest());  // the final picture, drawn with the host's state
  program_.DrawInto(
      framebuffer, viewport, quad,
      [&] {
        SetValues(values_, in.values.floats);
        glUniform1i(shape_, in.values.mShape);
        SetUniform(lastDt_, in.lastDt);
        SetUniform(aspect_, in.aspect);
        SetUniform(ptime_, in.ptime);
        SetUniform(grid_, DebrisBinPass::Grid(viewport[2], viewport[3]));
        SetUniform(useBins_, bins ? 1.f : 0.f);
      },
      in.fx, in.atlas, in.state.s[0], in.state.s[1], in.state.s[2], in.state.s[3], bins);
}

}  // namespace kiv
