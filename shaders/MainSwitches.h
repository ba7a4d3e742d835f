#pragma once
// The main program's switches, each declared once here with what it needs. A switch compiles a
// piece of the main program in or out: switched-off code still costs (README: What llvmpipe charges for), so
// a frame runs the variant built without what it does not use.
//
// Every combination has a slot: 2^6 = 64 main programs are assembled in the constructor and
// compiled in the frames. Equal texts share one program: a switch whose needs are not met is
// held on (Settle), so the starburst compiles 33 distinct ones.
#include <cstddef>
#include <initializer_list>
#include <iterator>

#include "shaders/GlslText.h"

namespace kiv {

// In the order of their bits in a variant index.
enum class MainSwitch : unsigned {
  kRelief,         // the Studio 3D look; only an effect that has it
  kInertiaFilter,  // per-pixel inertia filter, off while the low-passed field is bound
  kVolume,         // the effect's Volume_3D lighting; only an effect that reads its define
  kInertia,        // the generic inertia displacement; only an effect that uses it
  kTube,           // the relief's rim tube; off for the main pass's tiles where it cannot show
  kSlopes,         // the field slopes and shadow reads; off for flat tiles
};

// A set of switches: which are on, or which a tile of the main pass does without.
class MainSwitches {
 public:
  constexpr MainSwitches() = default;
  constexpr MainSwitches(std::initializer_list<MainSwitch> switches) {
    for (MainSwitch s : switches) bits_ |= Bit(s);
  }
  static constexpr MainSwitches FromBits(unsigned bits) {
    MainSwitches set;
    set.bits_ = bits;
    return set;
  }
  constexpr unsigned Bits() const { return bits_; }
  constexpr bool Has(MainSwitch s) const { return (bits_ & Bit(s)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr MainSwitches With(MainSwitch s, bool on = true) const {
    return FromBits(on ? bits_ | Bit(s) : bits_ & ~Bit(s));
  }
  constexpr MainSwitches Without(MainSwitches other) const { return FromBits(bits_ & ~other.bits_); }
  constexpr MainSwitches operator&(MainSwitches other) const { return FromBits(bits_ & other.bits_); }
  constexpr MainSwitches operator|(MainSwitches other) const { return FromBits(bits_ | other.bits_); }
  constexpr bool operator==(MainSwitches other) const { return bits_ == other.bits_; }
  constexpr bool operator!=(MainSwitches other) const { return bits_ != other.bits_; }

 private:
  static constexpr unsigned Bit(MainSwitch s) { return 1u << unsigned(s); }
  unsigned bits_ = 0;
};

struct MainSwitchRow {
  MainSwitch id;
  const char* define;   // 0 or 1 in the program text, always read with #if
  const char* offName;  // how a variant with the switch off is named
  MainSwitches needs;   // one of these must be on for its code to run; none: no need
  // A look: the parameter whose amount turns it on in a frame (off without it), and the
  // amount's condition (kXRunsGlsl below is the program's). Null for the switches the frame's
  // passes decide.
  const char* parameter = nullptr;
  bool (*runs)(float amount) = nullptr;
};

// An effect opts into the volume switch by reading this define.
inline constexpr char kVolumeDefine[] = "FX_VOLUME_3D";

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

// Row i is switch i; bit i of a variant index is set while switch i is off, so index 0 is the
// complete program.
inline constexpr MainSwitchRow kMainSwitchTable[] = {
    {MainSwitch::kRelief, "FX_MAKE_3D", "no relief", {}, "Studio_3D", ReliefRuns},
    {MainSwitch::kInertiaFilter, "FX_INERTIA_FILTER", "field inertia only", {MainSwitch::kInertia}},
    {MainSwitch::kVolume, kVolumeDefine, "no volume", {}, "Volume_3D", VolumeRuns},
    {MainSwitch::kInertia, "FX_INERTIA", "no inertia", {}, "Inertia", InertiaRuns},
    {MainSwitch::kTube, "FX_RELIEF_TUBE", "no tube", {MainSwitch::kRelief}},
    {MainSwitch::kSlopes, "FX_FIELD_SLOPES", "flat field", {MainSwitch::kRelief, MainSwitch::kVolume}},
};
inline constexpr size_t kMainSwitchCount = std::size(kMainSwitchTable);
inline constexpr size_t kMainVariantCount = size_t(1) << kMainSwitchCount;
inline constexpr MainSwitches kAllMainSwitches = MainSwitches::FromBits(unsigned(kMainVariantCount - 1));

constexpr bool RowsInSwitchOrder() {
  for (size_t i = 0; i < kMainSwitchCount; ++i)
    if (size_t(kMainSwitchTable[i].id) != i) return false;
  return true;
}
static_assert(RowsInSwitchOrder(), "row i of the switch table is switch i");

// The switches of `on` whose code cannot run: a need none of whose switches runs. A switch that
// is off cannot meet a need, nor can one that is idle itself.
constexpr MainSwitches Idle(MainSwitches on) {
  MainSwitches live = on;
  for (size_t round = 0; round < kMainSwitchCount; ++round)
    for (const MainSwitchRow& row : kMainSwitchTable)
      if (!row.needs.Empty() && (live & row.needs).Empty()) live = live.With(row.id, false);
  MainSwitches idle;
  for (const MainSwitchRow& row : kMainSwitchTable)
    if (!row.needs.Empty() && (live & row.needs).Empty()) idle = idle.With(row.id);
  return idle;
}

// The switches a program is built with for `on`: every idle switch held on, so that programs
// which compile the same code have equal texts and share one program.
constexpr MainSwitches Settle(MainSwitches on) { return on | Idle(on); }

constexpr size_t MainVariantIndex(MainSwitches on) { return kAllMainSwitches.Without(on).Bits(); }
constexpr MainSwitches MainVariantSwitches(size_t index) {
  return kAllMainSwitches.Without(MainSwitches::FromBits(unsigned(index)));
}

}  // namespace kiv
