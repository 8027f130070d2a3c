// The one table of the effect values a sound carries. Each row gives the value's field
// in the per-sample frame (FxSampleParams), its field in the sound record (FxDefaults,
// which is also its sound-text key), the built-in default and its parameter in
// FxParams. Both records, their copy lists (FxSampleParams::snapshot,
// FxParams::snapshot), the modulation targets and the sound-text keys are generated
// from these rows: a new effect value is one row here plus its parameter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillkit/src/params/enums.h"

// Numbers, in record order (which is also their order among the sound-text keys):
//   X(frame field, record field, default, parameter, text key, destination)
// text key: Required or Optional in a sound text. destination: the ModDest that
// modulates the value, None for a value no route reaches.
#define ORVEL_FX_NUMBERS(X)                                                                                  \
    X(dist_drive, dist_drive, 1.0f, dist.drive, Required, FxDistDrive)                                       \
    X(dist_tone, dist_tone, 0.5f, dist.tone, Required, FxDistTone)                                           \
    X(dist_mix, dist_mix, 0.0f, dist.mix, Required, FxDistMix)                                               \
    X(dist_bias, dist_bias, 0.0f, dist.bias, Optional, None)                                                 \
    X(dist_low_cut, dist_low_cut, 20.0f, dist.lcut, Optional, None)                                          \
    X(dist_presence, dist_presence, 0.0f, dist.pres, Optional, None)                                         \
    X(dist_crossover, dist_xover, 150.0f, dist.xover, Optional, None)                                        \
    X(dist_keep, dist_keep, 0.0f, dist.keep, Optional, None)                                                 \
    X(chorus_rate, chorus_rate, 0.6f, chorus.rate, Required, FxChorusRate)                                   \
    X(chorus_depth, chorus_depth, 4.0f, chorus.depth, Required, FxChorusDepth)                               \
    X(chorus_delay, chorus_delay, 12.0f, chorus.delay, Required, None)                                       \
    X(chorus_mix, chorus_mix, 0.0f, chorus.mix, Required, FxChorusMix)                                       \
    X(chorus_spread, chorus_spread, 1.0f, chorus.spread, Optional, None)                                     \
    X(chorus_phase, chorus_phase, 90.0f, chorus.phase, Optional, None)                                       \
    X(chorus_tone, chorus_tone, 20000.0f, chorus.tone, Optional, None)                                       \
    X(chorus_drift, chorus_drift, 0.0f, chorus.drift, Optional, None)                                        \
    X(delay_time, delay_time, 0.3f, delay.time, Required, FxDelayTime)                                       \
    X(delay_feedback, delay_feedback, 0.35f, delay.fb, Required, FxDelayFeedback)                            \
    X(delay_mix, delay_mix, 0.0f, delay.mix, Required, FxDelayMix)                                           \
    X(delay_low_cut, delay_low_cut, 20.0f, delay.lcut, Optional, None)                                       \
    X(delay_high_cut, delay_high_cut, 20000.0f, delay.hcut, Optional, None)                                  \
    X(reverb_size, reverb_size, 0.6f, reverb.size, Required, FxReverbSize)                                   \
    X(reverb_damp, reverb_damp, 0.5f, reverb.damp, Required, FxReverbDamp)                                   \
    X(reverb_width, reverb_width, 0.8f, reverb.width, Required, None)                                        \
    X(reverb_mix, reverb_mix, 0.0f, reverb.mix, Required, FxReverbMix)                                       \
    X(flanger_rate, flanger_rate, 0.25f, flanger.rate, Optional, FxFlangerRate)                              \
    X(flanger_depth, flanger_depth, 2.0f, flanger.depth, Optional, FxFlangerDepth)                           \
    X(flanger_delay, flanger_delay, 3.0f, flanger.delay, Optional, None)                                     \
    X(flanger_feedback, flanger_feedback, 0.5f, flanger.fb, Optional, FxFlangerFeedback)                     \
    X(flanger_mix, flanger_mix, 0.0f, flanger.mix, Optional, FxFlangerMix)                                   \
    X(flanger_phase, flanger_phase, 180.0f, flanger.phase, Optional, None)                                   \
    X(flanger_damp, flanger_damp, 20000.0f, flanger.damp, Optional, None)                                    \
    X(filter_cutoff, fxfilter_cutoff, 2000.0f, filter.cutoff, Optional, FxFilterCutoff)                      \
    X(filter_resonance, fxfilter_res, 0.2f, filter.res, Optional, FxFilterResonance)                         \
    X(filter_mix, fxfilter_mix, 0.0f, filter.mix, Optional, FxFilterMix)                                     \
    X(eq_low_cut, eq_low_cut, 20.0f, eq.lcut, Optional, None)                                                \
    X(eq_low_freq, eq_low_freq, 120.0f, eq.lfreq, Optional, None)                                            \
    X(eq_low_gain, eq_low_gain, 0.0f, eq.lgain, Optional, FxEqLowGain)                                       \
    X(eq_mid_freq, eq_mid_freq, 1000.0f, eq.mfreq, Optional, FxEqMidFreq)                                    \
    X(eq_mid_gain, eq_mid_gain, 0.0f, eq.mgain, Optional, FxEqMidGain)                                       \
    X(eq_mid_q, eq_mid_q, 1.0f, eq.mq, Optional, None)                                                       \
    X(eq_high_freq, eq_high_freq, 6000.0f, eq.hfreq, Optional, None)                                         \
    X(eq_high_gain, eq_high_gain, 0.0f, eq.hgain, Optional, FxEqHighGain)                                    \
    X(eq_high_cut, eq_high_cut, 20000.0f, eq.hcut, Optional, None)                                           \
    X(eq_mix, eq_mix, 0.0f, eq.mix, Optional, None)                                                          \
    X(rotary_distance, rotary_distance, 0.6f, rotary.dist, Optional, None)                                   \
    X(rotary_spread, rotary_spread, 120.0f, rotary.spread, Optional, None)                                   \
    X(rotary_balance, rotary_balance, 0.0f, rotary.bal, Optional, None)                                      \
    X(rotary_mix, rotary_mix, 0.0f, rotary.mix, Optional, None)

