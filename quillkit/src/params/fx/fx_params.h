// The effect section of the parameter tree: eight effect groups, eight chain-order
// slots, eight XY-pad assignments and the rotary speaker's published rotor phases;
// with the services the engine, the editor and the preset code call on it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/params.h"
#include "quillkit/src/osc_buffer/published_values.h"
#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/fx/effect_kind.h"
#include "quillkit/src/params/fx/fx_defaults.h"
#include "quillkit/src/params/param_groups.h"

namespace orvel {

using FloatParamPtr = std::unique_ptr<fw::FloatParam>;
using IntParamPtr = std::unique_ptr<fw::IntParam>;
using BoolParamPtr = std::unique_ptr<fw::BoolParam>;
using EnumParamPtr = std::unique_ptr<fw::EnumParam>;

// ---- the three row constructors of the effect tables

// Float, linear -18..18, Linear 20 ms, " dB", decimal_text 2.
// The EQ band gains' range: -kEqGainRangeDb .. +kEqGainRangeDb dB.
inline constexpr float kEqGainRangeDb = 18.0f;
FloatParamPtr gain_db_param(std::string name, float default_value);
// Float, skewed bottom..top 0.25, Linear 20 ms, hz_khz_text 0 + hz_khz_parser.
FloatParamPtr frequency_param(std::string name, float default_value, float bottom, float top);
// frequency_param with its texts wrapped in the "Off" pair for `off_value` (the range
// bottom is the opposite end).
FloatParamPtr cut_frequency_param(std::string name, float default_value, float bottom, float top,
                                  float off_value);

/// "Filter": on, mode (FilterMode), cutoff Hz, resonance, mix.
struct FxFilterParams {
    BoolParamPtr on;
    EnumParamPtr mode;
    FloatParamPtr cutoff, res, mix;
    explicit FxFilterParams(const FxDefaults& d);
    ParamMap param_map() const;
};

/// "Distortion".
struct FxDistParams {
    BoolParamPtr on;
    FloatParamPtr drive, tone, mix;
    EnumParamPtr shape; // DistShape
    FloatParamPtr bias, lcut, pres, xover, keep;
    explicit FxDistParams(const FxDefaults& d);
    ParamMap param_map() const;
};

/// "Chorus": rate Hz (or synced), depth and delay in ms, 1..4 voices.
struct FxChorusParams {
    BoolParamPtr on;
    FloatParamPtr rate;
    EnumParamPtr sync; // SyncDivision, 0 free-running
    FloatParamPtr depth, delay, mix;
    IntParamPtr voices;
    FloatParamPtr spread;
    EnumParamPtr shape; // ChorusShape
    FloatParamPtr phase, tone, drift;
    explicit FxChorusParams(const FxDefaults& d);
    ParamMap param_map() const;
};

/// "Flanger".
struct FxFlangerParams {
    BoolParamPtr on;
    FloatParamPtr rate;
    EnumParamPtr sync;
    FloatParamPtr depth, delay, fb, mix;
    EnumParamPtr shape; // ChorusShape
    FloatParamPtr phase, damp;
    explicit FxFlangerParams(const FxDefaults& d);
    ParamMap param_map() const;
};

/// "Delay": time in seconds (unsmoothed), optionally tempo-synced.
struct FxDelayParams {
    BoolParamPtr on;
    EnumParamPtr type; // DelayType
    EnumParamPtr sync;
    FloatParamPtr time, fb, lcut, hcut, mix;
    explicit FxDelayParams(const FxDefaults& d);
    ParamMap param_map() const;
};

/// "Reverb": pre-delay in seconds (shown in ms, unsmoothed).
struct FxReverbParams {
    BoolParamPtr on;
    EnumParamPtr type; // ReverbType
    FloatParamPtr size, damp, width, mix, pre;
    explicit FxReverbParams(const FxDefaults& d);
    ParamMap param_map() const;
};

/// "EQ": low cut, low shelf, mid peak, high shelf, high cut.
struct FxEqParams {
    BoolParamPtr on;
    FloatParamPtr lcut, lfreq, lgain, mfreq, mgain, mq, hfreq, hgain, hcut, mix;
    explicit FxEqParams(const FxDefaults& d);
    ParamMap param_map() const;
};

/// "Rotary".
struct FxRotaryParams {
    BoolParamPtr on;
    EnumParamPtr speed; // RotarySpeed
    BoolParamPtr brake;
    FloatParamPtr dist, spread, bal, mix;
    explicit FxRotaryParams(const FxDefaults& d);
    ParamMap param_map() const;
};

/// Chain-order slot n ("FX Slot {n}"): 0..15, kind + 1 places that effect, hidden.
struct FxSlotParams {
    IntParamPtr kind;
    FxSlotParams(int n, EffectKind default_kind);
    ParamMap param_map() const;
};

/// XY-pad assignment of effect n - 1: indices into its knob list, hidden.
struct FxPadParams {
    IntParamPtr x, y;
    FxPadParams();
    ParamMap param_map() const;
};

inline constexpr uint8_t kNoFxTarget = 255;

/// One knob of an effect panel: label, float parameter and effect target (kNoFxTarget:
/// none).
struct FxKnob {
    const char* label;
    fw::FloatParam* param;
    uint8_t target = kNoFxTarget;
};

/// The effect section of the tree.
struct FxParams {
    FxFilterParams filter;
    FxDistParams dist;
    FxChorusParams chorus;
    FxFlangerParams flanger;
    FxDelayParams delay;
    FxReverbParams reverb;
    FxEqParams eq;
    FxRotaryParams rotary;
    std::array<FxSlotParams, kEffectCount> slots;
    std::array<FxPadParams, kEffectCount> pads;
    // The rotary speaker's two rotor phases: written by the audio thread once per block,
    // read by the effects rack. Not a parameter, not saved.
    std::shared_ptr<PublishedValues> rotary_phases;

