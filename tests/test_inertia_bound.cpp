// The inertia bound lets the main program skip its per-pixel taps where the body rests. It must
// never be below the filtered displacement any pixel of its block computes, and the picture
// must be the one drawn with the taps everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/ScopedBindings.h"
#include "pipeline/InertiaBoundPass.h"
#include "shaders/GlslSnippets.h"
#include "tests/support/EffectInstance.h"
#include "tests/support/FieldTestSupport.h"
#include "tests/support/LiveEffectTest.h"
#include "tests/support/RefusedTargetSize.h"
#include "tests/support/SpotScene.h"

namespace {

struct BodyField {
  int width, height;
  std::vector<float> rgba;  // ba = displacement
  void Set(int x, int y, float dx, float dy) {
    rgba[(size_t(y) * width + x) * 4 + 2] = dx;
    rgba[(size_t(y) * width + x) * 4 + 3] = dy;
  }
};

// |filtered displacement| of the main program's golden-angle taps at a pixel centre, in double.
double FilteredLength(const BodyField& f, double u, double v, double aspectYX) {
  double sx = 0.0, sy = 0.0, weights = 0.0;
  for (int k = 0; k < 9; ++k) {
    const double a = 2.39996 * k, r = k == 0 ? 0.0 : 0.04 * std::sqrt(k / 8.0), w = k == 0 ? 2.0 : 1.0;
    const float qu = float(std::clamp(u + std::cos(a) * r * aspectYX, 0.0, 1.0));
    const float qv = float(std::clamp(v + std::sin(a) * r, 0.0, 1.0));
    sx += w * kivtest::Bilinear(f.rgba, f.width, f.height, 2, qu, qv);
    sy += w * kivtest::Bilinear(f.rgba, f.width, f.height, 3, qu, qv);
    weights += w;
  }
  return std::hypot(sx / weights, sy / weights);
}

struct Case {
  const char* name;
  int fieldW, fieldH, renderW, renderH;
};

class InertiaBoundTest : public kivtest::LiveEffectTest {};

// Watches the inertia bound step of an instance: keeps what it wrote, and for a tapping
// instance raises every block's bound above any threshold, so that no block is quiet and every
// pixel runs the per-pixel taps.
class BoundWatch : public kiv::StepObserver {
 public:
  explicit BoundWatch(bool tapEverywhere) : tapEverywhere_(tapEverywhere) {}
  void StepBegins(const char*) override {}
  void StepEnded(const char* step, const kiv::StepTargets& targets) override {
    if (std::string(step) != "inertia bound") return;
    ASSERT_EQ(targets.count, 1);
    const ffglex::FFGLFBO& bound = *targets.written[0];
    if (tapEverywhere_) {
      const ffglex::ScopedFBOBinding bind(bound.GetGLID());
      const float never[4] = {1e30f, 0.f, 0.f, 0.f};
      glClearBufferfv(GL_COLOR, 0, never);
    }
    bounds = kivtest::ReadPixels(bound);
    ++steps;
  }
  std::vector<float> bounds;
  int steps = 0;

