#include "quillkit/src/effects/distortion/distortion.h"

#include <cmath>
#include <complex>

#include "framework/numeric.h"
#include "quillkit/src/effects/eq/equaliser.h"

namespace orvel {

namespace {
constexpr float kSqrt2 = 1.4142135f;
constexpr float kHalfPi = 1.5707964f;

constexpr float kHalfBand[16] = {-1.5030151e-05f, 7.864987e-05f, -2.2725627e-04f, 5.1963807e-04f,
                                 -0.00103572f,    0.0018792506f, -0.0031812463f,  0.0051064654f,
                                 -0.0078678047f,  0.011759299f,  -0.017233156f,   0.025089966f,
                                 -0.037007011f,   0.057346255f,  -0.10220145f,    0.31698915f};

// All 32 taps, mirrored from the 16 above.
struct HalfBandTaps {
    float h[32];
    constexpr HalfBandTaps() : h() {
        for (int k = 0; k < 32; ++k)
            h[k] = kHalfBand[k < 16 ? k : 31 - k];
    }
};
constexpr HalfBandTaps kTaps;

// Fixed-damping (Butterworth) state-variable section.
struct TwoPole {
    float bp, lp, hp;
};

TwoPole two_pole(StateVariableFilter& f, float v, float cutoff, float sr) {
    if (!(cutoff == f.cached_cutoff) || !(sr == f.cached_rate)) {
        f.cached_cutoff = cutoff;
        f.cached_rate = sr;
        f.g = std::tan(3.1415927f * cutoff / sr);
    }
    const float g = f.g;
    const float a1 = 1.0f / (1.0f + g * (g + kSqrt2));
    const float a2 = g * a1;
    const float a3 = g * a2;
    if (!std::isfinite(f.s1) || !std::isfinite(f.s2)) f.s1 = f.s2 = 0.0f;
    const float e3 = v - f.s2;
    const float bp = a1 * f.s1 + a2 * e3;
    const float lp = f.s2 + a2 * f.s1 + a3 * e3;
    f.s1 = 2.0f * bp - f.s1;
    f.s2 = 2.0f * lp - f.s2;
    if (std::fabs(f.s1) < 1e-24f && std::fabs(f.s2) < 1e-24f) f.s1 = f.s2 = 0.0f;
    return {bp, lp, v - kSqrt2 * bp - lp};
}

float drive_for(uint8_t shape, float g) {
    return shape == kDistFold ? 1.0f + (g - 1.0f) * 7.0f / 19.0f : g;
}

float shaped_bias(uint8_t shape, float bias) {
    if (bias == 0.0f) return 0.0f;
    switch (shape) {
    case kDistHard:
        return bias;
    case kDistFold:
        return std::sin(kHalfPi * bias);
    default:
        return std::tanh(bias);
    }
}

float normal_or_zero(float x) {
    return num::flush(x);
}

// Age-k entry of a 32-sample ring whose newest entry is at `pos`.
float age(const float (&ring)[32], uint32_t pos, uint32_t k) {
    return ring[(pos - k) & 31u];
}

float soft_antiderivative(float v) {
    const float a = std::fabs(v);
    return a + std::log1p(std::exp(-2.0f * a));
}

float hard_antiderivative(float v) {
    const float a = std::fabs(v);
    return a <= 1.0f ? v * v / 2.0f : a - 0.5f;
}

std::complex<double> shelf_response(const float (&c)[5], double w) {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    return (double(c[0]) + double(c[1]) * z1 + double(c[2]) * z2) /
           (1.0 + double(c[3]) * z1 + double(c[4]) * z2);
}
} // namespace

float shaper_adaa(uint8_t shape, float x, float x_prev) {
    switch (shape) {
    case kDistHard: {
        if (std::fabs(x) <= 1.0f && std::fabs(x_prev) <= 1.0f) return (x + x_prev) / 2.0f;
        if (x >= 1.0f && x_prev >= 1.0f) return 1.0f;
        if (x <= -1.0f && x_prev <= -1.0f) return -1.0f;
        if (std::fabs(x - x_prev) <= 1e-6f) return num::clamp((x + x_prev) / 2.0f, -1.0f, 1.0f);
        return (hard_antiderivative(x) - hard_antiderivative(x_prev)) / (x - x_prev);
    }
    case kDistFold: {
        const float m = (x + x_prev) / 2.0f;
        const float h = (x - x_prev) * 0.7853982f;
        const float s = std::fabs(h) < 0.001f ? 1.0f - h * h / 6.0f : std::sin(h) / h;
        return std::sin(kHalfPi * m) * s;
    }
    default: {
        if (std::fabs(x - x_prev) <= 0.001f) return std::tanh((x + x_prev) / 2.0f);
        return (soft_antiderivative(x) - soft_antiderivative(x_prev)) / (x - x_prev);
    }
    }
}

float DistortionChannel::process(const DistortionSettings& p, float x_in, float sample_rate) {
    if (!(sample_rate == coef_rate)) {
        coef_rate = sample_rate;
        const float sr = sample_rate;
        tone_pole = std::exp(-6.2831855f * 1000.0f / sr);
        k_50ms = 1.0f - std::exp(-1.0f / (0.05f * sr));
        k_5ms = 1.0f - std::exp(-1.0f / (0.005f * sr));
        k_2ms = 1.0f - std::exp(-1.0f / (0.002f * sr));
        k_1ms = 1.0f - std::exp(-1.0f / (0.001f * sr));
        fade_step = 1.0f / (0.01f * sr);
        dc_pole = std::exp(-6.2831855f * 10.0f / sr);
    }
    const float x = std::isfinite(x_in) ? num::clamp(x_in, -100.0f, 100.0f) : 0.0f;

    const float tone = std::isfinite(p.tone) ? num::clamp(p.tone, 0.0f, 1.0f) : 0.5f;
    const float bias = std::isfinite(p.bias) ? num::clamp(p.bias, -1.0f, 1.0f) : 0.0f;
    const float keep = std::isfinite(p.keep) ? num::clamp(p.keep, 0.0f, 1.0f) : 0.0f;
    const float mix = std::isfinite(p.mix) ? num::clamp(p.mix, 0.0f, 1.0f) : 0.0f;
    float presence = std::isfinite(p.presence) ? num::clamp(p.presence, -12.0f, 12.0f) : 0.0f;
    presence = static_cast<float>(num::round_to<int32_t>(presence * 20.0f)) / 20.0f;
    const float drive = std::isfinite(p.drive) ? num::fmax(p.drive, 1.0f) : 1.0f;
    const float sr1 = num::fmax(sample_rate, 1.0f);
    const float low_cut_hz =
        std::isfinite(p.low_cut) ? num::fmin(num::fmax(p.low_cut, 20.0f), 0.45f * sr1) : 20.0f;
    const float xover_hz =
        std::isfinite(p.crossover) ? num::fmin(num::fmax(p.crossover, 20.0f), 0.45f * sr1) : 150.0f;

    const uint8_t new_shape = p.shape <= kDistFold ? p.shape : kDistSoft;
    if (new_shape != shape) {
        prev_shape = shape;
        shape = new_shape;
        shaper_prev_old = shaper_prev;
        shape_fade = 0.0f;
    }
    if (shape_fade < 1.0f) shape_fade = num::fmin(shape_fade + fade_step, 1.0f);

    const float s = two_pole(low_cut, x, low_cut_hz, sample_rate).hp;
    const TwoPole x1 = two_pole(xover1, s, xover_hz, sample_rate);
    const TwoPole x2 = two_pole(xover2, x1.lp, xover_hz, sample_rate);
    const float low = x2.lp;
    const float dry = s - 2.0f * kSqrt2 * x1.bp;
    const float high = dry - low;

    const float e = high + (1.0f - keep) * low;

    up_pos = (up_pos + 1) & 31u;
    up_history[up_pos] = e;
    float acc = 0.0f;
    for (uint32_t k = 0; k < 32; ++k)
        acc += kTaps.h[k] * age(up_history, up_pos, k);
    const float mid = 2.0f * acc;
    const float main = age(up_history, up_pos, 15);

    const float g = drive_for(shape, drive);
    const float c = shaped_bias(shape, bias);
    const float u1 = g * mid + bias;
    const float u2 = g * main + bias;
    if (first_sample) {
        first_sample = false;
        shaper_prev = u1;
        shaper_prev_old = u1;
    }
    float y1 = shaper_adaa(shape, u1, shaper_prev) - c;
    float y2 = shaper_adaa(shape, u2, u1) - c;
    shaper_prev = u2;
    if (shape_fade < 1.0f) {
        const float go = drive_for(prev_shape, drive);
        const float co = shaped_bias(prev_shape, bias);
        const float o1u = go * mid + bias;
        const float o2u = go * main + bias;
        const float o1 = shaper_adaa(prev_shape, o1u, shaper_prev_old) - co;
        const float o2 = shaper_adaa(prev_shape, o2u, o1u) - co;
        shaper_prev_old = o2u;
        y1 = o1 + shape_fade * (y1 - o1);
        y2 = o2 + shape_fade * (y2 - o2);
    }

    down_pos = (down_pos + 1) & 31u;
    down_mid[down_pos] = y1;
    down_main[down_pos] = y2;
    float d = 0.5f * age(down_main, down_pos, 16);
    for (uint32_t k = 0; k < 32; ++k)
        d += kTaps.h[k] * age(down_mid, down_pos, k);

    tone_lp = normal_or_zero(tone_pole * tone_lp + (1.0f - tone_pole) * d);
    const float t = tone_lp + tone * (d - tone_lp);

    float pres;
    if (presence == 0.0f) {
        presence_z1 = presence_z2 = 0.0f;
        pres = t;
    } else {
        if (!(presence == presence_key) || !(sample_rate == presence_sr)) {
            presence_key = presence;
            presence_sr = sample_rate;
            Biquad::design_f32({EqHighShelf, 3000.0f, presence, 0.0f}, sample_rate, presence_coefs);
        }
        const float* pc = presence_coefs;
        pres = pc[0] * t + presence_z1;
        presence_z1 = pc[1] * t - pc[3] * pres + presence_z2;
        presence_z2 = pc[2] * t - pc[4] * pres;
        if (std::fabs(presence_z1) < 1e-24f && std::fabs(presence_z2) < 1e-24f)
            presence_z1 = presence_z2 = 0.0f;
    }

    if (!std::isfinite(dc_x1) || !std::isfinite(dc_y1)) dc_x1 = dc_y1 = 0.0f;
    const float w = pres - dc_x1 + dc_pole * dc_y1;
    dc_x1 = pres;
    dc_y1 = w;

    delay_pos = (delay_pos + 1) & 31u;
    low_delay[delay_pos] = low;
    dry_delay[delay_pos] = dry;
    level_delay[delay_pos] = e;
    const float low31 = age(low_delay, delay_pos, 31);
    const float dry31 = age(dry_delay, delay_pos, 31);
    const float e31 = age(level_delay, delay_pos, 31);

    const float in2 = e31 * e31, out2 = w * w;
    level_slow[0] = normal_or_zero(level_slow[0] + k_50ms * (in2 - level_slow[0]));
    level_slow[1] = normal_or_zero(level_slow[1] + k_50ms * (out2 - level_slow[1]));
    level_fast[0] = normal_or_zero(level_fast[0] + k_5ms * (in2 - level_fast[0]));
    level_fast[1] = normal_or_zero(level_fast[1] + k_5ms * (out2 - level_fast[1]));
    if (0.25f * level_slow[0] > level_fast[0]) {
        level_slow[0] = level_fast[0];
        level_slow[1] = level_fast[1];
    }

    if (level_slow[0] > 1e-10f && level_slow[1] > 1e-10f) {
        const float target = std::log(num::clamp(std::sqrt(level_slow[0] / level_slow[1]), 0.02f, 16.0f));
        const float k = target >= log_gain ? k_1ms : k_2ms;
        log_gain += num::clamp((target - log_gain) * k, -0.0575f, 0.0575f);
    }
    return dry31 + mix * (std::exp(log_gain) * w + keep * low31 - dry31);
}

float distortion_transfer(uint8_t shape, float drive, float bias, float x) {
    const float g = drive_for(shape, num::fmax(drive, 1.0f));
    const float u = g * x + bias;
    switch (shape) {
    case kDistHard:
        return num::clamp(u, -1.0f, 1.0f) - num::clamp(bias, -1.0f, 1.0f);
    case kDistFold:
        return std::sin(kHalfPi * u) - std::sin(kHalfPi * bias);
    default:
        return std::tanh(u) - std::tanh(bias);
    }
}

float distortion_tone_response(float tone, float presence_db, float freq_hz, float sample_rate) {
    const double p = std::exp(-2.0 * M_PI * 1000.0 / double(sample_rate));
    const double w = 2.0 * M_PI * double(freq_hz) / double(sample_rate);
    const std::complex<double> L = (1.0 - p) / (1.0 - p * std::polar(1.0, -w));
    const std::complex<double> T = L + double(num::clamp(tone, 0.0f, 1.0f)) * (1.0 - L);
    float c[5];
    Biquad::design_f32({EqHighShelf, 3000.0f, presence_db, 0.0f}, sample_rate, c);
    const double mag2 = std::norm(shelf_response(c, w));
    const double S = std::sqrt(num::fmax(mag2, 1e-24));
    return static_cast<float>(std::abs(T) * S);
}

float low_cut_response(float cutoff_hz, float freq_hz, float sample_rate) {
    const double r = std::pow(std::tan(M_PI * double(freq_hz) / double(sample_rate)) /
                                  std::tan(M_PI * double(num::fmax(cutoff_hz, 20.0f)) / double(sample_rate)),
                              4.0);
    return static_cast<float>(std::sqrt(r / (1.0 + r)));
}

StereoPair high_cut_response(float crossover_hz, float freq_hz, float sample_rate) {
    const double r = std::pow(std::tan(M_PI * double(freq_hz) / double(sample_rate)) /
                                  std::tan(M_PI * double(crossover_hz) / double(sample_rate)),
                              4.0);
    return {static_cast<float>(1.0 / (1.0 + r)), static_cast<float>(r / (1.0 + r))};
}

} // namespace orvel
