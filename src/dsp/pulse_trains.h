// The VOSIM voice's five pulse trains, one per formant, as the lanes of vectors.
#pragma once

#include <cstdint>
#include <cstring>

#include "src/dsp/fast_math.h"
#include "src/dsp/formants.h"
#include "src/dsp/grain_bank.h"
#include "src/dsp/jump_smoother.h"
#include "src/dsp/vector_width.h"

namespace orvel {

// One formant's pulse train as a record (a view of a lane of PulseTrains).
struct VosimPulseTrain {
    float phase = 0.0f;     // within the current pulse cycle, 0..1
    float increment = 0.0f; // pulse cycles per sample
    uint32_t pulses_done = 0;
    uint32_t pulse_total = 0;
    float width = 1.0f; // part of a pulse cycle that the sin^2 lobe fills
    float amplitude = 0.0f;
    float decay = 0.0f; // amplitude factor at each new pulse
    bool active = false;
};

// The five pulse trains as lanes of vectors, formant k in lane k (lanes 5 to 7 stay
// silent), so that a sample advances all of them at once. A train that is not running
// holds amplitude and increment 0: its lane adds exactly 0 and stands still.
struct PulseTrains {
    static constexpr int kLanes = 8;
    static_assert(kFormantCount <= size_t(kLanes));
    using V = float __attribute__((vector_size(kLanes * sizeof(float))));
    using M = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));
    V phase{}, increment{}, width = V{} + 1.0f, amplitude{}, decay{};
    V inverse_increment{}, bend{}; // of a running train: 1 / increment, its lobes' corner per unit amplitude
    V wrap_at = V{} + 2.0f;        // the least phase whose step reaches 1 (2: none)
    M pulses_done{}, pulse_total{};
    M active{}; // -1 in a running train's lane, else 0
    bool any = false;

    VosimPulseTrain train(size_t k) const;
    void start(size_t k, const VosimPulseTrain& t);
    void stop_all();
    // The trains' sums for the next n (1 .. GrainBank::kMaxRun) samples into sums[0 .. n)
    // (lanes added in formant order); then n samples on. The lobe corners passed go into
    // `line`, at their samples of the run that begins at its current sample. W: the
    // build's vector width (dsp/vector_width.h).
    template <int W = dsp::kBuildWidth>
    [[gnu::always_inline]] void render_run(uint32_t n, float inverse_width, float* sums, JumpSmoother& line);

  private:
    // The phases and amplitudes, held in registers over a run.
    struct Lanes {
        V phase, amplitude;

        [[gnu::always_inline]] explicit Lanes(const PulseTrains& t)
            : phase(t.phase), amplitude(t.amplitude) {}
        [[gnu::always_inline]] void store(PulseTrains& t) const {
            t.phase = phase;
            t.amplitude = amplitude;
        }
        // One sample on: the phase, and where it reaches 1 the next pulse (counted where the
        // ends are found). Returns the phase just stepped, before it wraps.
        [[gnu::always_inline]] V step(const PulseTrains& t);
    };
    // What the steps of a run after the first read: its length and lobe width, each sample's
    // lobes and phases, and the line's slots from the run's first sample.
    struct Run {
        uint32_t n;
        float inverse_width;
        float* line;
        V lobes[GrainBank::kMaxRun + 1]; // (one more: the last pair of an odd count)
        V stepped[GrainBank::kMaxRun];   // just stepped, not yet wrapped
    };
    // The steps of render_run, in their order: the trains n samples on and each sample's
    // lobes; each train's lobe corners into the line, and a train that gave its last pulse
    // stopped at its sample; the lobes' sums in formant order.
    template <int W> [[gnu::always_inline]] void step_lobes(Run& r);
    void place_corners(Run& r, const Lanes& first);
    void place_train_corners(Run& r, size_t k, float before, float a);
    static void sum_lanes(const Run& r, float* sums);
};

