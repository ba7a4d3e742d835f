#pragma once
// The main program's switches, each declared once here. A switch compiles a piece of the main
// program in or out: a rasteriser pays for switched-off code it still contains, so a frame runs
// the variant built without what it does not use.
//
// Every combination has a slot: 2^6 = 64 main programs are assembled in the constructor and all
// compiled at GL initialisation, so a frame that flips a switch never waits for a compile.
// Equal texts share one program (a switch the effect does not read is held on, see
// FXBase::setup): the starburst compiles 33 distinct ones, because while the generic inertia is
// compiled out its filter switch changes nothing, without the relief neither does the tube, and
// without both the relief and the volume lighting neither do the slopes.
#include <cstddef>
#include <iterator>

#include "shaders/GlslText.h"

namespace kiv {

// One flag per switch, true while its code is compiled in.
struct MainSwitches {
  bool relief;         // the Studio 3D look; only an effect that has it
  bool inertiaFilter;  // per-pixel inertia filter, off while the low-passed field is bound
  bool volume;         // the effect's Volume_3D lighting; only an effect that reads its define
  bool inertia;        // the generic inertia displacement
  bool tube;           // the relief's rim tube; off for the main pass's tiles where it cannot show
  bool slopes;         // the relief's field slopes and shadow reads; off for flat tiles
};

struct MainSwitch {
  bool MainSwitches::*flag;
  const char* define;   // 0 or 1 in the program text, always read with #if
  const char* offName;  // how a variant with the switch off is named
};

// An effect opts into the volume switch by reading this define.
inline constexpr char kVolumeDefine[] = "FX_VOLUME_3D";

// Bit i of a variant index is set while switch i is off; index 0 is the complete program.
inline constexpr MainSwitch kMainSwitchTable[] = {
    {&MainSwitches::relief, "FX_MAKE_3D", "no relief"},
    {&MainSwitches::inertiaFilter, "FX_INERTIA_FILTER", "field inertia only"},
    {&MainSwitches::volume, kVolumeDefine, "no volume"},
    {&MainSwitches::inertia, "FX_INERTIA", "no inertia"},
    {&MainSwitches::tube, "FX_RELIEF_TUBE", "no tube"},
    {&MainSwitches::slopes, "FX_FIELD_SLOPES", "flat field"},
};
inline constexpr size_t kMainVariantCount = size_t(1) << std::size(kMainSwitchTable);

constexpr size_t MainVariantIndex(MainSwitches on) {
  size_t index = 0;
  for (size_t i = 0; i < std::size(kMainSwitchTable); ++i)
    if (!(on.*kMainSwitchTable[i].flag)) index |= size_t(1) << i;
  return index;
}
constexpr MainSwitches MainVariantSwitches(size_t index) {
  MainSwitches on{};
  for (size_t i = 0; i < std::size(kMainSwitchTable); ++i) on.*kMainSwitchTable[i].flag = ((index >> i) & 1) == 0;
  return on;
}

// The per-frame conditions, as the program tests them and as the frame picks its variant: each
// GLSL text is joined from the same literal as its C++ float, and keeps the GLSL's NaN rule.
KIV_SHARED_FLOAT(kReliefAbove, 0.001);
KIV_SHARED_FLOAT(kVolumeAbove, 0.001);
KIV_SHARED_FLOAT(kInertiaAbove, 0.0);
inline constexpr auto kReliefRunsGlsl = JoinGlsl("Studio_3D > ", kReliefAboveGlsl);
inline constexpr auto kVolumeRunsGlsl = JoinGlsl("!(Volume_3D <= ", kVolumeAboveGlsl, ")");
inline constexpr auto kInertiaRunsGlsl = JoinGlsl("Inertia > ", kInertiaAboveGlsl);
// A NaN amount keeps the relief off.
constexpr bool ReliefRuns(float studio3D) { return studio3D > kReliefAbove; }
// A NaN amount keeps the lighting on.
constexpr bool VolumeRuns(float volume3D) { return !(volume3D <= kVolumeAbove); }
// A NaN amount keeps the displacement off.
constexpr bool InertiaRuns(float inertia) { return inertia > kInertiaAbove; }

}  // namespace kiv