 private:
  bool tapEverywhere_;
};

// Every output pixel's filtered displacement against its block's bound, and no block called
// quiet where a pixel's displacement survives the fade-out: single texels (a corner, edges,
// each position in a block) on a resting field, a lattice of lone texels, a field noisy
// everywhere, and one creeping just above the fade-out.
TEST_F(InertiaBoundTest, BoundCoversEveryPixelsFilteredDisplacement) {
  std::vector<Case> cases = {
      {"several blocks of reach", 240, 135, 320, 180},
      {"odd sizes", 74, 45, 97, 61},
      {"portrait", 480, 853, 90, 160},
      // The field follows the host's viewport, the taps the main program's aspect.
      {"taps wider than the field's aspect", 480, 270, 90, 160},
      {"taps narrower than the field's aspect", 480, 853, 160, 90},
  };
  // At 2.4:1 both reaches are 8 texels, two blocks exactly: field heights and output widths
  // on both sides of it.
  for (int h = 197; h <= 203; ++h)
    cases.push_back({"2.4:1, field height across a block edge", 480, h, 240, 100});
  for (int w : {238, 239, 241, 242})
    cases.push_back({"2.4:1, output width across a block edge", 480, 200, w, 100});
  // Eight pixels to a texel, as on outputs far wider than the field: pixels sample every part
  // of a texel, so the taps reach their farthest texels, about four (a block) away.
  for (int h : {92, 100, 108}) cases.push_back({"eight pixels per texel", 100, h, 800, 8 * h});
  ffglex::FFGLScreenQuad quad;
  ASSERT_TRUE(quad.Initialise());
  kiv::InertiaBoundPass pass;
  ASSERT_TRUE(pass.Compile());
  std::mt19937 random(7);
  for (const Case& c : cases) {
    const int w = c.fieldW, h = c.fieldH;
    BodyField spots{w, h, std::vector<float>(size_t(w) * h * 4, 0.f)};
    const int at[][2] = {{0, 0}, {w - 1, 7}, {13, h - 1}, {w - 1, h - 1}};
    for (const auto& p : at) spots.Set(p[0], p[1], 0.01f, -0.006f);
    // Inside: one texel at each place in its block, as the reach is tightest from a block's edge.
    for (int r = 0; r < kiv::kBoundBlockSide; ++r) {
      const auto place = [r](int n) {
        return n * (r + 1) / 5 / kiv::kBoundBlockSide * kiv::kBoundBlockSide + r;
      };
      spots.Set(place(w), place(h), -0.004f, 0.009f);
    }
    // Lone texels on a lattice too wide for a pixel's taps or a block's reach to see two of
    // them: a pixel whose taps meet one needs that very block in its bound. The lattice steps
    // are 1 mod 4, so its texels fall at every place in their blocks.
    const double aspect = double(c.renderH) / c.renderW;
    const auto lattice = [](double reach) { return (int(2.0 * reach) + 24) / 4 * 4 + 1; };
    const int stepX = lattice(0.04 * aspect * w), stepY = lattice(0.04 * h);
    BodyField lone{w, h, std::vector<float>(size_t(w) * h * 4, 0.f)};
    for (int y = 1; y < h; y += stepY)
      for (int x = 2; x < w; x += stepX) lone.Set(x, y, 0.007f, 0.005f);
    BodyField noise{w, h, std::vector<float>(size_t(w) * h * 4, 0.f)};
    std::uniform_real_distribution<float> d(-0.003f, 0.003f);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) noise.Set(x, y, d(random), d(random));
    // A body creeping at about the fade-out, faster to the right: its blocks' bounds climb
    // through the gap between the quiet threshold and a few times it.
    BodyField creeping{w, h, std::vector<float>(size_t(w) * h * 4, 0.f)};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float length = kiv::kFadeOutBelow * (0.9f + 0.7f * x / (w - 1));
        creeping.Set(x, y, 0.6f * length, -0.8f * length);
      }

    const kiv::Size bs = kiv::BoundSize({w, h});
    ffglex::FFGLFBO bound;
    ASSERT_TRUE(bound.Create(bs.width, bs.height, GL_R32F));
    for (const BodyField* field : {&spots, &lone, &noise, &creeping}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h) + " for " +
                   std::to_string(c.renderW) + "x" + std::to_string(c.renderH) +
                   (field == &spots   ? ", spots"
                    : field == &lone  ? ", lone texels"
                    : field == &noise ? ", noise"
                                      : ", creeping"));
      kivtest::Texture body(w, h, field->rgba);
      pass.Run({body.id, kiv::TapBlockReach({w, h}, float(aspect))}, bound, quad);
      const std::vector<float> bounds = kivtest::ReadPixels(bound);
      int failures = 0, reached = 0, barelyMoving = 0;
      for (int py = 0; py < c.renderH; ++py)
        for (int px = 0; px < c.renderW; ++px) {
          const float u = (px + 0.5f) / c.renderW, v = (py + 0.5f) / c.renderH;
          const int bx = std::min(int(u * w), w - 1) / kiv::kBoundBlockSide;
          const int by = std::min(int(v * h), h - 1) / kiv::kBoundBlockSide;
          const double b = bounds[(size_t(by) * bs.width + bx) * 4];
          const double exact = FilteredLength(*field, u, v, aspect);
          reached += exact > 0.0;
          barelyMoving += exact > kiv::kFadeOutBelow && exact < 1.5 * kiv::kFadeOutBelow;
          if (b * (1.0 + 1e-5) < exact && ++failures <= 3)
            ADD_FAILURE() << "pixel (" << px << ", " << py << "): bound " << b << " below " << exact;
          // The main skips the taps in a quiet block: only right where it fades them to zero.
          if (b < kiv::kQuietBelow && exact > kiv::kFadeOutBelow && ++failures <= 3)
            ADD_FAILURE() << "pixel (" << px << ", " << py << "): block quiet (bound " << b
                          << ") yet the main draws its filtered displacement " << exact;
        }
      EXPECT_EQ(failures, 0);
      EXPECT_GT(reached, 0);
      if (field == &creeping) {
        EXPECT_GT(barelyMoving, c.renderW * c.renderH / 4);
      }
    }
    bound.Release();
  }
  pass.Release();
  quad.Release();
}