// Inlined into the voice loop, so that it takes the vector width of its build.
//
// The trains run sample by sample with their state in registers and no test: where a lane's
// phase reaches 1 (known from the phase before the step: `wrap_at`) the step takes 1 off
// and the amplitude decays, by selects, and each sample keeps its lobes and its phases just
// stepped (not yet wrapped). Each train's pulse and lobe ends, a few per run, are then found
// from those phases, train by train, each from where the increment says it falls (less two
// samples for rounding, then a step or two on to the exact sample): the lobe corners go into
// the line there, and a train that gave its last pulse is stopped there (the loop ran its
// lane on). No test per sample and lane, and no branch that the lobes' irregular timing
// would foil.
template <int W>
[[gnu::always_inline]] inline void PulseTrains::render_run(uint32_t n, float inverse_width, float* sums,
                                                           JumpSmoother& line) {
    static_assert(GrainBank::kMaxRun + 2 * JumpSmoother::kHalf <= JumpSmoother::kSize);
    Run r;
    r.n = n;
    r.inverse_width = inverse_width;
    r.line = line.slots(); // the caller took the line out of silence
    const Lanes first(*this);
    step_lobes<W>(r);
    place_corners(r, first);
    sum_lanes(r, sums);
}

[[gnu::always_inline]] inline PulseTrains::V PulseTrains::Lanes::step(const PulseTrains& t) {
    const M wrapped = phase >= t.wrap_at;
    phase += t.increment;
    const V stepped = phase;
    phase -=
        reinterpret_cast<V>(wrapped & reinterpret_cast<M>(V{} + 1.0f)); // exact: phase is in [1, 2) there
    amplitude = wrapped ? amplitude * t.decay : amplitude;
    return stepped;
}

template <int W> [[gnu::always_inline]] inline void PulseTrains::step_lobes(Run& r) {
    Lanes l(*this);
    // The lobes, sin(pi x)^2 with x = phase / width, 0 from x = 1 on: x / 2 from the phase
    // times half the inverse width, held at 1/2 (halving is exact, so the same as x times 1/2).
    const float half_inverse_width = 0.5f * r.inverse_width;
    const auto lobe = [half_inverse_width](auto phases, auto amplitudes) __attribute__((always_inline)) {
        using P = decltype(phases);
        const P half_x = phases * half_inverse_width;
        const P s = dsp::sin_half_turn(half_x < 0.5f ? half_x : P{} + 0.5f);
        return s * s * amplitudes;
    };
    const uint32_t n = r.n;
    if constexpr (dsp::WidthPlan<W>::kTwoRowsOfEight) {
        // Two samples at a time: their phases and amplitudes side by side as one vector. (With
        // an odd count the last pair's second half is past the run and unused.)
        for (uint32_t s = 0; s < n; s += 2) {
            const Lanes a = l;
            r.stepped[s] = l.step(*this);
            const Lanes b = l;
            if (s + 1 < n) r.stepped[s + 1] = l.step(*this);
            const auto out =
                lobe(dsp::concat<kLanes>(a.phase, b.phase), dsp::concat<kLanes>(a.amplitude, b.amplitude));
            std::memcpy(&r.lobes[s], &out, sizeof out);
        }
    } else {
        // A sample at a time: two samples' lanes together are wider than the registers.
        for (uint32_t s = 0; s < n; ++s) {
            const Lanes a = l;
            r.stepped[s] = l.step(*this);
            r.lobes[s] = lobe(a.phase, a.amplitude);
        }
    }
    l.store(*this);
}

[[gnu::always_inline]] inline void PulseTrains::place_corners(Run& r, const Lanes& first) {
    for (size_t k = 0; k < kFormantCount; ++k)
        if (active[k]) place_train_corners(r, k, first.phase[k], first.amplitude[k]);
    static_assert(kFormantCount == 5 && kLanes == 8, "one lane per formant below");
    any = active[0] | active[1] | active[2] | active[3] | active[4];
}