// 8-bit codes, in record order (after the numbers):
//   X(frame field, record field, record type, default, parameter, text key, kind,
//     enumeration, text line)
// kind: Enum (an index of `enumeration`), Integer or Boolean (enumeration None).
// text line: the code's place among the sound text's effect keys (0 is dist_drive).
#define ORVEL_FX_CODES(X)                                                                                    \
    X(rotary_speed, rotary_speed, uint8_t, 1 /* Slow */, rotary.speed, Optional, Enum, RotarySpeed, 52)      \
    X(rotary_brake, rotary_brake, bool, 0, rotary.brake, Optional, Boolean, None, 53)                        \
    X(chorus_voices, chorus_voices, uint8_t, 2 /* of 1..4 */, chorus.voices, Optional, Integer, None, 13)    \
    X(filter_mode, fxfilter_mode, uint8_t, 0, filter.mode, Optional, Enum, FilterMode, 38)                   \
    X(delay_type, delay_type, uint8_t, 0, delay.type, Optional, Enum, DelayType, 22)                         \
    X(dist_shape, dist_shape, uint8_t, 0, dist.shape, Optional, Enum, DistShape, 3)                          \
    X(reverb_type, reverb_type, uint8_t, 0, reverb.type, Optional, Enum, ReverbType, 29)                     \
    X(chorus_triangle, chorus_shape, uint8_t, 0, chorus.shape, Optional, Enum, ChorusShape, 15)              \
    X(flanger_triangle, flanger_shape, uint8_t, 0, flanger.shape, Optional, Enum, ChorusShape, 35)

namespace orvel {

// The text key column: whether a sound text must carry the value's key.
enum class FxKeyText : uint8_t { Optional, Required };

#define ORVEL_FX_COUNT_ROW(...) +1
inline constexpr size_t kFxNumberCount = 0 ORVEL_FX_NUMBERS(ORVEL_FX_COUNT_ROW);
inline constexpr size_t kFxCodeCount = 0 ORVEL_FX_CODES(ORVEL_FX_COUNT_ROW);
#undef ORVEL_FX_COUNT_ROW

// The effect target of an effect destination: its index among the destinations that
// move an effect value (FxFilterCutoff is 0).
constexpr uint8_t fx_target(ModDest d) {
    return static_cast<uint8_t>(static_cast<uint8_t>(d) - kFirstFxDest);
}

namespace fx_fields_check {
#define ORVEL_FX_DESTINATION(frame, record, value, param, text, destination) ModDest::destination,
inline constexpr ModDest kNumberDestinations[] = {ORVEL_FX_NUMBERS(ORVEL_FX_DESTINATION)};
#undef ORVEL_FX_DESTINATION

constexpr bool each_target_once() {
    size_t uses[kFxTargetCount] = {};
    for (const ModDest d : kNumberDestinations) {
        if (d == ModDest::None) continue;
        if (static_cast<uint8_t>(d) < kFirstFxDest) return false;
        ++uses[fx_target(d)];
    }
    for (const size_t n : uses)
        if (n != 1) return false;
    return true;
}
static_assert(each_target_once(), "every effect destination moves exactly one number");
} // namespace fx_fields_check

} // namespace orvel
