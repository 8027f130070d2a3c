// The voice's per-sample render, inline: the engine's voice loop inlines it, so that the
// grain bank's vector code takes that loop's vector width. Included at the end of voice.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/numeric.h"
#include "src/dsp/fast_math.h"

namespace orvel {

namespace voice_detail {

inline constexpr double kTwo64 = 18446744073709551616.0;

// Vibrato: a VibratoDepth sum of 1 adds 100 cents; the depth stops at 200 cents.
inline constexpr float kVibratoModCents = 100.0f;
inline constexpr float kMaxVibratoCents = 200.0f;

// f0 stays within 8 Hz and a quarter of the sample rate (a period is 4 samples or more).
inline constexpr float kMinF0 = 8.0f;
inline constexpr float kMaxF0Fraction = 0.25f;

// Breath: the noise is 35 % steady and 65 % pulsed.

// The change of the formant route sums (vowel position, octaves, bandwidth) from one sample
// to the next that counts as a step: a sweep or an LFO moves them by far less (about 0.0002
// a sample at most in the factory sounds), a sample-and-hold step by 0.01 to 0.7; steps below
// 0.05, left unmarked, still made bursts on high notes.
inline constexpr float kFormantModStep = 0.005f;
inline constexpr float kBreathNoiseFloor = 0.35f, kBreathNoisePulse = 0.65f;

// The top 24 bits of a 64-bit value as a fraction in [0, 1).
inline float top24(uint64_t v) {
    return float(int32_t(v >> 40)) * 0x1p-24f; // 24 bits: the signed conversion is exact
}

inline float signed_unit(uint32_t x) {
    return float(int32_t(x)) * 0x1p-31f;
}

// Phase increment of `rate_hz` at `sample_rate` in 2^64 turns; negative or NaN gives 0.
inline uint64_t turn_increment(float rate_hz, float sample_rate) {
    return num::saturate_cast<uint64_t>(double(rate_hz) / double(sample_rate) * kTwo64);
}

} // namespace voice_detail

template <int W>
[[gnu::always_inline]] inline uint32_t VibratoAhead::seek(uint64_t phase, uint64_t s, float depth_octaves,
                                                          uint32_t entry) {
    if (entry < kCount && s == step && phase == first + entry * s) [[likely]]
        return entry;
    if (s != step) [[unlikely]] {
        step = s;
        for (uint32_t i = 0; i < kCount; ++i)
            offsets[i] = i * s;
    }
    first = phase;
    depth = depth_octaves;
    // voice_detail::top24 of each entry's phase (24 bits: the conversions are exact), the
    // 64-bit phases a register at a time.
    constexpr int kWords = dsp::WidthPlan<W>::kWords;
    using U = dsp::Vector<uint64_t, kWords>;
    using I = dsp::Vector<int32_t, kWords>;
    using F = dsp::Vector<float, W>;
    for (uint32_t at = 0; at < kCount; at += W) {
        U low, high;
        std::memcpy(&low, offsets.data() + at, sizeof low);
        std::memcpy(&high, offsets.data() + at + kWords, sizeof high);
        const I top_low = __builtin_convertvector((phase + low) >> 40, I);
        const I top_high = __builtin_convertvector((phase + high) >> 40, I);
        const F p = __builtin_convertvector(dsp::concat<kWords>(top_low, top_high), F) * 0x1p-24f;
        const F sine = dsp::sin_turns(p);
        const F r = dsp::exp2_small(depth_octaves * sine);
        std::memcpy(sines.data() + at, &sine, sizeof sine);
        std::memcpy(ratios.data() + at, &r, sizeof r);
    }
    return 0;
}

template <int W>
[[gnu::always_inline]] inline dsp::Vector<float, W> VibratoAhead::ratios_at(uint32_t at,
                                                                            float depth_octaves) const {
    using F = dsp::Vector<float, W>;
    F r, sine;
    std::memcpy(&r, ratios.data() + at, sizeof r);
    if (depth_octaves == depth) [[likely]]
        return r;
    std::memcpy(&sine, sines.data() + at, sizeof sine);
    return dsp::exp2_small(depth_octaves * sine);
}

// Inline, so that the taps take the caller's vector width: all sixteen as one vector with
// AVX-512 (each tap does what it would alone).
[[gnu::always_inline]] inline void JumpSmoother::add_bend(float* run, float curve, float ago, uint32_t at) {
    using T = float __attribute__((vector_size(kTaps * sizeof(float))));
    size_t j;
    float f;
    locate(ago, j, f);
    T q0, q1, out;
    std::memcpy(&q0, kBendRows + j * kTaps, sizeof q0);
    std::memcpy(&q1, kBendRows + (j + 1) * kTaps, sizeof q1);
    float* const to = run + (at + 1) - kHalf;
    std::memcpy(&out, to, sizeof out);
    out += curve * (q0 + f * (q1 - q0));
    std::memcpy(to, &out, sizeof out);
}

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

// Inlined into its callers, so that it takes the vector width of their builds (the engine's
// voice loop is built for AVX-512, AVX2 and the baseline: W). All give the same results: the
// grain lanes are summed in a fixed order and nothing is contracted into FMA.
//
// Each sample does what one sample alone would, in the same order; the work is only laid
// out differently. The fundamental and the period phase go first, sample by sample, up to
// the next sample where a period starts or a grain stage changes; the grains then run over
// those samples with their state in registers, and then the VOSIM line, the breath and the
// DC blocker over the same samples (none of them feeds the fundamental).
template <int W>
[[gnu::always_inline]] inline void SynthVoice::render_run(const VoiceParams& p, const VoiceModulation& m,
                                                          float sr, float dc_coefficient, uint32_t n,
                                                          float* out) {
    note_formant_steps(m);
    Run r = begin_run(p, m, sr, dc_coefficient);
    Fundamental first(*this);
    advance_fundamental<W>(r, first, 1);
    first.store(*this);
    for (uint32_t i = 0;;) {
        // Sample i: its stage changes and period start, then as many samples on as bring
        // neither.
        grains.process_events();
        if (step_fade.left != 0) [[unlikely]]
            fading_grains.process_events();
        if (period_phase >= 1.0f) [[unlikely]]
            begin_period(p, m, sr, fundamental);
        const uint32_t k = advance_stretch<W>(r, i, n);
        render_stretch<W>(r, i, k - i, out);
        if (k >= n) break;
        i = k;
    }
}

// A route that moves the formants by a step between two samples (a sample-and-hold LFO)
// makes the next period's formants a jump (ramps and sweeps move them by little steps).
[[gnu::always_inline]] inline void SynthVoice::note_formant_steps(const VoiceModulation& m) {
    using namespace voice_detail;
    const float moved =
        std::fabs(m.vowel_x - last_formant_mod[0]) + std::fabs(m.vowel_y - last_formant_mod[1]) +
        std::fabs(m.formant_shift - last_formant_mod[2]) + std::fabs(m.bandwidth - last_formant_mod[3]) +
        std::fabs(m.f2_freq - last_formant_mod[4]);
    if (moved != 0.0f) [[unlikely]] {
        formants_jump = formants_jump || moved > kFormantModStep;
        last_formant_mod = {m.vowel_x, m.vowel_y, m.formant_shift, m.bandwidth, m.f2_freq};
    }
}

// What the run's modulation and parameters give, worked out once.
[[gnu::always_inline]] inline SynthVoice::Run
SynthVoice::begin_run(const VoiceParams& p, const VoiceModulation& m, float sr, float dc_coefficient) {
    using namespace voice_detail;
    const float target = note_frequency * m.pitch_ratio;
    const bool target_finite = std::isfinite(target);
    if (target_finite && target != last_target) [[unlikely]] {
        last_target = target;
        last_target_pitch = std::log2(double(num::fmax(target, 0.000001f)));
    }
    const float depth_input = p.vibrato_depth + kVibratoModCents * m.vibrato_depth;
    if (depth_input != derived.depth_input) [[unlikely]] {
        derived.depth_input = depth_input;
        derived.depth = num::clamp(depth_input, 0.0f, kMaxVibratoCents);
        derived.depth_octaves = derived.depth * (1.0f / 1200.0f);
    }
    const bool vibrato_on = derived.depth > 0.0f;
    if (vibrato_on && (p.vibrato_rate != derived.rate_input || sr != derived.rate_sr)) [[unlikely]] {
        derived.rate_input = p.vibrato_rate;
        derived.rate_sr = sr;
        derived.vibrato_increment = turn_increment(p.vibrato_rate, sr);
    }
    if (sr != derived.inverse_rate_of) [[unlikely]] {
        derived.inverse_rate_of = sr;
        derived.inverse_rate = 1.0f / sr;
    }
    const float breath_input = p.breath + m.breath;
    if (breath_input != derived.breath_input) [[unlikely]] {
        derived.breath_input = breath_input;
        derived.breath = num::clamp(breath_input, 0.0f, 1.0f);
        derived.breath_gain = 0.5f * derived.breath;
    }
    return {.params = p,
            .sample_rate = sr,
            .dc_coefficient = dc_coefficient,
            .target = target,
            .max_f0 = sr * kMaxF0Fraction,
            .vibrato_on = vibrato_on,
            .gliding = target_finite};
}

template <int W>
[[gnu::always_inline]] inline uint32_t SynthVoice::advance_stretch(Run& r, uint32_t i, uint32_t n) {
    const uint64_t quiet = grains.samples_to_event();
    uint32_t k = i + 1;
    Fundamental f(*this);
    while (k < n) {
        // Up to the sample where a stage change falls due (k - i = quiet), and no further.
        const uint32_t room = uint32_t(std::min<uint64_t>(n - k, quiet - (k - 1 - i)));
        k += advance_fundamental<W>(r, f, room);
        if (f.phase >= 1.0f || k - 1 - i >= quiet) {
            --k; // the sample that starts a period or brings a stage change
            break;
        }
    }
    f.store(*this);
    return k;
}

// The fundamental is pitch and glide in log2 frequency, vibrato and jitter. While the pitch
// holds, the samples' f0s and phase steps are worked out at once as a vector of the vibrato
// table's entries (as many samples as its entries left), and only the phase's additions go
// sample by sample; while it glides, one sample.
template <int W>
[[gnu::always_inline]] inline uint32_t SynthVoice::advance_fundamental(Run& r, Fundamental& f,
                                                                       uint32_t room) {
    if (r.gliding) {
        r.gliding = glide(r);
        if (r.gliding) room = 1; // the next sample glides on
    }
    uint32_t at = 0; // the first sample's entry
    const uint64_t vibrato_step = derived.vibrato_increment;
    if (r.vibrato_on)
        at = f.vibrato_entry = vibrato_ahead.seek<W>(f.vibrato_phase + vibrato_step + derived.vibrato_offset,
                                                     vibrato_step, derived.depth_octaves, f.vibrato_entry);
    room = std::min(room, VibratoAhead::kCount - at);
    EntrySteps e;
    work_out_entries<W>(r, at, room, e);
    uint32_t used = 0;
    do
        f.phase += e.steps[at + used++];
    while (used < room && !(f.phase >= 1.0f));
    f.f0 = e.f0s[at + used - 1];
    if (r.vibrato_on) {
        f.vibrato_phase += used * vibrato_step;
        f.vibrato_entry += used;
    }
    return used;
}

[[gnu::always_inline]] inline bool SynthVoice::glide(const Run& r) {
    const float glide = r.params.glide, sr = r.sample_rate;
    bool jumped = true;
    if (!pitch_set) {
        pitch_set = true;
        current_pitch = last_target_pitch;
    } else if (!(glide >= 0.000001f) || std::fabs(last_target_pitch - current_pitch) < 0.000001) {
        current_pitch = last_target_pitch;
    } else {
        if (glide != glide_time || sr != glide_sample_rate) {
            glide_time = glide;
            glide_sample_rate = sr;
            const double tau = double(num::fmin(glide, 600.0f)) * double(sr);
            glide_coefficient = tau > 0.0 ? 1.0 - std::exp(-1.0 / tau) : 1.0;
        }
        current_pitch += (last_target_pitch - current_pitch) * glide_coefficient;
        jumped = false;
    }
    current_frequency = jumped ? r.target : float(std::exp2(current_pitch));
    return !jumped;
}

// The entries' f0s and phase steps, W at a time over entries [at, at + room) (room 1 or
// more). Every factor is finite (the target, the jitter and the vibrato are), so the product
// is never NaN and plain min/max clamp it (as std::max, then std::min).
template <int W>
[[gnu::always_inline]] inline void SynthVoice::work_out_entries(const Run& r, uint32_t at, uint32_t room,
                                                                EntrySteps& e) {
    using namespace voice_detail;
    using F = dsp::Vector<float, W>;
    const float scale = (1.0f + jitter_deviation) * current_frequency;
    uint32_t c = at / W * W;
    do {
        const F x =
            scale * (r.vibrato_on ? vibrato_ahead.ratios_at<W>(c, derived.depth_octaves) : F{} + 1.0f);
        const F low = x < kMinF0 ? F{} + kMinF0 : x;
        const F f0 = r.max_f0 < low ? F{} + r.max_f0 : low;
        const F step = f0 * derived.inverse_rate;
        std::memcpy(e.f0s + c, &f0, sizeof f0);
        std::memcpy(e.steps + c, &step, sizeof step);
        c += W;
    } while (c < at + room);
}

// The grains, and in the same loop the rest of each sample's sum (the VOSIM line, the
// breath) and the DC blocker.
template <int W>
[[gnu::always_inline]] inline void SynthVoice::render_stretch(const Run& r, uint32_t first, uint32_t count,
                                                              float* out) {
    if (derived.breath > 0.0f && r.sample_rate != derived.breath_tuned_rate) [[unlikely]]
        tune_breath(r.sample_rate);
    float line_out[GrainBank::kMaxRun];
    render_vosim_line<W>(count, line_out);
    const bool mean_moves = grain_mean_left != 0;
    if (mean_moves) [[unlikely]]
        move_grain_mean(count, line_out);
    if (step_fade.left != 0) [[unlikely]] {
        render_fading_stretch<W>(r.dc_coefficient, first, count, out, line_out);
        return;
    }
    Tail t(*this, r.dc_coefficient, mean_moves ? 0.0f : grain_mean);
    grains.render_run<W>(
        count, out + first, [&, s = uint32_t(0) ](float sum) mutable __attribute__((always_inline)) {
            return t.next(sum, line_out[s++]);
        });
    t.store(*this);
}

template <int W>
[[gnu::always_inline]] inline void SynthVoice::render_fading_stretch(float dc, uint32_t first, uint32_t count,
                                                                     float* out, const float* line_out) {
    float now[GrainBank::kMaxRun], was[GrainBank::kMaxRun];
    const auto plain = [](float sum) __attribute__((always_inline)) {
        return sum;
    };
    grains.render_run<W>(count, now, plain);
    fading_grains.render_run<W>(count, was, plain);
    // The grains and their means mixed along the same raised cosine, its phasor stepped.
    StepFade& f = step_fade;
    const uint32_t along = std::min(count, f.left);
    for (uint32_t s = 0; s < along; ++s) {
        const float w = 0.5f - 0.5f * f.phasor_re;
        const float re = f.phasor_re * f.step_re - f.phasor_im * f.step_im;
        f.phasor_im = f.phasor_re * f.step_im + f.phasor_im * f.step_re;
        f.phasor_re = re;
        now[s] = (was[s] + w * (now[s] - was[s])) - (f.mean_from + w * (f.mean_to - f.mean_from));
    }
    for (uint32_t s = along; s < count; ++s)
        now[s] -= f.mean_to;
    f.left -= along;
    if (f.left == 0) grain_mean = f.mean_to;
    Tail t(*this, dc, 0.0f);
    for (uint32_t s = 0; s < count; ++s)
        out[first + s] = t.next(now[s], line_out[s]);
    t.store(*this);
}

// While the grains' mean moves, it comes off with the line's output, sample by sample.
[[gnu::always_inline]] inline void SynthVoice::move_grain_mean(uint32_t count, float* line_out) {
    const uint32_t along = std::min(count, grain_mean_left);
    float mean = grain_mean;
    for (uint32_t s = 0; s < along; ++s) {
        mean += grain_mean_step;
        line_out[s] -= mean;
    }
    grain_mean_left -= along;
    if (grain_mean_left == 0) mean = grain_mean_target;
    for (uint32_t s = along; s < count; ++s)
        line_out[s] -= mean;
    grain_mean = mean;
}

[[gnu::always_inline]] inline void SynthVoice::tune_breath(float sr) {
    derived.breath_tuned_rate = sr;
    const BreathBands::V cutoffs = {period.formants.formants[1].freq, period.formants.formants[2].freq};
    breath_bands.tune(cutoffs, derived.breath_q, sr);
}

// The pulses (less their mean) into the line, with their corners, and its output, kHalf
// samples late. A line that holds only zeros while nothing goes in is skipped (FOF voices).
template <int W>
[[gnu::always_inline]] inline void SynthVoice::render_vosim_line(uint32_t count, float* line_out) {
    const bool vosim_on = !(vosim_line.silent && no_pulses());
    vosim_line.silent = !vosim_on;
    if (!vosim_on) {
        std::fill_n(line_out, count, 0.0f);
        return;
    }
    float pulses[GrainBank::kMaxRun];
    vosim_line.reserve(count);
    if (pulse_trains.any)
        pulse_trains.render_run<W>(count, derived.vosim_inverse_width, pulses, vosim_line);
    else
        std::fill_n(pulses, count, 0.0f);
    if (onset.gain != 0.0f) [[unlikely]]
        for (uint32_t s = 0; s < count; ++s)
            pulses[s] += onset.next();
    float* const slots = vosim_line.slots();
    for (uint32_t s = 0; s < count; ++s)
        slots[s] += pulses[s] - vosim_mean;
    vosim_line.take(count, line_out);
    if (no_pulses()) [[unlikely]]
        vosim_line.silent = vosim_line.holds_zeros();
}

[[gnu::always_inline]] inline float SynthVoice::Tail::next(float grains, float line) {
    using namespace voice_detail;
    float sum = grains + (line - grains_mean);
    if (breath > 0.0f) {
        envelope *= decay;
        const float noise =
            signed_unit(num::xorshift32(rng)) * (kBreathNoiseFloor + kBreathNoisePulse * envelope);
        const BreathBands::V bands = weight * BreathBands::bandpass(noise, a1, a2, a3, s1, s2);
        sum += gain * (bands[0] + bands[1]);
    }
    return dsp::dc_block(sum, dc_x, dc_y, dc_coefficient);
}

} // namespace orvel
