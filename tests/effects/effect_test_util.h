// Small helpers shared by the effect tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <vector>

#include "quillkit/src/effects/chain/fx_chain.h"

namespace orvel::test {

// The phase comes from the sample index in double precision, not from a running sum, so long
// signals gather no drift. Sample 12 of 1000 Hz at 48000 Hz is a quarter cycle and gives `amp`.
inline float sine(size_t n, float freq, float sample_rate, float amp = 0.5f) {
    return amp * static_cast<float>(
                     std::sin(2.0 * std::numbers::pi * double(freq) * double(n) / double(sample_rate)));
}

// A frame with every mix at 0: nothing in the chain runs until a test opens a mix.
inline FxSampleParams silent_frame() {
    return FxSampleParams{};
}

// Only `kind` switched on, in the default order.
inline void enable_only(FxChain& chain, EffectKind kind) {
    // The braces start all switches at off, so an effect enabled by an earlier call is switched
    // off here.
    EffectSwitches on{};
    on[static_cast<size_t>(kind)] = true;
    chain.set_enabled_and_order(on, kDefaultEffectOrder);
}

// Largest sample-to-sample step of a signal over [from, to).
inline float max_step(const std::vector<float>& x, size_t from, size_t to) {
    float m = 0.0f;
    // Starting one past `from` keeps `x[i - 1]` inside the range. An end beyond the vector is cut
    // to its size, and fewer than two samples give 0.
    for (size_t i = from + 1; i < to && i < x.size(); ++i)
        m = std::fmax(m, std::fabs(x[i] - x[i - 1]));
    return m;
}

inline float peak(const std::vector<float>& x, size_t from, size_t to) {
    float m = 0.0f;
    // An empty range gives 0. `fmax` ignores a NaN operand, so a NaN sample does not raise the
    // peak and has to be tested for separately.
    for (size_t i = from; i < to && i < x.size(); ++i)
        m = std::fmax(m, std::fabs(x[i]));
    return m;
}

// Samples a float fade of `step` per sample takes from 0 to reach 1 (or from 1 to 0).
inline size_t float_fade_length(float step) {
    // Repeats the float additions instead of dividing 1 by the step, because rounding can make the
    // real count differ from the quotient. A step of 0.3 passes 0.3, 0.6 and 0.9 and is capped at
    // 1, which gives 4. The step must be positive and large enough to change the sum, or the loop
    // does not end.
    float v = 0.0f;
    size_t n = 0;
    while (v < 1.0f) {
        v = std::fmin(v + step, 1.0f);
        ++n;
    }
    return n;
}

} // namespace orvel::test

namespace orvel::test {

// Every float of the frame, in its order.
inline constexpr float FxSampleParams::*kFrameFloats[] = {
    &FxSampleParams::dist_drive,       &FxSampleParams::dist_tone,        &FxSampleParams::dist_mix,
    &FxSampleParams::dist_bias,        &FxSampleParams::dist_low_cut,     &FxSampleParams::dist_presence,
    &FxSampleParams::dist_crossover,   &FxSampleParams::dist_keep,        &FxSampleParams::chorus_rate,
    &FxSampleParams::chorus_depth,     &FxSampleParams::chorus_delay,     &FxSampleParams::chorus_mix,
    &FxSampleParams::chorus_spread,    &FxSampleParams::chorus_phase,     &FxSampleParams::chorus_tone,
    &FxSampleParams::chorus_drift,     &FxSampleParams::delay_time,       &FxSampleParams::delay_feedback,
    &FxSampleParams::delay_mix,        &FxSampleParams::delay_low_cut,    &FxSampleParams::delay_high_cut,
    &FxSampleParams::reverb_size,      &FxSampleParams::reverb_damp,      &FxSampleParams::reverb_width,
    &FxSampleParams::reverb_mix,       &FxSampleParams::flanger_rate,     &FxSampleParams::flanger_depth,
    &FxSampleParams::flanger_delay,    &FxSampleParams::flanger_feedback, &FxSampleParams::flanger_mix,
    &FxSampleParams::flanger_phase,    &FxSampleParams::flanger_damp,     &FxSampleParams::filter_cutoff,
    &FxSampleParams::filter_resonance, &FxSampleParams::filter_mix,       &FxSampleParams::eq_low_cut,
    &FxSampleParams::eq_low_freq,      &FxSampleParams::eq_low_gain,      &FxSampleParams::eq_mid_freq,
    &FxSampleParams::eq_mid_gain,      &FxSampleParams::eq_mid_q,         &FxSampleParams::eq_high_freq,
    &FxSampleParams::eq_high_gain,     &FxSampleParams::eq_high_cut,      &FxSampleParams::eq_mix,
    &FxSampleParams::rotary_distance,  &FxSampleParams::rotary_spread,    &FxSampleParams::rotary_balance,
    &FxSampleParams::rotary_mix,
};
// Stops the build when an entry is added or dropped without updating the count. It sees only this
// table, so a float added to FxSampleParams has to be entered here by hand.
static_assert(std::size(kFrameFloats) == 49);

// The byte-sized fields need their own table, since a pointer to a `uint8_t` member has a
// different type from one to a float member. Use an entry as `frame.*kFrameCodes[i]`.
inline constexpr uint8_t FxSampleParams::*kFrameCodes[] = {
    &FxSampleParams::rotary_speed, &FxSampleParams::rotary_brake,    &FxSampleParams::chorus_voices,
    &FxSampleParams::filter_mode,  &FxSampleParams::delay_type,      &FxSampleParams::dist_shape,
    &FxSampleParams::reverb_type,  &FxSampleParams::chorus_triangle, &FxSampleParams::flanger_triangle,
};

} // namespace orvel::test
