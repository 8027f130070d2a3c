#include "src/dsp/formants.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"
#include "quillkit/src/params/smoother_set.h"
#include "src/dsp/vowel_tables.h"
#include "src/params/synth_params.h"

namespace orvel {

static_assert(kFormantCount == kFormantRows);

namespace dsp {
namespace {

// The vowel plane: x runs along F2 from 2500 Hz (x = 0) down to 500 Hz (x = 1), y along
// F1 from 250 Hz (y = 0) up to 850 Hz (y = 1).
constexpr float kF2AtX0 = 2500.0f, kF2Span = 2000.0f;
constexpr float kF1AtY0 = 250.0f, kF1Span = 600.0f;
// Keeps the inverse-distance weight of a vowel finite when the position sits on it.
constexpr float kDistanceFloor = 0.00001f;
// The formants stay within 50 Hz .. 12 kHz, bandwidths at 5 Hz or more.
constexpr float kMinFormantHz = 50.0f, kMaxFormantHz = 12000.0f;
constexpr float kMinBandwidthHz = 5.0f;
// The gains: rises below 1 us count as 1 us, f0 as 20..400 Hz; a level is held at
// +300 dB, where its square stays finite; a grain's gain at 4.
constexpr double kMinRiseSeconds = 0.000001;
constexpr double kMinGainF0 = 20.0, kMaxGainF0 = 400.0;
constexpr double kMaxLevelDb = 300.0;
constexpr double kMaxGrainGain = 4.0;

// Per table: each vowel's place on the vowel plane and the logarithms of its F3..F5,
// derived once from the constant tables.
struct TablePlane {
    std::array<float, kVowelCount> x{}, y{};
    std::array<std::array<float, 3>, kVowelCount> log_f345{};
};

std::array<TablePlane, kVowelTableCount> build_planes() {
    std::array<TablePlane, kVowelTableCount> planes{};
    for (int t = 0; t < kVowelTableCount; ++t) {
        for (size_t v = 0; v < kVowelCount; ++v) {
            const Vowel& vowel = kVowelTables[t][v];
            planes[t].x[v] = num::clamp((kF2AtX0 - vowel[1].freq_hz) / kF2Span, 0.0f, 1.0f);
            planes[t].y[v] = num::clamp((vowel[0].freq_hz - kF1AtY0) / kF1Span, 0.0f, 1.0f);
            for (size_t k = 0; k < 3; ++k)
                planes[t].log_f345[v][k] = std::log(vowel[k + 2].freq_hz);
        }
    }
    return planes;
}

const std::array<TablePlane, kVowelTableCount>& planes() {
    static const std::array<TablePlane, kVowelTableCount> p = build_planes();
    return p;
}

} // namespace

FormantSet compute_formants(const VoiceParams& params, const VoiceModulation& mod) {
    FormantSet out;
    const float x = num::clamp(params.vowel_x + mod.vowel_x, 0.0f, 1.0f);
    const float y = num::clamp(params.vowel_y + mod.vowel_y, 0.0f, 1.0f);
    out.vowel_x = x;
    out.vowel_y = y;

    const uint8_t t = params.table < kVowelTableCount ? params.table : 0;
    const VowelTableData& table = kVowelTables[t];
    const TablePlane& plane = planes()[t];

    std::array<float, kVowelCount> n{};
    float total = 0.0f;
    for (size_t v = 0; v < kVowelCount; ++v) {
        const float dx = plane.x[v] - x;
        const float dy = plane.y[v] - y;
        n[v] = 1.0f / (dx * dx + dy * dy + kDistanceFloor);
        total += n[v];
    }
    for (size_t v = 0; v < kVowelCount; ++v)
        n[v] /= total;

    std::array<float, kFormantCount> base{};
    base[0] = kF1AtY0 + kF1Span * y;
    base[1] = kF2AtX0 - kF2Span * x;
    for (size_t k = 2; k < kFormantCount; ++k) {
        float log_sum = 0.0f;
        for (size_t v = 0; v < kVowelCount; ++v)
            log_sum += n[v] * plane.log_f345[v][k - 2];
        base[k] = std::exp(log_sum);
    }

    const float m = std::exp2(mod.formant_shift);
    const float m2 = std::exp2(mod.formant_shift + mod.f2_freq);
    const float bw_mult = params.bandwidth_scale * std::exp2(2.0f * mod.bandwidth);

    for (size_t k = 0; k < kFormantCount; ++k) {
        float level = 0.0f, bandwidth = 0.0f;
        for (size_t v = 0; v < kVowelCount; ++v) {
            level += n[v] * table[v][k].level_db;
            bandwidth += n[v] * table[v][k].bandwidth_hz;
        }
        const float mult = k == 1 ? m2 : m;
        Formant& f = out.formants[k];
        f.freq = num::clamp(num::fmax(base[k] + params.freq_offset[k], kMinFormantHz) * mult, kMinFormantHz,
                            kMaxFormantHz);
        f.level = level + params.level_offset[k];
        // fmax also turns a NaN product into the floor.
        f.bandwidth = num::fmax(bandwidth * bw_mult, kMinBandwidthHz);
    }
    return out;
}

FormantGainTerms formant_gain_terms(const FormantSet& set, float rise_s) {
    // Double precision: the envelope area cancels badly in single precision for wide
    // bandwidths and long rises.
    const double T = num::fmax(double(rise_s), kMinRiseSeconds);
    const double w = std::numbers::pi / T;
    const double w2 = w * w;

    FormantGainTerms t;
    for (size_t k = 0; k < kFormantCount; ++k) {
        const Formant& f = set.formants[k];
        // A NaN level counts as silent.
        const double g =
            f.level > kSilentFormantDb ? std::pow(10.0, num::fmin(double(f.level), kMaxLevelDb) / 20.0) : 0.0;
        t.g[k] = g;
        t.sum_g2 += g * g;
        const double a = std::numbers::pi * double(f.bandwidth);
        const double e = std::exp(-a * T);
        const double E = e * e;
        const double b = 2.0 * a;
        // With env the raised-cosine rise over [0, T] and 1 after it: K = the integral of
        // env(t) e^(-a t), J = the integral of env(t)^2 e^(-2 a t), both from 0 to infinity.
        const double K = 0.5 * (1.0 - e) / a - 0.5 * (1.0 + e) * a / (a * a + w2) + e / a;
        const double J = 0.25 * (1.5 * (1.0 - E) / b - 2.0 * (1.0 + E) * b / (b * b + w2) +
                                 0.5 * (1.0 - E) * b / (b * b + 4.0 * w2)) +
                         E / b;
        t.area[k] = K;
        // An area that is not a positive finite number (infinite bandwidth, infinite
        // rise) would turn the gain into NaN or infinity: that formant stays silent.
        t.usable[k] = g > 0.0 && std::isfinite(K) && K > 0.0 && std::isfinite(J);
        if (t.usable[k]) t.energy += g * g * J / (K * K);
    }
    return t;
}

std::array<float, kFormantCount> formant_gains(const FormantGainTerms& t, float f0) {
    std::array<float, kFormantCount> amp{};
    if (!(t.energy > 0.0) || !std::isfinite(t.energy)) return amp;
    const double f0c = num::clamp(double(f0), kMinGainF0, kMaxGainF0);
    const double c = std::sqrt(t.sum_g2 / (2.0 * std::numbers::pi * f0c * t.energy));
    if (!std::isfinite(c)) return amp;
    for (size_t k = 0; k < kFormantCount; ++k)
        if (t.usable[k]) amp[k] = float(num::fmin(t.g[k] * c / t.area[k], kMaxGrainGain));
    return amp;
}

std::array<float, kFormantCount> formant_gains(const FormantSet& set, float f0, float rise_s) {
    return formant_gains(formant_gain_terms(set, rise_s), f0);
}

} // namespace dsp

VoiceParams VoiceParams::from_params(const SynthParams& p) {
    VoiceParams v;
    for (size_t k = 0; k < kFormantCount; ++k) {
        v.freq_offset[k] = p.formants[k].hz->value();
        v.level_offset[k] = p.formants[k].db->value();
    }
    v.rise = p.rise->value() * 0.001f;
    v.bandwidth_scale = p.g_dec->value();
    v.length = p.len->value() * 0.001f;
    v.octave = p.oct->value();
    v.vowel_x = p.vx->value();
    v.vowel_y = p.vy->value();
    v.vibrato_rate = p.vib_r->value();
    v.vibrato_depth = p.vib_d->value();
    v.jitter = p.jitter->value();
    v.breath = p.breath->value();
    v.glide = p.glide->value();
    v.read_codes(p);
    return v;
}

void VoiceParams::read_codes(const SynthParams& p) {
    table = table_index(p.table->value());
    vosim = p.model->value() == int32_t(SoundModel::Vosim);
}

void VoiceParams::link_smoothed(SynthParams& p, VoiceParams& v, SmootherSet& set) {
    // The times are in ms.
    set.add(*p.rise, v.rise, 0.001f);
    set.add(*p.g_dec, v.bandwidth_scale);
    set.add(*p.len, v.length, 0.001f);
    set.add(*p.oct, v.octave);
    set.add(*p.vx, v.vowel_x);
    set.add(*p.vy, v.vowel_y);
    for (size_t k = 0; k < kFormantCount; ++k) {
        set.add(*p.formants[k].hz, v.freq_offset[k]);
        set.add(*p.formants[k].db, v.level_offset[k]);
    }
    set.add(*p.vib_r, v.vibrato_rate);
    set.add(*p.vib_d, v.vibrato_depth);
    set.add(*p.jitter, v.jitter);
    set.add(*p.breath, v.breath);
    set.add(*p.glide, v.glide);
}

VoiceParams VoiceParams::next_smoothed(SynthParams& p) {
    VoiceParams v;
    SmootherSet set;
    link_smoothed(p, v, set);
    set.step_all();
    v.read_codes(p);
    return v;
}

} // namespace orvel