    explicit FxParams(const FxDefaults& defaults, const EffectOrder& order = kDefaultEffectOrder);

    // 94 entries: the eight groups ("filter_on" in "Filter" ...), the slots ("kind_1" in
    // "FX order 1" ...), the pads ("x_1", "y_1" in "FX pad 1" ...).
    ParamMap param_map() const;
    fw::FieldMap serialize_fields() const { return {}; }
    // Reports every key (top level, then per group prefix, slot and pad suffix).

    // ---- services: read current plain values, change nothing

    // The synced delay time in seconds (clamped to the time range), none when not synced.
    // Allocation-free (audio thread).
    static std::optional<float> synced_delay_time(const FxDelayParams& delay, float tempo_bpm);
    // The float parameter of effect target `target` (fx_target of its ModDest); null
    // past the last target. Allocation-free (audio thread).
    fw::FloatParam* target_param(uint8_t target) const {
        return target < kFxTargetCount ? targets_[target] : nullptr;
    }
    // The plain value moved by `offset` normalised units through the target's range.
    // An index past the last target returns `plain` unchanged. Allocation-free (audio
    // thread).
    float modulated_value(uint8_t target, float plain, float offset) const;
    // The knob list of an effect (an empty list for a kind outside 0..7).
    std::vector<FxKnob> knobs(EffectKind kind) const;
    // Knob indices (horizontal, vertical) of the effect's XY pad, always different.
    std::pair<size_t, size_t> pad_knob_pair(EffectKind kind) const;
    // Eight slot changes for a new order (entries past the eighth ignored, missing
    // places set to 0).
    std::vector<fw::ParamChange> order_changes(std::span<const EffectKind> order) const;
    // Twelve changes setting what a sound does not carry back to default: the slots, the
    // three syncs and the reverb pre-delay.
    std::vector<fw::ParamChange> preset_changes() const;
    // The order in which the chain processes the effects (order_from_slots of the slots).
    EffectOrder chain_order() const;
    // The current effect settings as a sound's effect block.
    FxDefaults snapshot() const;

  private:
    // The parameter of each effect target, from the destinations of the effect table.
    std::array<fw::FloatParam*, kFxTargetCount> targets_{};
    // The effect target a parameter is moved by, kNoFxTarget for none.
    uint8_t target_of(const fw::FloatParam* param) const;
};

// A parameter's value as an effect code: an enumeration index (an index out of range
// reads as the first variant), an integer kept to its range, a switch as 1 or 0.
// Allocation-free (audio thread).
inline uint8_t fx_code(const fw::EnumParam& p) {
    const int32_t i = p.value();
    return static_cast<uint8_t>(i >= 0 && i < p.count() ? i : 0);
}
inline uint8_t fx_code(const fw::IntParam& p) {
    return static_cast<uint8_t>(std::min(std::max(p.value(), p.range().min), p.range().max));
}
inline uint8_t fx_code(const fw::BoolParam& p) {
    return p.value() ? 1 : 0;
}

// Knob list lengths per EffectKind.
inline constexpr size_t kFxKnobCounts[kEffectCount] = {3, 8, 8, 7, 5, 5, 10, 4};

// The change of a float parameter to a plain value (normalised through its range).
fw::ParamChange float_param_change(fw::FloatParam& param, float plain);
// One change per (slot, value) pair, as many as the shorter list: value / 15 clamped.
std::vector<fw::ParamChange> slot_order_changes(std::span<fw::IntParam* const> slots,
                                                std::span<const int32_t> values);

} // namespace orvel
