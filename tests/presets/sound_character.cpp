#include "tests/presets/sound_character.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "src/dsp/vowel_tables.h"

namespace orvel::presets::character {
namespace {

using test_support::Stereo;
constexpr double kRate = kRenderRate;
constexpr float kVelocity = 0.8f;

double key_hz(double key) {
    return 440.0 * std::pow(2.0, (key - 69.0) / 12.0);
}

double db(double x) {
    return 10 * std::log10(std::max(x, 1e-30));
}

// |X|^2 of a Hann-windowed stretch of the mid signal, zero-padded to a power of two.
std::vector<double> power_spectrum(const Stereo& s, size_t first, size_t count, size_t& n_out) {
    size_t n = 1;
    while (n < 2 * count)
        n <<= 1;
    std::vector<std::complex<double>> x(n);
    for (size_t i = 0; i < count && first + i < s.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / count);
        x[i] = w * 0.5 * (s.left[first + i] + s.right[first + i]);
    }
    for (size_t i = 1, j = 0; i < n; ++i) { // bit reversal
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / len);
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> u = 1;
            for (size_t k = 0; k < len / 2; ++k, u *= w) {
                const auto a = x[i + k], b = x[i + k + len / 2] * u;
                x[i + k] = a + b, x[i + k + len / 2] = a - b;
            }
        }
    }
    std::vector<double> p(n / 2);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = std::norm(x[i]);
    n_out = n;
    return p;
}

// The energy within a quarter of f0 of each harmonic below `top_hz`, or with `peak_only` the
// strongest bin there (what noise around the harmonic hardly reaches).
std::vector<double> harmonic_energy(const std::vector<double>& p, size_t n, double f0, double top_hz,
                                    bool peak_only = false) {
    std::vector<double> e;
    const double bin = kRate / n;
    for (int k = 1; k * f0 < top_hz; ++k) {
        const size_t lo = static_cast<size_t>((k - 0.25) * f0 / bin),
                     hi = static_cast<size_t>((k + 0.25) * f0 / bin);
        double sum = 0;
        for (size_t i = lo; i <= hi && i < p.size(); ++i)
            sum = peak_only ? std::max(sum, p[i]) : sum + p[i];
        e.push_back(sum);
    }
    return e;
}

} // namespace

PresetRecord dry(const PresetRecord& sound) {
    PresetRecord r = sound;
    r.vib_depth = 0, r.jitter = 0, r.breath = 0, r.spread = 0;
    auto& e = r.effects;
    e.dist_mix = e.chorus_mix = e.delay_mix = e.reverb_mix = e.flanger_mix = e.fxfilter_mix = e.eq_mix =
        e.rotary_mix = 0;
    return r;
}

Envelope envelope(const PresetRecord& sound, uint8_t id, int key) {
    constexpr int kBend = 24;
    // After the attack (and most of a modulation envelope's decay), before a decaying sound fades.
    const double start =
        sound.sustain < 0.05f ? 0.01 : std::min(3.0, std::max(0.05, double(sound.attack)) + 0.3);
    const double length = sound.sustain < 0.05f ? std::clamp(double(sound.decay), 0.08, 0.5) : 0.5;
    Phrase p{{{0.0, start + length + 0.05, key}}, start + length + 0.1, kBend};
    const Stereo s = render_sound(dry(sound), id, p, kVelocity, 0.25);
    size_t n = 0;
    const auto power =
        power_spectrum(s, static_cast<size_t>(start * kRate), static_cast<size_t>(length * kRate), n);
    Envelope e;
    e.f0 = key_hz(key - kBend);
    for (double x : harmonic_energy(power, n, e.f0, 6000.0))
        e.db.push_back(db(x));
    return e;
}

Formants formants(const Envelope& e, const PresetRecord& sound) {
    Formants f;
    const std::vector<double>& l = e.db;
    const size_t n = l.size();
    if (n < 4) return f;
    const auto hz = [&](double k) { return (k + 1) * e.f0; };
    const double top = *std::max_element(l.begin(), l.end());
    // Local maxima over their neighbours.
    std::vector<size_t> maxima;
    for (size_t k = 0; k < n; ++k)
        if ((k == 0 || l[k] >= l[k - 1]) && (k + 1 == n || l[k] > l[k + 1]) && l[k] > top - 40)
            maxima.push_back(k);
    // F1: the loudest maximum below 1 kHz (the loudest of all where none lies there).
    size_t f1 = n;
    for (size_t k : maxima)
        if (hz(k) < 1000 && (f1 == n || l[k] > l[f1])) f1 = k;
    if (f1 == n) f1 = static_cast<size_t>(std::max_element(l.begin(), l.end()) - l.begin());
    f.f1_hz = hz(f1);
    // The -10 dB width, the edges interpolated between harmonics; the lowest harmonic bounds it.
    const double edge = l[f1] - 10;
    double lo = hz(0), hi = hz(n - 1);
    for (size_t k = f1; k-- > 0;)
        if (l[k] < edge) {
            lo = hz(k + (edge - l[k]) / (l[k + 1] - l[k]));
            break;
        }
    size_t upper = n - 1;
    for (size_t k = f1 + 1; k < n; ++k)
        if (l[k] < edge) {
            hi = hz(k - 1 + (l[k - 1] - edge) / (l[k - 1] - l[k]));
            upper = k;
            break;
        }
    f.f1_width_oct = std::log2(hi / lo);
    // Peaks above F1: each maximum past F1's upper edge that stands 6 dB over the lowest level
    // between it and the last peak counted (F1 first).
    size_t last = f1;
    for (size_t k : maxima) {
        if (k < upper) continue;
        const double valley = *std::min_element(l.begin() + last, l.begin() + k + 1);
        if (l[k] - valley >= 6)
            f.peaks_hz.push_back(hz(k)), last = k;
        else if (l[k] > l[last] && last != f1)
            last = k; // a higher top of the same peak
    }
    // The vowel: each vowel of the table drawn as its formants' resonances at the sound's
    // offsets and bandwidth scale, and compared with the measured envelope in dB over 100 Hz
    // to 4 kHz, both from their tops down to 40 dB under them.
    const auto& table = dsp::vowel_table(sound.vowel_table);
    const auto shape = [](double x, double top) { return std::max(x - top, -40.0); };
    double best = INFINITY;
    for (size_t v = 0; v < dsp::kVowelCount; ++v) {
        std::vector<double> model(n);
        for (size_t k = 0; k < n; ++k) {
            double sum = 0;
            for (size_t j = 0; j < table[v].size(); ++j) {
                const double fj = std::max(30.0, double(table[v][j].freq_hz + sound.formant_freq[j]));
                const double half = 0.5 * std::max(1.0, double(table[v][j].bandwidth_hz * sound.grain_decay));
                const double x = (hz(k) - fj) / half;
                sum += std::pow(10.0, (table[v][j].level_db + sound.formant_db[j]) / 10.0) / (1.0 + x * x);
            }
            model[k] = db(sum);
        }
        const double model_top = *std::max_element(model.begin(), model.end());
        double d = 0;
        int count = 0;
        for (size_t k = 0; k < n; ++k)
            if (hz(k) >= 100 && hz(k) <= 4000) {
                const double diff = shape(l[k], top) - shape(model[k], model_top);
                d += diff * diff, ++count;
            }
        if (count && d / count < best) best = d / count, f.vowel = "ieaou"[v];
    }
    return f;
}

