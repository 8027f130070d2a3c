// Rotating loudspeaker heard by two ears: the highs on a horn, the mids on a drum,
// the lows on a fixed speaker, each rotor a moving source with Doppler delay and
// directivity.
#pragma once

#include "quillkit/src/effects/chain/fx_sample_params.h"
#include "quillkit/src/effects/delay/delay_line.h"
#include "quillkit/src/effects/filter/state_variable_filter.h"

namespace orvel {

struct Rotor {
    double phase = 0.0; // turns, [0, 1)
    double speed = 0.0; // turns per second
    double accel = 0.0;
    double decel = 0.0;
    double brake = 0.0;
};

struct EarPosition {
    float x;
    float y;
};

// Directivity is tabled in 64 steps from facing the ear to facing away. Each step holds
// its gain and lowpass coefficient with their differences to the next step, so that a
// path's four interpolation values are one 16-byte load.
inline constexpr int kDirectivitySteps = 64;
struct DirectivityStep {
    float gain, gain_to_next, coef, coef_to_next;
};
using DirectivityTable = DirectivityStep[kDirectivitySteps];

struct RotarySpeaker {
    DelayLine horn_line, drum_line, bass_line;
    alignas(16) DirectivityTable directivity;
    Rotor horn, drum;
    float horn_ears[4] = {0, 0, 0, 0}; // left direct, left reflection, right direct, right reflection
    float drum_ears[4] = {0, 0, 0, 0};
    float horn_radius = 0.15f;
    float drum_radius = 0.05f;
    float horn_reflection = 0.5f;
    StateVariableFilter split_high, split_low, phase_fix, horn_lowpass;
    float sample_rate = 44100.0f;
    float horn_peak[5];
    float horn_peak_state[2] = {0, 0};
    // The ears, the fixed bass speaker's delay to them (samples) and the balance gains, kept
    // with the clamped values they were computed from.
    struct Listener {
        float distance = -1.0f, spread = -1.0f;
        EarPosition left{}, right{};
        float bass_delay = 0.0f;
    } listener;
    struct Balance {
        float beta = -2.0f, horn_gain = 1.0f, drum_gain = 1.0f;
    } balance;

    RotarySpeaker() = default;
    explicit RotarySpeaker(float sample_rate);

    static StereoPair rotor_tap(const DelayLine& line, double phase, float radius, float reflection,
                                bool cubic, const DirectivityTable& directivity, float (&ears)[4],
                                EarPosition left_ear, EarPosition right_ear, float sample_rate,
                                float distance);

    // One stereo sample, mixed by `rotary_mix`.
    StereoPair process(const FxSampleParams& p, float in_l, float in_r);
    // Lines and filter states to zero; the rotors keep turning.
    void clear();
};

} // namespace orvel
