// The circular delay line shared by every effect that delays, the one-pole cut
// filters of the delay's feedback path, and the response curves the displays draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/numeric.h"

namespace orvel {

// Sample rates the effects accept: anything not finite or not above 0 becomes 44100.
float effect_sample_rate(float sample_rate);

// Samples a line holds past its longest delay: the 4-point cubic read stays at or below
// age length - 3, and one more covers a length that was rounded down.
inline constexpr size_t kDelayLineMargin = 4;

struct DelayLine {
    std::vector<float> samples;
    size_t pos = 0; // slot the next write fills

    DelayLine() = default;
    // Allocates `length` zeroed samples (at least 2). Never resized afterwards.
    explicit DelayLine(size_t length);

    size_t length() const { return samples.size(); }

    void write(float value) {
        samples[pos] = value;
        if (++pos == samples.size()) pos = 0;
    }
    // The sample written `age` writes before the newest one (age 0), taken modulo
    // the length.
    float at(size_t age) const {
        const size_t n = samples.size();
        if (age >= n) [[unlikely]]
            age %= n;
        return samples[wrap(pos + n - 1 - age)];
    }
    // Age limited to length − 1: an age past the line reads its oldest sample.
    float read(uint64_t age) const {
        const uint64_t last = samples.size() - 1;
        return at(static_cast<size_t>(age < last ? age : last));
    }
    // 4-point Lagrange read at fractional age d, clamped into [1, length − 3]
    // (NaN reads at age 1).
    inline float read_cubic(float d) const;
    // What read_cubic interpolates: the samples at ages c − 1 .. c + 2 and the fraction.
    struct CubicTaps {
        float s0, s1, s2, s3, f;
    };
    inline CubicTaps cubic_taps(float d) const;
    void clear();

  private:
    // An index below twice the length, brought into the line: the reads stay free of
    // divisions (the lengths are not powers of two).
    size_t wrap(size_t i) const { return i >= samples.size() ? i - samples.size() : i; }
};

// 4-point Lagrange weights at fraction f applied to s0..s3 (ages c−1 .. c+2). The outer
// weights take 1/6 as a factor: a product instead of a division, within a rounding. For a
// float, or lane by lane for a vector of floats (several reads at once).
template <class T> inline T lagrange4(T s0, T s1, T s2, T s3, T f) {
    constexpr float kSixth = 1.0f / 6.0f;
    return s0 * (-f * (f - 1.0f) * (f - 2.0f) * kSixth) + s1 * ((f + 1.0f) * (f - 1.0f) * (f - 2.0f) * 0.5f) +
           s2 * (-(f + 1.0f) * f * (f - 2.0f) * 0.5f) + s3 * ((f + 1.0f) * f * (f - 1.0f) * kSixth);
}

DelayLine::CubicTaps DelayLine::cubic_taps(float d) const {
    const size_t n = samples.size();
    const float bound = n < 4 ? 1.0f : static_cast<float>(n - 3);
    const float dc = num::clamp(d, 1.0f, bound);
    const size_t c = static_cast<uint32_t>(dc); // 1 <= dc <= n - 3: a plain truncation
    const float f = dc - static_cast<float>(c);
    if (n < 4) [[unlikely]]
        return {at(c - 1), at(c), at(c + 1), at(c + 2), f};
    // Ages c - 1 .. c + 2 all lie within the line (1 <= c <= n - 3).
    const size_t newest = pos + n - 1;
    return {samples[wrap(newest - (c - 1))], samples[wrap(newest - c)], samples[wrap(newest - (c + 1))],
            samples[wrap(newest - (c + 2))], f};
}

float DelayLine::read_cubic(float d) const {
    const CubicTaps t = cubic_taps(d);
    return lagrange4(t.s0, t.s1, t.s2, t.s3, t.f);
}

// One-pole coefficient 1 − exp(−2π·f/sr) with f clamped to [10, 0.45·sr].
float one_pole_coefficient(float freq_hz, float sample_rate);

struct CutCoefficients {
    float high_cut = 1.0f; // 1 = open
    float low_cut = 0.0f;  // 0 = no low cut
};

CutCoefficients one_pole_cut_coefficients(float low_cut_hz, float high_cut_hz, float sample_rate);

// Magnitude of the delay's feed filters (high-cut one-pole, then low cut) at a frequency.
float feedback_filter_response(const CutCoefficients& coefs, float freq_hz, float sample_rate);

// Magnitude of a one-pole low-pass with the cutoff clamped as `one_pole_coefficient` does.
float one_pole_lowpass_response(float cutoff_hz, float freq_hz, float sample_rate);

} // namespace orvel
