// An LFO's parameters ("LFO 1", "LFO 2") and the tempo-synced rate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/params.h"
#include "quillkit/src/params/param_groups.h"

namespace orvel {

// "{name} Delay": float, skewed 0..5 s with factor 2^-1.5, default 0, no smoothing,
// " s", 2 decimals.
std::unique_ptr<fw::FloatParam> lfo_delay_param(std::string_view name);

/// One LFO: rate in Hz, shape (LfoShape), tempo sync (SyncDivision) and start delay.
struct LfoParams {
    std::unique_ptr<fw::FloatParam> rate;
    std::unique_ptr<fw::EnumParam> shape;
    std::unique_ptr<fw::EnumParam> sync;   // hidden until with_sync
    std::unique_ptr<fw::FloatParam> delay; // hidden until with_delay
    // Whether the editor offers the sync and delay controls (the audio path ignores them).
    bool sync_enabled = false;
    bool delay_enabled = false;

    LfoParams(std::string_view name, uint8_t shape_index, float rate_hz);

    // Replace the sync / delay parameter with a visible one named after the rate's base
    // name (the rate's display name without its trailing " Rate"s). Build time only.
    LfoParams& with_sync() &;
    LfoParams with_sync() && { return std::move(with_sync()); }
    LfoParams& with_delay() &;
    LfoParams with_delay() && { return std::move(with_delay()); }

    // Local ids rate, shape, sync, delay (always all four) with empty group paths.
    ParamMap param_map() const;
    fw::FieldMap serialize_fields() const { return {}; }

  private:
    std::string base_name() const;
};

// The rate in Hz of a sync division at a tempo (BPM; NaN or infinite counts as 120,
// else clamped to 1..999); none for division 0 (Off) or an unknown division.
// Pure and allocation-free: audio thread and editor.
std::optional<float> sync_rate_hz(uint8_t division, float tempo_bpm);

} // namespace orvel
