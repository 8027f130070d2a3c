// The modulation vocabulary every view shows (sources with codes, names, colours, polarity and
// palette groups; the target labels), the route snapshot the views decide on, and the small
// pure computations over it: routed target names, the range a target's routes sweep and the
// amount text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quillkit/src/params/matrix/matrix_slot_params.h"
#include "quillkit/src/presets/route_snapshot.h"
#include "toolkit/geometry.h"

namespace orvel::modulation {

using presets::RouteSnapshot;
inline constexpr uint8_t kSourceCount = 13;
inline constexpr uint8_t kTargetCount = 37;     // ids 1..37; 0 is no target
inline constexpr uint16_t kBipolarMask = 0x2AC; // L1, L2, KT, PB, RN

inline constexpr std::array<uint8_t, 5> kVoiceGroup{0, 1, 2, 3, 9};
inline constexpr std::array<uint8_t, 8> kPlayGroup{4, 5, 6, 7, 8, 10, 11, 12};

// Indices outside 0..12 read as Env 1 for colour, code and name.
tk::Color source_color(uint8_t source);
const char* source_code(uint8_t source);
const char* source_name(uint8_t source);
constexpr bool is_bipolar(uint8_t source) {
    return source < kSourceCount && ((kBipolarMask >> source) & 1u) != 0;
}
// "Off" for 0 and any id above 37.
const char* target_label(uint8_t target);

// The slots as the displays show them: the amount includes host modulation. The sound text
// writes the saved amount instead (the snapshot's own constructor).
RouteSnapshot route_snapshot(const std::array<MatrixSlotParams, presets::kRouteCount>& slots);
// Indices of the slots with a target, ascending.
std::vector<uint8_t> active_slots(const RouteSnapshot& snapshot);
size_t used_slots(const RouteSnapshot& snapshot);

// "→ Amp, Pitch": the distinct labels of the targets the source drives (live routes with a
// finite non-zero amount), in slot order; empty when none.
std::string join_names(const RouteSnapshot& snapshot, uint8_t source);

// Sum of the offset intervals of the routes to `target`, or none when no route reaches it.
std::optional<std::pair<float, float>> route_range(std::span<const RouteSlot> slots, uint8_t target);
// A modulation offset shown on a voice control's plain value, by mapping kind (the target id).
float apply_offset(uint8_t kind, float base, float offset);

// Pitch target: cents below a semitone ("+60 ct"), else semitones ("-3.0 st"); any other
// target: the amount with two decimals ("+0.50").
std::string format_amount(float amount, bool pitch_target);

} // namespace orvel::modulation
