// The two band-passes that shape a voice's breath noise.
#pragma once

#include <array>

namespace orvel {

// The two band-passes that shape the breath noise, following F2 and F3, as the two lanes
// of one vector: two-integrator state-variable filters with trapezoidal integration, so
// that each sample advances both at once. Each lane's coefficients are recomputed only
// when its cutoff, resonance or rate changes.
struct BreathBands {
    static constexpr int kLanes = 2;
    // The two lanes in a register of four (the others unused): a vector of two floats the compiler
    // may keep in a general register over the voice's loop, and move in and out at every sample.
    using V = float __attribute__((vector_size(2 * kLanes * sizeof(float))));
    V s1{}, s2{};
    V twice_a1{}, twice_a2{}, twice_a3{}; // the filter's coefficients, doubled
    struct Tuning {
        float input_cutoff = __builtin_nanf(""), input_resonance = __builtin_nanf(""),
              input_rate = __builtin_nanf("");
        float cached_cutoff = __builtin_nanf("");
        float cached_rate = __builtin_nanf("");
        float g = 0.0f;
    };
    std::array<Tuning, kLanes> tuning{};

    // Coefficients for each lane's cutoff (Hz) and resonance (0..1) at a sample rate (Hz);
    // only what changed is recomputed. A lane whose state is not finite restarts from 0
    // here (the voice tunes once per period; with finite input and clamped coefficients
    // the state cannot leave the finite range in between).
    void tune(V cutoff, V resonance, float sample_rate);
    void clear() { s1 = s2 = V{}; }
    // One band-pass sample of both lanes with the current coefficients.
    V bandpass(float x) { return bandpass(x, twice_a1, twice_a2, twice_a3, s1, s2); }
    // The same on coefficients and a state held elsewhere (in registers over a loop). The
    // filter's step, band = d a2 + a1 s1, low = d a3 + (a2 s1 + s2), then s1 = 2 band - s1
    // and s2 = 2 low - s2, with the doubling taken into the coefficients: doubling is exact,
    // so the values are the same, one step shorter from state to state (the voice's serial
    // work per sample when nothing else runs beside it).
    static V bandpass(float x, V twice_a1, V twice_a2, V twice_a3, V& s1, V& s2) {
        const V d = x - s2;
        const V twice_band = d * twice_a2 + twice_a1 * s1;
        const V twice_low = d * twice_a3 + (twice_a2 * s1 + (s2 + s2));
        s1 = twice_band - s1;
        s2 = twice_low - s2;
        return 0.5f * twice_band;
    }
};

} // namespace orvel
