// Voice parameters, the voice's modulation record, and the five formants computed
// from them (frequencies, bandwidths, levels) with the grain amplitudes that keep the
// loudness steady across pitch and bandwidth.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "quillkit/src/params/enums.h"

namespace orvel {

class SynthParams;
class SmootherSet;

// Formants per voice: F1..F5.
inline constexpr size_t kFormantCount = 5;
// A formant at or below this level is silent: it gets no gain, no grain, no pulses.
inline constexpr float kSilentFormantDb = -60.0f;

// The voice parameters of one sample (times in seconds, offsets in Hz and dB).
struct VoiceParams {
    std::array<float, kFormantCount> freq_offset{};  // Hz, F1..F5 (hz_1..hz_5)
    std::array<float, kFormantCount> level_offset{}; // dB, F1..F5 (db_1..db_5)
    float rise = 0.003f;                             // s (rise, ms x 0.001)
    float bandwidth_scale = 1.0f;                    // g_dec
    float length = 0.02f;                            // s (len, ms x 0.001)
    float octave = 0.0f;                             // 0..3
    float vowel_x = 0.71f;                           // along F2
    float vowel_y = 0.67f;                           // along F1
    float vibrato_rate = 5.5f;                       // Hz
    float vibrato_depth = 15.0f;                     // cents
    float jitter = 0.05f;
    float breath = 0.05f;
    float glide = 0.0f; // s
    uint8_t table = uint8_t(VowelTable::Tenor);
    bool vosim = false; // SoundModel Vosim

    // The `table` parameter's index as the voice uses it (past the last table, or
    // negative: Bass).
    static uint8_t table_index(int32_t value) {
        return (value >= 0 && size_t(value) < enum_count<VowelTable>()) ? uint8_t(value) : uint8_t(0);
    }

    // From the parameters' current plain (unsmoothed) values. Any thread.
    static VoiceParams from_params(const SynthParams& p);
    // From the parameters' smoothed values, advancing each smoother one sample. Audio
    // thread, once per sample.
    static VoiceParams next_smoothed(SynthParams& p);
    // Links every smoothed field of `v` to its parameter (build time).
    static void link_smoothed(SynthParams& p, VoiceParams& v, SmootherSet& set);
    // The unsmoothed fields: table and model.
    void read_codes(const SynthParams& p);
};

// One voice's modulation for one sample: the pitch ratio, then the route sums of the
// destinations VowelX .. F2Freq in their order. The default is neutral.
struct VoiceModulation {
    float pitch_ratio = 1.0f;
    float vowel_x = 0.0f;
    float vowel_y = 0.0f;
    float formant_shift = 0.0f; // octaves
    float bandwidth = 0.0f;
    float rise = 0.0f;
    float length = 0.0f;
    float octave = 0.0f;
    float vibrato_depth = 0.0f;
    float jitter = 0.0f;
    float breath = 0.0f;
    float f2_freq = 0.0f; // octaves, F2 alone
};

struct Formant {
    float freq = 0.0f;      // Hz
    float bandwidth = 0.0f; // Hz
    float level = 0.0f;     // dB
};

// Seventeen floats: F1..F5 (frequency, bandwidth, level), then the effective vowel
// position after modulation and clamping.
struct FormantSet {
    std::array<Formant, kFormantCount> formants{};
    float vowel_x = 0.0f;
    float vowel_y = 0.0f;
};
static_assert(sizeof(FormantSet) == (3 * kFormantCount + 2) * sizeof(float));

namespace dsp {

// Formant frequencies, bandwidths and levels of a vowel position. Pure.
FormantSet compute_formants(const VoiceParams& params, const VoiceModulation& mod);

// Grain amplitudes for fundamental `f0` (Hz) and rise `rise_s` (s), F1..F5. Pure.
std::array<float, kFormantCount> formant_gains(const FormantSet& set, float f0, float rise_s);

// formant_gains in two steps, for a caller that keeps the part that does not depend on
// f0: the linear levels, the envelope areas and the summed energy term.
struct FormantGainTerms {
    std::array<double, kFormantCount> g{};    // linear levels
    std::array<double, kFormantCount> area{}; // envelope areas K
    std::array<bool, kFormantCount> usable{}; // level above -60 dB and a usable area
    double sum_g2 = 0.0;
    double energy = 0.0; // sum of g^2 J / K^2 over the usable formants
};
FormantGainTerms formant_gain_terms(const FormantSet& set, float rise_s);
std::array<float, kFormantCount> formant_gains(const FormantGainTerms& terms, float f0);

} // namespace dsp

} // namespace orvel