double centroid_hz(const PresetRecord& sound, uint8_t id) {
    const Stereo s = render_sound(sound, id, held(60, 1.2, 0.0), kVelocity, 0.25);
    // A short sound from its start, a held one after its onset.
    const double from = sound.sustain < 0.05f ? 0.0 : 0.1, span = sound.sustain < 0.05f ? 0.3 : 1.0;
    size_t n = 0;
    const auto p = power_spectrum(s, static_cast<size_t>(from * kRate), static_cast<size_t>(span * kRate), n);
    double sum = 0, weighted = 0;
    for (size_t i = 1; i < p.size(); ++i) {
        const double f = i * kRate / n;
        if (f < 20 || f > 20000) continue;
        sum += p[i], weighted += f * p[i];
    }
    return sum > 0 ? weighted / sum : 0;
}

Attack attack(const PresetRecord& sound, uint8_t id) {
    const Stereo s = render_sound(sound, id, held(60, 0.5, 0.1), kVelocity, 0.25);
    const auto at = [&](size_t i) { return std::max(std::fabs(s.left[i]), std::fabs(s.right[i])); };
    double peak = 0, early = 0;
    for (size_t i = 0; i < s.size(); ++i)
        peak = std::max(peak, double(at(i)));
    for (size_t i = 0; i < static_cast<size_t>(0.0005 * kRate); ++i)
        early = std::max(early, double(at(i)));
    Attack a;
    a.early = peak > 0 ? early / peak : 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (at(i) >= 0.5 * peak) {
            a.t_half_ms = 1000.0 * i / kRate;
            break;
        }
    return a;
}

double cross_note_db(const PresetRecord& played, uint8_t id, float held_velocity, float other) {
    // Without glide and jitter: a gliding G5 sweeps over the C4's harmonics, and jitter's draws
    // differ with the voices sounding; neither is the G5's velocity.
    PresetRecord sound = played;
    sound.glide = 0, sound.jitter = 0;
    // A short sound is heard while it still sounds; a held one after the G5's glide has arrived.
    const bool short_sound = sound.sustain < 0.05f;
    const double enter = short_sound ? 0.01 : 1.85, from = short_sound ? 0.02 : 2.15,
                 span = short_sound ? 0.1 : 0.6;
    const PhraseNote c4{0.0, 2.9, 60, held_velocity}, g5{enter, from + span + 0.1, 79, other};
    double between = 0; // the C4 alone midway between its harmonics
    const auto harmonics = [&](const Phrase& p) {
        const Stereo s = render_sound(sound, id, p, 1.0f, 0.25);
        size_t n = 0;
        const auto power =
            power_spectrum(s, static_cast<size_t>(from * kRate), static_cast<size_t>(span * kRate), n);
        if (p.notes.size() == 1 && p.notes[0].key == 60) {
            const auto half = harmonic_energy(power, n, 0.5 * key_hz(60), 4000.0, true);
            for (size_t k = 0; k < half.size(); k += 2)
                between += half[k]; // every second line of the half-f0 comb lies between C4's harmonics
        }
        return harmonic_energy(power, n, key_hz(60), 4000.0, true);
    };
    const auto alone = harmonics({{c4}, 3.0}), with = harmonics({{c4, g5}, 3.0}),
               g5_alone = harmonics({{g5}, 3.0});
    // The G5's own sound (its noise, its glide, its reverb) taken off by its power alone.
    double a = 0, w = 0;
    for (size_t k = 0; k < alone.size(); ++k)
        if ((k + 1) % 3 != 0) // G5 lies an octave and a fifth up: every third harmonic
            a += alone[k], w += std::max(with[k] - g5_alone[k], 0.0);
    // NaN: no harmonics of its own to follow (a noise sound).
    return a > 10 * between && a > 1e-12 ? db(w) - db(a) : NAN;
}

} // namespace orvel::presets::character