// Train k's corners over the run, from its phase `before` the run's first sample and that
// pulse's amplitude `a`.
[[gnu::always_inline]] inline void PulseTrains::place_train_corners(Run& r, size_t k, float before, float a) {
    const uint32_t n = r.n;
    const float inverse_width = r.inverse_width;
    const float w = width[k], step = inverse_increment[k], b = bend[k], d = decay[k];
    const int32_t total = pulse_total[k];
    // The first sample from `j` on whose step takes the lane's phase times `scale` to 1,
    // `before` being the phase before sample j (none: n or more). (A running train's
    // increment is above 0, so `steps` is a number where it is 3 or more.)
    const auto reach = [&](uint32_t j, float before, float target, float scale)
        __attribute__((always_inline)) {
        const float steps = (target - before) * step;
        if (steps >= 3.0f) j += uint32_t(std::min(steps, float(n))) - 2;
        while (j < n && !(r.stepped[j][k] * scale >= 1.0f))
            ++j;
        return j;
    };
    int32_t pulses = pulses_done[k];
    for (uint32_t j = 0; j < n;) {
        // A lobe ends where its step takes x to 1 (a lobe begun past its width has ended),
        // the pulse where its phase reaches 1, and there the next lobe begins, unless that
        // was the train's last pulse.
        const uint32_t close = before * inverse_width < 1.0f ? reach(j, before, w, inverse_width) : n;
        const uint32_t wrap = reach(j, before, 1.0f, 1.0f);
        const bool opening = wrap < n && pulses + 1 < total;
        const float close_ago = close < n ? (r.stepped[close][k] - w) * step : 0.0f;
        const float open_ago = opening ? (r.stepped[wrap][k] - 1.0f) * step : 0.0f;
        const float closing_bend = -b * a, opening_bend = b * (a * d);
        if (close < n && opening && close == wrap && close_ago == open_ago) {
            JumpSmoother::add_bend(r.line, closing_bend + opening_bend, close_ago,
                                   close); // full-width lobes meet
        } else {
            if (close < n) JumpSmoother::add_bend(r.line, closing_bend, close_ago, close);
            if (opening) JumpSmoother::add_bend(r.line, opening_bend, open_ago, wrap);
        }
        if (wrap >= n) break;
        if (++pulses >= total) { // the train ends here, silent from the next sample
            for (uint32_t t = wrap + 1; t < n; ++t)
                r.lobes[t][k] = 0.0f;
            phase[k] = r.stepped[wrap][k] - 1.0f;
            amplitude[k] = increment[k] = 0.0f;
            pulses_done[k] = total;
            wrap_at[k] = 2.0f;
            active[k] = 0;
            return;
        }
        a *= d;
        before = r.stepped[wrap][k] - 1.0f;
        j = wrap + 1;
    }
    pulses_done[k] = pulses;
}

// The lanes' sums in formant order, eight samples at a time: a sample's lobes are a row of
// eight, so the sums add the first five columns of eight rows, transposed in registers (added
// lane by lane from memory, they took three times the instructions).
[[gnu::always_inline]] inline void PulseTrains::sum_lanes(const Run& r, float* sums) {
    const uint32_t n = r.n;
    uint32_t s = 0;
    for (; s + kLanes <= n; s += kLanes) {
        const V* const x = r.lobes + s;
        const auto low = [](V a, V b) __attribute__((always_inline)) {
            return __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
        };
        const auto high = [](V a, V b) __attribute__((always_inline)) {
            return __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
        };
        const V t0 = low(x[0], x[1]), t1 = high(x[0], x[1]), t2 = low(x[2], x[3]), t3 = high(x[2], x[3]);
        const V t4 = low(x[4], x[5]), t5 = high(x[4], x[5]), t6 = low(x[6], x[7]), t7 = high(x[6], x[7]);
        // Lanes j and j + 4 of rows 0-3 (u0 to u3), of rows 4-7 (u4 to u7).
        const auto even = [](V a, V b) __attribute__((always_inline)) {
            return __builtin_shufflevector(a, b, 0, 1, 8, 9, 4, 5, 12, 13);
        };
        const auto odd = [](V a, V b) __attribute__((always_inline)) {
            return __builtin_shufflevector(a, b, 2, 3, 10, 11, 6, 7, 14, 15);
        };
        const V u0 = even(t0, t2), u1 = odd(t0, t2), u2 = even(t1, t3), u3 = odd(t1, t3);
        const V u4 = even(t4, t6), u5 = odd(t4, t6), u6 = even(t5, t7), u7 = odd(t5, t7);
        const V c0 = __builtin_shufflevector(u0, u4, 0, 1, 2, 3, 8, 9, 10, 11);
        const V c1 = __builtin_shufflevector(u1, u5, 0, 1, 2, 3, 8, 9, 10, 11);
        const V c2 = __builtin_shufflevector(u2, u6, 0, 1, 2, 3, 8, 9, 10, 11);
        const V c3 = __builtin_shufflevector(u3, u7, 0, 1, 2, 3, 8, 9, 10, 11);
        const V c4 = __builtin_shufflevector(u0, u4, 4, 5, 6, 7, 12, 13, 14, 15);
        const V sum = (((c0 + c1) + c2) + c3) + c4;
        std::memcpy(sums + s, &sum, sizeof sum);
    }
    for (; s < n; ++s)
        sums[s] = (((r.lobes[s][0] + r.lobes[s][1]) + r.lobes[s][2]) + r.lobes[s][3]) + r.lobes[s][4];
}

} // namespace orvel
