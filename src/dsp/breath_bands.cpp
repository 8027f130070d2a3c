#include "src/dsp/breath_bands.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"

namespace orvel {

namespace {

// The bands stay above 20 Hz and below 0.9 x Nyquist (as the highest formant a period
// starts), and their resonance at most 0.99, so the damping 2 (1 - q) never reaches 0.
constexpr float kMinCutoff = 20.0f;
constexpr float kMaxCutoffFraction = 0.45f;
constexpr float kMaxResonance = 0.99f;

} // namespace

void BreathBands::tune(V cutoff, V resonance, float sample_rate) {
    for (int i = 0; i < kLanes; ++i) {
        if (!std::isfinite(s1[i]) || !std::isfinite(s2[i])) s1[i] = s2[i] = 0.0f;
        Tuning& t = tuning[size_t(i)];
        if (cutoff[i] == t.input_cutoff && resonance[i] == t.input_resonance && sample_rate == t.input_rate)
            continue;
        t.input_cutoff = cutoff[i];
        t.input_resonance = resonance[i];
        t.input_rate = sample_rate;
        const float sr = num::fmax(sample_rate, 1.0f);
        const float fc = num::fmin(num::fmax(cutoff[i], kMinCutoff), kMaxCutoffFraction * sr);
        const float k = 2.0f * (1.0f - num::fmin(num::fmax(resonance[i], 0.0f), kMaxResonance));
        if (fc != t.cached_cutoff || sr != t.cached_rate) {
            t.cached_cutoff = fc;
            t.cached_rate = sr;
            t.g = std::tan(fc * std::numbers::pi_v<float> / sr);
        }
        const float g = t.g;
        const float a = 1.0f / ((k + g) * g + 1.0f);
        twice_a1[i] = 2.0f * a;
        twice_a2[i] = 2.0f * (g * a);
        twice_a3[i] = 2.0f * (g * (g * a));
    }
}

} // namespace orvel