// With a body at rest in part of the frame and moving in another, the frame is the same with
// the skip as with the taps run at every pixel, for host viewports (which size the fields) of
// the instance's own aspect and of another.
TEST_F(InertiaBoundTest, SkippingQuietBlocksLeavesThePictureBitIdentical) {
  constexpr int kW = 96, kH = 54;  // the input picture, stretched over any output
  kivtest::SpotScene scene{kW, kH, {{6, 8, 14, 16, 3, 40}, {60, 30, 12, 12}}};
  struct Viewports {
    const char* name;
    int sdkW, sdkH, hostW, hostH;
  } cases[] = {
      {"landscape", 96, 54, 96, 54},
      {"portrait", 54, 96, 54, 96},
      {"2.4:1", 120, 50, 120, 50},
      {"instance portrait, host landscape", 54, 96, 96, 54},
      {"instance landscape, host portrait", 96, 54, 54, 96},
  };
  for (const Viewports& c : cases) {
    SCOPED_TRACE(c.name);
    kivtest::EffectInstance skipping(c.sdkW, c.sdkH), tapping(c.sdkW, c.sdkH);
    ASSERT_TRUE(skipping.ok && tapping.ok);
    BoundWatch skippingBound(false), tappingBound(true);
    skipping.fx.ObserveSteps(&skippingBound);
    tapping.fx.ObserveSteps(&tappingBound);
    for (kivtest::EffectInstance* e : {&skipping, &tapping}) e->Set("Inertia", 2.f);
    kivtest::HostFrame host(kW, kH, scene.Frame(0), c.hostW, c.hostH);
    double time = 1.0;
    int quietBlocks = 0, busyBlocks = 0;
    for (int frame = 0; frame < 8; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      host.SetInput(scene.Frame(frame));
      time += 1.0 / 30.0;
      std::vector<float> outputs[2];
      kivtest::EffectInstance* order[] = {&skipping, &tapping};
      for (int i = 0; i < 2; ++i) {
        order[i]->fx.SetTime(time);
        ASSERT_EQ(order[i]->Frame(host), FF_SUCCESS);
        outputs[i] = host.Output();
      }
      ASSERT_EQ(outputs[0].size(), outputs[1].size());
      for (size_t i = 0; i < outputs[0].size(); ++i) ASSERT_EQ(outputs[0][i], outputs[1][i]) << "value " << i;
      ASSERT_EQ(skippingBound.steps, frame + 1);
      ASSERT_EQ(tappingBound.steps, frame + 1);
      const std::vector<float>& bounds = skippingBound.bounds;
      for (size_t i = 0; i < bounds.size(); i += 4)
        (bounds[i] < kiv::kQuietBelow ? quietBlocks : busyBlocks)++;
    }
    skipping.fx.ObserveSteps(nullptr);
    tapping.fx.ObserveSteps(nullptr);
    // Both paths of the main ran: blocks skipped and blocks filtered.
    EXPECT_GT(quietBlocks, 0);
    EXPECT_GT(busyBlocks, 0);
  }
}

// The pass's scratch target: one the driver refuses fails the run, and is not tried again until
// the bound's size changes.
TEST_F(InertiaBoundTest, AScratchTargetThatCannotBeMadeIsTriedOnceUntilTheSizeChanges) {
  ffglex::FFGLScreenQuad quad;
  ASSERT_TRUE(quad.Initialise());
  kiv::InertiaBoundPass pass;
  ASSERT_TRUE(pass.Compile());
  const kivtest::Texture body(80, 48, std::vector<float>(80 * 48 * 4, 0.f));
  const kiv::InertiaBoundInputs in{body.id, kiv::TapBlockReach({80, 48}, 1.f)};
  ffglex::FFGLFBO bound, wider;
  ASSERT_TRUE(bound.Create(20, 12, GL_R32F) && wider.Create(21, 12, GL_R32F));
  {
    kivtest::RefusedTargetSize refused({20, 12});
    for (int run = 0; run < 3; ++run) EXPECT_FALSE(pass.Run(in, bound, quad)) << "run " << run;
    EXPECT_EQ(refused.Attempts(), 1);
  }
  EXPECT_FALSE(pass.Run(in, bound, quad)) << "tried again at the failed size";
  EXPECT_TRUE(pass.Run(in, wider, quad));
  bound.Release();
  wider.Release();
  pass.Release();
  quad.Release();
}

}  // namespace
