// Five-band equaliser (low cut, low shelf, mid peak, high shelf, high cut) in double
// precision, with designs matched to the analog magnitude response and the bilinear
// designs as fallback. Each section fades in and out over 10 ms.
#pragma once

#include <cstdint>
#include <optional>

#include "quillkit/src/effects/chain/fx_sample_params.h"

namespace orvel {

enum EqBandKind : int32_t {
    EqBandOff = -1,
    EqLowCut = 0,
    EqLowShelf = 1,
    EqPeak = 2,
    EqHighShelf = 3,
    EqHighCut = 4,
};

struct EqBand {
    int32_t kind = EqBandOff;
    float freq = 0.0f;
    float gain = 0.0f;
    float q = 0.0f;
};

struct EqBands {
    EqBand bands[5];
};

struct Biquad {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // The bilinear (audio cookbook) designs for band kinds 0..4.
    static Biquad design(const EqBand& band, float sample_rate);
    // The matched designs, falling back to `design` where they cannot be formed.
    static Biquad design_matched(const EqBand& band, float sample_rate);
    // `design` with every coefficient rounded to f32: b0, b1, b2, a1, a2.
    static void design_f32(const EqBand& band, float sample_rate, float (&out)[5]);
};

// The five bands that a setting switches on (kind −1 for the off ones).
EqBands eq_bands(const EqSettings& settings);

// Matched shelf (high shelf when `high`); none when the design fails.
std::optional<Biquad> matched_shelf(bool high, float freq, float gain_db, float sample_rate);

// Summed magnitude response in dB of every band that is on, at frequency `freq_hz`.
float eq_response_db(const EqSettings& settings, float freq_hz, float sample_rate);

struct EqSection {
    EqBand band;
    Biquad left;
    double left_state[2] = {0.0, 0.0};
    Biquad right;
    double right_state[2] = {0.0, 0.0};
    double fade = 0.0;
    bool fading_out = false;
};

struct Equaliser {
    uint32_t valid = 0;
    EqSettings cached;
    EqSection sections[5];
    double step = 0.0;
    float sample_rate = 44100.0f;

    Equaliser() = default;
    explicit Equaliser(float sample_rate);

    // One stereo sample, mixed by `eq_mix`.
    StereoPair process(const FxSampleParams& p, float in_l, float in_r);
    void clear();
};

} // namespace orvel
