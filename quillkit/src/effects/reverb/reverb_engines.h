// The three reverberators: a comb-and-allpass bank (Room), an eight-line feedback
// delay network (Hall) and a figure-eight tank (Plate), with their building blocks.
#pragma once

#include <cstdint>

#include "quillkit/src/effects/chain/fx_sample_params.h"
#include "quillkit/src/effects/delay/delay_line.h"

namespace orvel {

struct ReverbComb {
    DelayLine line;
    uint32_t delay = 2;
};

struct ReverbAllpass {
    DelayLine line;
    uint32_t delay = 2;
    float process(float x);
};

struct ReverbDiffuser {
    DelayLine line;
    uint32_t delay = 2;
    float gain = 0.0f;
    float process(float x);
};

struct ReverbLoop {
    float gain = 0.0f;
    float bypass = 0.0f;
    float damp = 0.0f;
};

struct ReverbOsc {
    float sin = 0.0f;
    float cos = 1.0f;
    float step_sin = 0.0f;
    float step_cos = 1.0f;
    uint32_t count = 0;
    void step();
};

struct ReverbTap {
    uint64_t line = 0;
    uint64_t offset = 0;
    float gain = 0.0f;
};

struct ReverbTank {
    ReverbDiffuser allpass_1;
    DelayLine delay_1;
    ReverbDiffuser allpass_2;
    DelayLine delay_2;
    uint32_t delay_1_len = 2;
    uint32_t delay_2_len = 2;
    float damp_state = 0.0f;
    float out = 0.0f;

    void step(const ReverbLoop& loop, float input, float modulation);
};

struct RoomEngine {
    ReverbComb combs_l[8];
    ReverbComb combs_r[8];
    ReverbAllpass allpass_l[4];
    ReverbAllpass allpass_r[4];
    ReverbLoop loops[16];
    float out_gain = 0.0f;
    // The sixteen combs' loop values (from `loops`, by loops_changed) and damping states,
    // left combs then right, laid out as lanes: step runs four combs at a time.
    alignas(16) float comb_gain[16] = {};
    alignas(16) float comb_bypass[16] = {};
    alignas(16) float comb_damp[16] = {};
    alignas(16) float comb_state[16] = {};

    RoomEngine() = default;
    explicit RoomEngine(float sample_rate);
    // After `loops` changed.
    void loops_changed();
    StereoPair step(float x_l, float x_r);
};

struct HallEngine {
    DelayLine lines[8];
    ReverbDiffuser diffusers_l[4];
    ReverbDiffuser diffusers_r[4];
    uint32_t delays[8] = {};
    float damp_states[8] = {};
    ReverbLoop loops[8];
    ReverbOsc oscs[8];
    float mod_depth = 0.0f;
    float out_gain = 0.0f;

    HallEngine() = default;
    explicit HallEngine(float sample_rate);
    StereoPair step(float x_l, float x_r);
};

struct PlateEngine {
    ReverbDiffuser diffusers[4];
    ReverbTank halves[2];
    ReverbTap taps_l[7];
    ReverbTap taps_r[7];
    ReverbLoop loop;
    float decay = 0.0f;
    ReverbOsc osc;
    float excursion = 0.0f;
    float out_gain = 0.0f;

    PlateEngine() = default;
    explicit PlateEngine(float sample_rate);
    StereoPair step(float x_l, float x_r);
    // Tank line 0..5 (a number above 5 means 5).
    const DelayLine& tank_line(uint64_t index) const;
};

struct ReverbTaps {
    ReverbTap taps[7];
};

// The taps with their offsets scaled from 29761 Hz to `sample_rate`.
ReverbTaps reverb_scale_tunings(const ReverbTap (&taps)[7], const float& sample_rate);

// Delay for a 44100 Hz tuning at `sample_rate`, at least 2.
uint32_t reverb_scale_44k(float sample_rate, float tuning);
// Delay for a 29761 Hz tuning at `sample_rate`, at least 2.
uint32_t reverb_scale_29k(float sample_rate, float tuning);
// The smallest prime not below n.
uint32_t next_prime(uint32_t n);

} // namespace orvel
