/*
 * Builds the four parameters of one LFO and converts a tempo division into a rate in Hz. The
 * constructor creates sync and delay as hidden parameters; with_sync and with_delay each replace
 * one with a visible parameter and set its flag. The replaced object is destroyed, so param_map
 * has to be read after those calls, not before.
 */
#include "quillkit/src/params/lfo/lfo_params.h"

#include <cmath>

#include "framework/numeric.h"
#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/texts.h"

namespace orvel {
namespace {

std::unique_ptr<fw::EnumParam> sync_param(const std::string& base, uint32_t flags) {
    auto p = std::make_unique<fw::EnumParam>(base + " Sync", 0, kSyncDivisionNames, kSyncDivisionIds);
    p->with_flags(flags);
    return p;
}

} // namespace

std::unique_ptr<fw::FloatParam> lfo_delay_param(std::string_view name) {
    auto p = std::make_unique<fw::FloatParam>(std::string(name) + " Delay", 0.0f,
                                              fw::FloatRange::skewed(0.0f, 5.0f, std::exp2(-1.5f)));
    p->with_unit(" s").with_value_to_string(decimal_text(2));
    return p;
}

LfoParams::LfoParams(std::string_view name, uint8_t shape_index, float rate_hz) {
    const std::string n(name);
    rate = std::make_unique<fw::FloatParam>(n + " Rate", rate_hz,
                                            fw::FloatRange::skewed(0.05f, 20.0f, std::exp2(-1.5f)));
    rate->with_smoother(fw::Smoothing::linear(20.0f)).with_unit(" Hz").with_value_to_string(decimal_text(2));
    shape = std::make_unique<fw::EnumParam>(n + " Shape", shape_index, kLfoShapeNames, kLfoShapeIds);
    sync = sync_param(n, fw::kFlagHidden);
    delay = lfo_delay_param(n);
    delay->with_flags(fw::kFlagHidden);
}

// Removes every trailing " Rate", not just one: "LFO 1 Rate" gives "LFO 1", and "Mod Rate Rate"
// gives "Mod".
std::string LfoParams::base_name() const {
    std::string_view n = rate->name();
    constexpr std::string_view kRate = " Rate";
    while (n.size() >= kRate.size() && n.substr(n.size() - kRate.size()) == kRate)
        n.remove_suffix(kRate.size());
    return std::string(n);
}

LfoParams& LfoParams::with_sync() & {
    sync = sync_param(base_name(), fw::kFlagNone);
    sync_enabled = true;
    return *this;
}

LfoParams& LfoParams::with_delay() & {
    delay = lfo_delay_param(base_name());
    delay_enabled = true;
    return *this;
}

ParamMap LfoParams::param_map() const {
    return {{"rate", *rate, ""}, {"shape", *shape, ""}, {"sync", *sync, ""}, {"delay", *delay, ""}};
}

std::optional<float> sync_rate_hz(uint8_t division, float tempo_bpm) {
    // The upper bound keeps the index inside kSyncDivisionBeats.
    if (division == 0 || division >= kSyncDivisionCount) return std::nullopt;
    const float tempo = std::isfinite(tempo_bpm) ? num::clamp(tempo_bpm, 1.0f, 999.0f) : 120.0f;
    // Beats per second divided by the division's length in beats: at 120 BPM that is 2 beats per
    // second, so a one-beat division gives 2 Hz and a four-beat one 0.5 Hz.
    return (tempo / 60.0f) / kSyncDivisionBeats[division];
}

} // namespace orvel
