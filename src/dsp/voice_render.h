// The voice's render of a run, inline: the engine's voice loop inlines it, so that the grain
// bank's vector code takes that loop's vector width. Included at the end of voice.h.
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
