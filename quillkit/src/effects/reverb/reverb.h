// The Reverb effect: Room, Hall and Plate engines side by side with 20 ms type
// cross-fades, a cross-faded stereo pre-delay of up to 0.25 s, smoothed size and
// damping, and a width stage.
#pragma once

#include <cstdint>

#include "quillkit/src/effects/reverb/reverb_engines.h"

namespace orvel {

struct Reverb {
    RoomEngine bank_a;
    HallEngine bank_b;
    PlateEngine tank;
    DelayLine pre_l, pre_r;
    uint64_t pre_delay = 0;
    uint64_t pre_from = 0;
    uint64_t pre_to = 0;
    float applied[2] = {0.5f, 0.5f};
    float sample_rate = 44100.0f;
    float engine_gain[3] = {0, 0, 0};
    uint32_t silent_count[3] = {0, 0, 0};
    float pre_fade = 1.0f;
    float size = 0.5f;
    float damp = 0.5f;
    float smooth_coef = 0.0f;
    uint32_t check_count = 0;
    float engine_step = 0.0f;
    float pre_step = 0.0f;
    uint32_t silence_limit = 0;
    bool engine_live[3] = {true, true, true};
    bool needs_reset = true;

    Reverb() = default;
    // All of the reverb's memory is allocated here. A rate that is not finite or not
    // above 0 counts as 44100.
    explicit Reverb(float sample_rate);

    void set_pre_delay(float seconds);
    void update_engine(uint32_t engine);
    // One sample of reverberated signal after the width stage (no dry signal).
    StereoPair process(float in_l, float in_r, float size, float damp, float width, uint8_t type);
    void reset();

    static void clear_bank_a(RoomEngine& e);
    static void clear_bank_b(HallEngine& e);
    static void clear_tank(PlateEngine& e);

    // Decay time in seconds that `update_engine` gives engine 0..2 for a size.
    static double decay_time(uint32_t engine, double size);
};

} // namespace orvel
