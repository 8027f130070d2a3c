// The Delay effect: Digital, Ping-Pong and Tape over two plain lines, BBD over two
// bucket-brigade lines, with cross-fades between the types.
#pragma once

#include <cstdint>

#include "quillkit/src/effects/chain/fx_sample_params.h"
#include "quillkit/src/effects/delay/delay_line.h"

namespace orvel {

struct AnalogDelayLine {
    DelayLine line;
    float loop_lp = 0.0f;
    float loop_lc = 0.0f;
    float dc_x1 = 0.0f;
    float dc_y1 = 0.0f;
    float k_out1 = 0.0f;
    float k_out2 = 0.0f;
    float k_loop = 0.0f;
    float k_in = 0.0f;
    float sample_rate = 44100.0f;
    float max_time = 2.5f;
    float in_lp = 0.0f;
    float out_lp1 = 0.0f;
    float out_lp2 = 0.0f;
    float loop_pre = 0.0f;
    float dc_coef = 0.0f;
    uint32_t noise = 1;
    float clock_phase = 0.0f;
    float cached_time;
    float clock_hz = 0.0f;

    AnalogDelayLine() = default;
    AnalogDelayLine(float sample_rate, float max_time, uint32_t noise_seed);

    float process(float x, float time_s, float feedback, float high_cut_coef, float low_cut_coef);
    void reset();
};

inline constexpr uint8_t kDelayDigital = 0, kDelayPingPong = 1, kDelayTape = 2, kDelayBbd = 3;

struct StereoDelay {
    DelayLine left, right;
    AnalogDelayLine bbd_left, bbd_right;
    float loop_state[4] = {0, 0, 0, 0};
    float cut_cache[2];
    CutCoefficients cut_coefs;
    float sample_rate = 44100.0f;
    float max_time = 2.5f;
    float smoothed_time = 0.3f;
    // The glide's exact time and speed (seconds, seconds per sample); `smoothed_time` is
    // the time rounded to float.
    double glide_time = 0.3;
    double glide_speed = 0.0;
    float tape_mix = 0.0f;
    float ping_pong_mix = 0.0f;
    float bbd_mix = 0.0f;
    float wow_phase = 0.0f;
    float flutter_phase = 0.0f;
    bool plain_live = true;
    bool bbd_live = true;
    bool snap = true;
    uint8_t last_plain_type = kDelayDigital;
    // Input gains of lines that a type change starts again from silence: an echo that
    // began with a full-level step would click one delay time later, so their input
    // rises over 10 ms.
    float plain_ramp = 1.0f;
    float bbd_ramp = 1.0f;
    // The per-sample steps of the fades, for the rate they were computed at.
    struct FadeSteps {
        float rate = 0.0f, bbd = 0.0f, tape = 0.0f, common = 0.0f;
    } steps;

    StereoDelay() = default;
    StereoDelay(float sample_rate, float max_time);

    // One stereo sample, mixed by `delay_mix`.
    StereoPair process(const FxSampleParams& p, float in_l, float in_r);
    void reset();
};

} // namespace orvel
