#include "quillkit/src/effects/distortion/distortion.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "framework/numeric.h"
#include "quillkit/src/effects/effect_constants.h"
#include "quillkit/src/effects/eq/equaliser.h"

namespace orvel {

namespace {
using namespace effect_constants;

// The Butterworth damping of the crossover and low-cut sections: k = 2 zeta = sqrt(2).
constexpr float kSqrt2 = 1.4142135f;

// The shaper's ring buffers: a power of two above the latency, indexed with a mask.
constexpr uint32_t kRingMask = kDistortionRing - 1;
// The 2x oversampler's half-band lowpass has 32 taps: the original sample lines up with
// the interpolated one at age 15 going up and at age 16 coming down (the centre tap 0.5),
// which together make the effect's latency.
constexpr uint32_t kHalfBandTaps = 32;
constexpr uint32_t kUpCentreAge = kHalfBandTaps / 2 - 1;
constexpr uint32_t kDownCentreAge = kHalfBandTaps / 2;
static_assert(kUpCentreAge + kDownCentreAge == kDistortionLatency && kDistortionLatency < kDistortionRing);

// Fold gets drive 1..20 mapped onto 1..8: more folds than eight only buzz.
constexpr float kMaxDrive = 20.0f, kFoldMaxDrive = 8.0f;
// The shapers' mean over one step: below these steps the difference quotient of the
// antiderivatives loses its digits, so the curve at the midpoint stands in (and sin h / h
// takes its series, whose next term h^4 / 120 is below 1e-14).
constexpr float kHardStepTolerance = 1e-6f;
constexpr float kSmoothStepTolerance = 0.001f;

// The tone control blends the signal with a one-pole lowpass at 1 kHz.
constexpr float kToneHz = 1000.0f;
constexpr double kToneHzD = 1000.0;
// The presence high shelf's corner, and its gain steps: 0.05 dB (the shelf is redesigned
// only when the rounded gain moves).
constexpr float kPresenceHz = 3000.0f;
constexpr float kPresenceStepsPerDb = 20.0f;
constexpr float kMaxPresenceDb = 12.0f;
// The output's DC blocker: a one-pole highpass at 10 Hz (the bias adds DC).
constexpr float kDcBlockHz = 10.0f;
// Input samples are held to +/-100 (+40 dB): room for any sane level, none for a blow-up.
constexpr float kInputBound = 100.0f;
// The low cut and the crossover stay at 20 Hz or above; a crossover that is not a number
// falls back to the parameter's default.
constexpr float kMinSplitHz = 20.0f;
constexpr float kCrossoverFallbackHz = 150.0f;
// The display response's floor: 10 log10(1e-24) = -240 dB.
constexpr double kResponseFloor = 1e-24;

// The automatic gain: slow (50 ms) and fast (5 ms) power followers of the input and the
// output; a fast input level 6 dB under the slow one (a power ratio of 1/4) resets the
// slow pair, so a sudden drop is not boosted. The gain follows in the log domain, 1 ms up
// and 2 ms down, at most 0.5 dB (0.0575 in natural log) per sample, between 0.02 and 16
// (-34 dB .. +24 dB), and holds while either level is below 1e-10 (-100 dB).
constexpr float kSlowLevelSeconds = 0.05f, kFastLevelSeconds = 0.005f;
constexpr float kGainUpSeconds = 0.001f, kGainDownSeconds = 0.002f;
constexpr float kDropRatio = 0.25f;
constexpr float kMinLevel = 1e-10f;
constexpr float kMinGain = 0.02f, kMaxGain = 16.0f;
constexpr float kMaxGainStep = 0.0575f;

// The odd-phase taps of the half-band lowpass, one half of its symmetric 32.
constexpr float kHalfBand[16] = {-1.5030151e-05f, 7.864987e-05f, -2.2725627e-04f, 5.1963807e-04f,
                                 -0.00103572f,    0.0018792506f, -0.0031812463f,  0.0051064654f,
                                 -0.0078678047f,  0.011759299f,  -0.017233156f,   0.025089966f,
                                 -0.037007011f,   0.057346255f,  -0.10220145f,    0.31698915f};

// All 32 taps, mirrored from the 16 above.
struct HalfBandTaps {
    float h[kHalfBandTaps];
    constexpr HalfBandTaps() : h() {
        for (uint32_t k = 0; k < kHalfBandTaps; ++k)
            h[k] = kHalfBand[k < kHalfBandTaps / 2 ? k : kHalfBandTaps - 1 - k];
    }
};
constexpr HalfBandTaps kTaps;

// Fixed-damping (Butterworth) state-variable section.
struct TwoPole {
    float bp, lp, hp;
};

[[gnu::always_inline]] inline TwoPole two_pole(StateVariableFilter& f, float v, float cutoff, float sr) {
    f.tune(cutoff, sr, kSqrt2);
    const float a1 = f.a1, a2 = f.a2, a3 = f.a3;
    if (!std::isfinite(f.s1) || !std::isfinite(f.s2)) f.s1 = f.s2 = 0.0f;
    const float e3 = v - f.s2;
    const float bp = a1 * f.s1 + a2 * e3;
    const float lp = f.s2 + a2 * f.s1 + a3 * e3;
    f.s1 = 2.0f * bp - f.s1;
    f.s2 = 2.0f * lp - f.s2;
    if (std::fabs(f.s1) < kFlushLevel && std::fabs(f.s2) < kFlushLevel) f.s1 = f.s2 = 0.0f;
    return {bp, lp, v - kSqrt2 * bp - lp};
}

float drive_for(uint8_t shape, float g) {
    return shape == kDistFold ? 1.0f + (g - 1.0f) * (kFoldMaxDrive - 1.0f) / (kMaxDrive - 1.0f) : g;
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

// Age-k entry of a ring whose newest entry is at `pos`.
float age(const float (&ring)[kDistortionRing], uint32_t pos, uint32_t k) {
    return ring[(pos - k) & kRingMask];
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

namespace {
// A shaper input with its soft antiderivative, computed when first needed.
struct SoftPoint {
    float x;
    bool known = false;
    float f = 0.0f;
    float antiderivative() {
        if (!known) {
            f = soft_antiderivative(x);
            known = true;
        }
        return f;
    }
};

float soft_mean(SoftPoint& x, SoftPoint& x_prev) {
    if (std::fabs(x.x - x_prev.x) <= kSmoothStepTolerance) return std::tanh((x.x + x_prev.x) / 2.0f);
    return (x.antiderivative() - x_prev.antiderivative()) / (x.x - x_prev.x);
}
} // namespace

float shaper_adaa(uint8_t shape, float x, float x_prev) {
    switch (shape) {
    case kDistHard: {
        if (std::fabs(x) <= 1.0f && std::fabs(x_prev) <= 1.0f) return (x + x_prev) / 2.0f;
        if (x >= 1.0f && x_prev >= 1.0f) return 1.0f;
        if (x <= -1.0f && x_prev <= -1.0f) return -1.0f;
        if (std::fabs(x - x_prev) <= kHardStepTolerance) return num::clamp((x + x_prev) / 2.0f, -1.0f, 1.0f);
        return (hard_antiderivative(x) - hard_antiderivative(x_prev)) / (x - x_prev);
    }
    case kDistFold: {
        const float m = (x + x_prev) / 2.0f;
        const float h = (x - x_prev) * kQuarterPi;
        const float s = std::fabs(h) < kSmoothStepTolerance ? 1.0f - h * h / 6.0f : std::sin(h) / h;
        return std::sin(kHalfPi * m) * s;
    }
    default: {
        SoftPoint a{x}, b{x_prev};
        return soft_mean(a, b);
    }
    }
}

namespace {
using Clamped = DistortionClamped;

Clamped clamp_settings(const DistortionSettings& p, float sample_rate) {
    Clamped c;
    c.tone = std::isfinite(p.tone) ? num::clamp(p.tone, 0.0f, 1.0f) : 0.5f;
    c.bias = std::isfinite(p.bias) ? num::clamp(p.bias, -1.0f, 1.0f) : 0.0f;
    c.keep = std::isfinite(p.keep) ? num::clamp(p.keep, 0.0f, 1.0f) : 0.0f;
    c.mix = std::isfinite(p.mix) ? num::clamp(p.mix, 0.0f, 1.0f) : 0.0f;
    const float presence =
        std::isfinite(p.presence) ? num::clamp(p.presence, -kMaxPresenceDb, kMaxPresenceDb) : 0.0f;
    c.presence =
        static_cast<float>(num::round_to<int32_t>(presence * kPresenceStepsPerDb)) / kPresenceStepsPerDb;
    c.drive = std::isfinite(p.drive) ? num::fmax(p.drive, 1.0f) : 1.0f;
    const float sr1 = num::fmax(sample_rate, 1.0f);
    c.low_cut_hz = std::isfinite(p.low_cut)
                       ? num::fmin(num::fmax(p.low_cut, kMinSplitHz), kMaxCornerRatio * sr1)
                       : kMinSplitHz;
    c.xover_hz = std::isfinite(p.crossover)
                     ? num::fmin(num::fmax(p.crossover, kMinSplitHz), kMaxCornerRatio * sr1)
                     : kCrossoverFallbackHz;
    c.shape = p.shape <= kDistFold ? p.shape : kDistSoft;
    return c;
}

// What the first stage hands to the last: the crossover's low band, the dry signal and the
// shaper's input.
struct Split {
    float low, dry, e;
};

// Coefficients, shape change, low cut and crossover; the shaper input enters the upsampler.
Split split_input(DistortionChannel& ch, const Clamped& s, float x_in, float sample_rate) {
    if (!(sample_rate == ch.coef_rate)) {
        ch.coef_rate = sample_rate;
        const float sr = sample_rate;
        ch.tone_pole = std::exp(-kTwoPi * kToneHz / sr);
        ch.k_50ms = 1.0f - std::exp(-1.0f / (kSlowLevelSeconds * sr));
        ch.k_5ms = 1.0f - std::exp(-1.0f / (kFastLevelSeconds * sr));
        ch.k_2ms = 1.0f - std::exp(-1.0f / (kGainDownSeconds * sr));
        ch.k_1ms = 1.0f - std::exp(-1.0f / (kGainUpSeconds * sr));
        ch.fade_step = 1.0f / (kFadeSeconds * sr);
        ch.dc_pole = std::exp(-kTwoPi * kDcBlockHz / sr);
    }
    const float x = std::isfinite(x_in) ? num::clamp(x_in, -kInputBound, kInputBound) : 0.0f;

    if (s.shape != ch.shape) {
        ch.prev_shape = ch.shape;
        ch.shape = s.shape;
        ch.shaper_prev_old = ch.shaper_prev;
        ch.shape_fade = 0.0f;
    }
    if (ch.shape_fade < 1.0f) ch.shape_fade = num::fmin(ch.shape_fade + ch.fade_step, 1.0f);

    const float lc = two_pole(ch.low_cut, x, s.low_cut_hz, sample_rate).hp;
    const TwoPole x1 = two_pole(ch.xover1, lc, s.xover_hz, sample_rate);
    const TwoPole x2 = two_pole(ch.xover2, x1.lp, s.xover_hz, sample_rate);
    Split out;
    out.low = x2.lp;
    out.dry = lc - 2.0f * kSqrt2 * x1.bp;
    const float high = out.dry - out.low;
    out.e = high + (1.0f - s.keep) * out.low;

    ch.up_pos = (ch.up_pos + 1) & kRingMask;
    ch.up_history[ch.up_pos] = ch.up_history[ch.up_pos + kDistortionRing] = out.e;
    return out;
}

// The upsampler's newest input in the second copy of its ring: ages 0 .. 31 lie at and
// before it.
const float* up_newest(const DistortionChannel& ch) {
    return ch.up_history + ch.up_pos + kDistortionRing;
}

// The upsampler's half-band sums of each channel, the channels side by side. The shaper
// works on differences between neighbouring inputs, so its input is summed in tap order,
// exactly as written.
template <size_t N> void upsample_sums(DistortionChannel* const (&ch)[N], float (&acc)[N]) {
    const float* newest[N];
    for (size_t c = 0; c < N; ++c)
        newest[c] = up_newest(*ch[c]);
    for (uint32_t k = 0; k < kHalfBandTaps; ++k)
        for (size_t c = 0; c < N; ++c)
            acc[c] += kTaps.h[k] * newest[c][-static_cast<ptrdiff_t>(k)];
}

// The decimator's half-band sum over the last 32 shaped half-sample values, as eight
// partial sums (the taps are symmetric, so the run oldest-first takes them in order).
float downsample_sum(const DistortionChannel& ch) {
    using V = float __attribute__((vector_size(32)));
    const float* run = ch.down_mid + ch.down_pos + 1; // ages 31 .. 0
    V acc{};
    for (uint32_t j = 0; j < kHalfBandTaps; j += 8) {
        V x, h;
        std::memcpy(&x, run + j, sizeof x);
        std::memcpy(&h, kTaps.h + j, sizeof h);
        acc += h * x;
    }
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

// Both phases of the upsampled signal through the shaper (and through the old shape
// during a shape change); the results enter the downsampler.
void shape_pair(DistortionChannel& ch, const Clamped& s, float mid) {
    const float main = up_newest(ch)[-static_cast<ptrdiff_t>(kUpCentreAge)];
    const float g = drive_for(ch.shape, s.drive);
    const float c = shaped_bias(ch.shape, s.bias);
    const float u1 = g * mid + s.bias;
    const float u2 = g * main + s.bias;
    if (ch.first_sample) {
        ch.first_sample = false;
        ch.shaper_prev = u1;
        ch.shaper_prev_old = u1;
        ch.shaper_prev_f_known = false;
    }
    float y1, y2;
    if (ch.shape == kDistSoft) {
        SoftPoint prev{ch.shaper_prev, ch.shaper_prev_f_known, ch.shaper_prev_f}, a{u1}, b{u2};
        y1 = soft_mean(a, prev) - c;
        y2 = soft_mean(b, a) - c;
        ch.shaper_prev_f_known = b.known;
        ch.shaper_prev_f = b.f;
    } else {
        y1 = shaper_adaa(ch.shape, u1, ch.shaper_prev) - c;
        y2 = shaper_adaa(ch.shape, u2, u1) - c;
        ch.shaper_prev_f_known = false;
    }
    ch.shaper_prev = u2;
    if (ch.shape_fade < 1.0f) {
        const float go = drive_for(ch.prev_shape, s.drive);
        const float co = shaped_bias(ch.prev_shape, s.bias);
        const float o1u = go * mid + s.bias;
        const float o2u = go * main + s.bias;
        const float o1 = shaper_adaa(ch.prev_shape, o1u, ch.shaper_prev_old) - co;
        const float o2 = shaper_adaa(ch.prev_shape, o2u, o1u) - co;
        ch.shaper_prev_old = o2u;
        y1 = o1 + ch.shape_fade * (y1 - o1);
        y2 = o2 + ch.shape_fade * (y2 - o2);
    }
    ch.down_pos = (ch.down_pos + 1) & kRingMask;
    ch.down_mid[ch.down_pos] = ch.down_mid[ch.down_pos + kDistortionRing] = y1;
    ch.down_main[ch.down_pos] = y2;
}

// Tone, presence, DC blocker, the delayed dry paths and the automatic gain.
float finish(DistortionChannel& ch, const Clamped& s, const Split& in, float d, float sample_rate) {
    ch.tone_lp = normal_or_zero(ch.tone_pole * ch.tone_lp + (1.0f - ch.tone_pole) * d);
    const float t = ch.tone_lp + s.tone * (d - ch.tone_lp);

    float pres;
    if (s.presence == 0.0f) {
        ch.presence_z1 = ch.presence_z2 = 0.0f;
        pres = t;
    } else {
        if (!(s.presence == ch.presence_key) || !(sample_rate == ch.presence_sr)) {
            ch.presence_key = s.presence;
            ch.presence_sr = sample_rate;
            Biquad::design_f32({EqHighShelf, kPresenceHz, s.presence, 0.0f}, sample_rate, ch.presence_coefs);
        }
        const float* pc = ch.presence_coefs;
        pres = pc[0] * t + ch.presence_z1;
        ch.presence_z1 = pc[1] * t - pc[3] * pres + ch.presence_z2;
        ch.presence_z2 = pc[2] * t - pc[4] * pres;
        if (std::fabs(ch.presence_z1) < kFlushLevel && std::fabs(ch.presence_z2) < kFlushLevel)
            ch.presence_z1 = ch.presence_z2 = 0.0f;
    }

    if (!std::isfinite(ch.dc_x1) || !std::isfinite(ch.dc_y1)) ch.dc_x1 = ch.dc_y1 = 0.0f;
    const float w = pres - ch.dc_x1 + ch.dc_pole * ch.dc_y1;
    ch.dc_x1 = pres;
    ch.dc_y1 = w;

    ch.delay_pos = (ch.delay_pos + 1) & kRingMask;
    ch.low_delay[ch.delay_pos] = in.low;
    ch.dry_delay[ch.delay_pos] = in.dry;
    ch.level_delay[ch.delay_pos] = in.e;
    const float low31 = age(ch.low_delay, ch.delay_pos, kDistortionLatency);
    const float dry31 = age(ch.dry_delay, ch.delay_pos, kDistortionLatency);
    const float e31 = age(ch.level_delay, ch.delay_pos, kDistortionLatency);

    float* slow = ch.level_slow;
    float* fast = ch.level_fast;
    const float in2 = e31 * e31, out2 = w * w;
    slow[0] = normal_or_zero(slow[0] + ch.k_50ms * (in2 - slow[0]));
    slow[1] = normal_or_zero(slow[1] + ch.k_50ms * (out2 - slow[1]));
    fast[0] = normal_or_zero(fast[0] + ch.k_5ms * (in2 - fast[0]));
    fast[1] = normal_or_zero(fast[1] + ch.k_5ms * (out2 - fast[1]));
    if (kDropRatio * slow[0] > fast[0]) {
        slow[0] = fast[0];
        slow[1] = fast[1];
    }

    if (slow[0] > kMinLevel && slow[1] > kMinLevel) {
        const float target = std::log(num::clamp(std::sqrt(slow[0] / slow[1]), kMinGain, kMaxGain));
        const float k = target >= ch.log_gain ? ch.k_1ms : ch.k_2ms;
        const float moved = ch.log_gain + num::clamp((target - ch.log_gain) * k, -kMaxGainStep, kMaxGainStep);
        if (!(moved == ch.log_gain)) ch.gain = std::exp(moved);
        ch.log_gain = moved;
    }
    return dry31 + s.mix * (ch.gain * w + s.keep * low31 - dry31);
}

template <size_t N>
void distort(DistortionChannel* const (&ch)[N], const DistortionSettings& p, const float (&in)[N],
             float (&out)[N], float sample_rate) {
    // The settings seldom move: the first channel keeps them clamped with what they came from.
    DistortionChannel& first = *ch[0];
    const DistortionSettings& f = first.clamped_from;
    if (!(p.drive == f.drive && p.tone == f.tone && p.mix == f.mix && p.bias == f.bias &&
          p.low_cut == f.low_cut && p.presence == f.presence && p.crossover == f.crossover &&
          p.keep == f.keep && p.shape == f.shape && sample_rate == first.clamped_rate)) {
        first.clamped = clamp_settings(p, sample_rate);
        first.clamped_from = p;
        first.clamped_rate = sample_rate;
    }
    const Clamped s = first.clamped;
    Split split[N];
    for (size_t c = 0; c < N; ++c)
        split[c] = split_input(*ch[c], s, in[c], sample_rate);
    float mid[N] = {};
    upsample_sums(ch, mid);
    for (size_t c = 0; c < N; ++c)
        shape_pair(*ch[c], s, 2.0f * mid[c]);
    for (size_t c = 0; c < N; ++c) {
        const float d =
            0.5f * age(ch[c]->down_main, ch[c]->down_pos, kDownCentreAge) + downsample_sum(*ch[c]);
        out[c] = finish(*ch[c], s, split[c], d, sample_rate);
    }
}
} // namespace

float DistortionChannel::process(const DistortionSettings& p, float x, float sample_rate) {
    DistortionChannel* const ch[1] = {this};
    float y[1];
    distort(ch, p, {x}, y, sample_rate);
    return y[0];
}

StereoPair process_distortion(DistortionChannel (&channels)[2], const DistortionSettings& p, float in_l,
                              float in_r, float sample_rate) {
    DistortionChannel* const ch[2] = {&channels[0], &channels[1]};
    float y[2];
    distort(ch, p, {in_l, in_r}, y, sample_rate);
    return {y[0], y[1]};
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
    const double p = std::exp(-2.0 * std::numbers::pi * kToneHzD / double(sample_rate));
    const double w = 2.0 * std::numbers::pi * double(freq_hz) / double(sample_rate);
    const std::complex<double> L = (1.0 - p) / (1.0 - p * std::polar(1.0, -w));
    const std::complex<double> T = L + double(num::clamp(tone, 0.0f, 1.0f)) * (1.0 - L);
    float c[5];
    Biquad::design_f32({EqHighShelf, kPresenceHz, presence_db, 0.0f}, sample_rate, c);
    const double mag2 = std::norm(shelf_response(c, w));
    const double S = std::sqrt(num::fmax(mag2, kResponseFloor));
    return static_cast<float>(std::abs(T) * S);
}

float low_cut_response(float cutoff_hz, float freq_hz, float sample_rate) {
    const double r = std::pow(
        std::tan(std::numbers::pi * double(freq_hz) / double(sample_rate)) /
            std::tan(std::numbers::pi * double(num::fmax(cutoff_hz, kMinSplitHz)) / double(sample_rate)),
        4.0);
    return static_cast<float>(std::sqrt(r / (1.0 + r)));
}

StereoPair high_cut_response(float crossover_hz, float freq_hz, float sample_rate) {
    const double r = std::pow(std::tan(std::numbers::pi * double(freq_hz) / double(sample_rate)) /
                                  std::tan(std::numbers::pi * double(crossover_hz) / double(sample_rate)),
                              4.0);
    return {static_cast<float>(1.0 / (1.0 + r)), static_cast<float>(r / (1.0 + r))};
}

} // namespace orvel
