// One voice of the instrument: FOF grains or VOSIM pulse trains over five formants,
// following a fundamental with glide, vibrato and jitter, with a sub-octave morph,
// breath noise and a DC blocker. Audio thread only; render() never allocates.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "src/dsp/breath_bands.h"
#include "src/dsp/envelope.h"
#include "src/dsp/fast_math.h"
#include "src/dsp/formants.h"
#include "src/dsp/grain_bank.h"
#include "src/dsp/jump_smoother.h"
#include "src/dsp/pulse_trains.h"
#include "src/dsp/vector_width.h"
#include "src/dsp/vibrato_ahead.h"

namespace orvel {

// What starts a note on a voice.
struct VoiceStart {
    std::optional<float> glide_from; // Hz, when the note glides from the previous one
    uint64_t note_stamp = 0;         // the engine's running note count at this note-on
    float velocity = 0.0f;           // 0..1, as received
    float curved_velocity = 0.0f;    // after the velocity curve
    uint8_t note = 0;
};

// Vibrato and LFO state: the phase (a full turn is 2^64), a held value and an
// xorshift32 generator (the LFOs' sample and hold).
struct OscillatorState {
    uint64_t phase = 0;
    float held = 0.0f;
    uint32_t rng = 0;
};

// The voice's latest period, read by the voice snapshot for the editor.
struct PeriodRecord {
    uint32_t present = 0; // 0 until the first period
    float rise = 0.0f;    // s, after clamping
    float length = 0.0f;  // s, after clamping
    float octave = 0.0f;  // morph amount 0..3
    FormantSet formants{};
};

struct SynthVoice {
    PulseTrains pulse_trains{};
    JumpSmoother vosim_line{};
    float vosim_mean = 0.0f; // the pulses' expected mean over the period, taken off their sum
    // The grains' expected mean over the period, taken off with the pulses' (at the last
    // sample), and the line it moves along to the latest period's: `grain_mean_step` a
    // sample for `grain_mean_left` more samples, then `grain_mean_target`.
    float grain_mean = 0.0f, grain_mean_target = 0.0f, grain_mean_step = 0.0f;
    uint32_t grain_mean_left = 0;
    void ramp_grain_mean(float target, float samples) {
        grain_mean_target = target;
        grain_mean_step = (target - grain_mean) / samples;
        grain_mean_left = target == grain_mean ? 0u : uint32_t(samples);
    }
    // The formant route sums of the last sample, and whether they stepped since the last
    // period start.
    std::array<float, 5> last_formant_mod{};
    bool formants_jump = false;
    // Where pulses or grains begin, a bump added to their sum: after `wait` samples, gain x
    // sin^2 over its length.
    struct OnsetBump {
        float gain = 0.0f; // 0: none
        float phase = 0.0f, increment = 0.0f;
        uint32_t wait = 0;
        float next() {
            if (wait != 0) {
                --wait;
                return 0.0f;
            }
            const float lobe = dsp::sin_turns(0.5f * phase);
            phase += increment;
            const float y = gain * (lobe * lobe);
            if (phase >= 1.0f) gain = 0.0f;
            return y;
        }
    } onset;
    OscillatorState vibrato{};
    VibratoAhead vibrato_ahead{};
    OscillatorState lfo1{}, lfo2{};
    double current_pitch = 0.0; // log2 Hz, glided
    float last_target = __builtin_nanf("");
    double last_target_pitch = 0.0;
    float glide_time = __builtin_nanf(""), glide_sample_rate = __builtin_nanf("");
    double glide_coefficient = 1.0;
    float current_frequency = 0.0f; // Hz, glided, before vibrato and jitter
    bool pitch_set = false;
    uint64_t note_stamp = 0;
    float dc_in = 0.0f, dc_out = 0.0f;
    std::array<float, 2> pan_gains{1.0f, 1.0f};
    BreathBands breath_bands{};
    Envelope env1{}, env2{};
    std::optional<VoiceStart> pending_start;
    float steal_fade_level = 1.0f;
    bool pending_released = false;
    float note_frequency = 0.0f;
    float velocity = 0.0f, curved_velocity = 0.0f;
    float random_value = 0.0f;     // -1..1, the RN source
    float time_since_start = 0.0f; // s
    float period_phase = 0.0f;
    uint32_t period_counter = 0;
    float jitter_deviation = 0.0f;
    float vibrato_start_phase = 0.0f;
    uint32_t jitter_rng = 0;
    float fundamental = 0.0f; // Hz, the current f0
    std::array<float, 2> lfo_phase_offsets{};
    uint32_t breath_rng = 0;
    float breath_envelope = 0.0f, breath_decay = 0.0f;
    float pan_position = 0.0f; // -1..1
    float cached_pan = __builtin_nanf("");
    float fade_gain = 1.0f, choke_fade_level = 1.0f;
    GrainBank grains;
    // A vowel step's crossfade: beside the retuned grains, the grains as they were sound on,
    // with those born since at the old formants, and the two are mixed along a raised cosine.
    GrainBank fading_grains;
    struct StepFade {
        uint32_t left = 0;                        // samples still to mix (0: none)
        float step_re = 1.0f, step_im = 0.0f;     // e^(i pi / length)
        float phasor_re = 1.0f, phasor_im = 0.0f; // the cosine's, at the next sample
        uint8_t moved = 0;                        // bit k: formant k is born at its old values
        float mean_from = 0.0f, mean_to = 0.0f;   // the grains' means, mixed as they are
        // The old formants' grain gains and rotations.
        std::array<float, kFormantCount> gain{}, omega{}, decay{}, rot_re{}, rot_im{};
    } step_fade;
    PeriodRecord period{};
    uint8_t note = 0;
    bool active = false, key_released = false, choke_fading = false;

    // Values derived from inputs that rarely change, kept with the inputs they came from.
    struct Derived {
        float depth_input = __builtin_nanf(""), depth = 0.0f; // vibrato depth, cents
        float depth_octaves = 0.0f;
        float rate_input = __builtin_nanf(""), rate_sr = __builtin_nanf("");
        uint64_t vibrato_increment = 0;
        uint64_t vibrato_offset = 0;                            // start phase in 2^64 turns
        float breath_input = __builtin_nanf(""), breath = 0.0f; // clamped breath amount
        float breath_gain = 0.0f;                               // 0.5 breath, the bands' mix gain
        BreathBands::V breath_q{};                              // F2, F3 resonances of the period
        BreathBands::V breath_weight{};                         // their bands' weights
        float breath_tuned_rate = __builtin_nanf("");           // NaN: the breath filters need tuning
        float inverse_rate_of = __builtin_nanf(""), inverse_rate = 0.0f;
        float vosim_inverse_width = 1.0f; // of the pulse trains' common width
    } derived;

    // Makes the voice active and sounding from the next render.
    void start(const VoiceStart& s);

    // The next n (1 .. GrainBank::kMaxRun) mono samples into out[0 .. n), with the same
    // parameters and modulation for all of them. `dc_coefficient` is the DC blocker's pole,
    // exp(-2 pi 15 / rate). W: the build's vector width (dsp/vector_width.h).
    template <int W = dsp::kBuildWidth>
    [[gnu::always_inline]] void render_run(const VoiceParams& params, const VoiceModulation& mod,
                                           float sample_rate, float dc_coefficient, uint32_t n, float* out);
    // One mono sample.
    float render(const VoiceParams& params, const VoiceModulation& mod, float sample_rate,
                 float dc_coefficient) {
        float x;
        render_run(params, mod, sample_rate, dc_coefficient, 1, &x);
        return x;
    }

    // Period-start values that only change with their inputs, kept with those inputs.
    struct PeriodCache {
        // What compute_formants reads: 18 inputs, padded with zeros to whole 16-byte vectors.
        static constexpr size_t kFormantInputs = 20;
        std::array<float, kFormantInputs> formant_inputs{};
        uint8_t formant_table = 0;
        bool formants_valid = false;
        FormantSet formants{};
        float rise_input = __builtin_nanf(""), rise_mod = __builtin_nanf(""), rise = 0.0f;
        float length_input = __builtin_nanf(""), length_mod = __builtin_nanf(""), length = 0.0f;
        bool terms_valid = false;
        float terms_rise = __builtin_nanf("");
        FormantSet terms_formants{};
        dsp::FormantGainTerms terms{};
        std::array<float, kFormantCount> rot_freq{}, rot_bandwidth{}, rot_rate{}; // inputs (rate NaN: unset)
        std::array<float, kFormantCount> omega{}, decay{}, rot_re{}, rot_im{};
        std::array<float, kFormantCount> grain_gain{}; // of the last period's grains
        // A unit grain's area (samples) for the rotation's inputs and the envelope's R, L, D.
        // and its first moment (samples^2), and the real part of the moment's integral.
        std::array<float, kFormantCount> grain_area{}, grain_moment{}, grain_moment_re{};
        std::array<uint32_t, kFormantCount> area_rise{}, area_length{}, area_release{}; // 0: unset
        std::array<float, kFormantCount> grain_area_omega{}, grain_area_decay{};
        uint32_t steps_rise = 0, steps_release = 0; // R and D (0: unset)
        float rise_angle = 0.0f, release_angle = 0.0f;
        float step_re = 0.0f, step_im = 0.0f, release_step_re = 0.0f, release_step_im = 0.0f;
        std::array<float, kFormantCount> level_input{}, level_linear{}; // VOSIM linear levels
        bool levels_valid = false;
        // VOSIM: the lobes' width for a rise, each formant's pulse decay for its bandwidth
        // and frequency, and each train's pulse area and first moment per unit amplitude
        // (for the pulses' mean) for its increment, width, decay, count and last lobe's room.
        float width_rise = __builtin_nanf(""), width = 1.0f;
        std::array<float, kFormantCount> decay_bandwidth = nan_array(), decay_fc = nan_array(), pulse_decay{};
        struct PulseShape {
            float increment = __builtin_nanf(""), width = 0.0f, decay = 0.0f;
            uint32_t total = 0;
            double room = 0.0, area = 0.0, moment = 0.0;
        };
        std::array<PulseShape, kFormantCount> pulse_shapes{};
        static constexpr std::array<float, kFormantCount> nan_array() {
            std::array<float, kFormantCount> a{};
            a.fill(__builtin_nanf(""));
            return a;
        }
    } cache;

  private:
    // What the steps of a run share: its inputs, what they give (worked out once), and whether
    // the pitch may still glide.
    struct Run {
        const VoiceParams& params;
        float sample_rate, dc_coefficient;
        float target; // Hz, the note's frequency under the pitch modulation
        float max_f0; // Hz
        bool vibrato_on;
        // Once the pitch is at the run's target, the glide's step would set the same values
        // again: it is skipped for the rest of the run.
        bool gliding;
    };
    // The fundamental's state, held in registers over a stretch of samples (the stores of the
    // vibrato's table could otherwise be its fields).
    struct Fundamental {
        float phase, f0;
        uint64_t vibrato_phase;
        uint32_t vibrato_entry;

        [[gnu::always_inline]] explicit Fundamental(const SynthVoice& v)
            : phase(v.period_phase), f0(v.fundamental), vibrato_phase(v.vibrato.phase),
              vibrato_entry(v.vibrato_ahead.next) {}
        [[gnu::always_inline]] void store(SynthVoice& v) const {
            v.period_phase = phase;
            v.fundamental = f0;
            v.vibrato.phase = vibrato_phase;
            v.vibrato_ahead.next = vibrato_entry;
        }
    };
    // The entries' f0s and phase steps of the vibrato table (or of a steady pitch).
    struct EntrySteps {
        float f0s[VibratoAhead::kCount], steps[VibratoAhead::kCount];
    };
    // The breath noise's and the DC blocker's state, held in registers over a stretch (the
    // stores into the output could otherwise be the voice's own fields), and what they read.
    struct Tail {
        float dc_x, dc_y, envelope;
        uint32_t rng;
        BreathBands::V s1, s2;
        const BreathBands::V a1, a2, a3, weight;
        const float breath, decay, gain, grains_mean, dc_coefficient;

        // `mean`: the grains' mean taken off each sample (0 where the line's output has it).
        [[gnu::always_inline]] Tail(const SynthVoice& v, float dc, float mean)
            : dc_x(v.dc_in), dc_y(v.dc_out), envelope(v.breath_envelope), rng(v.breath_rng),
              s1(v.breath_bands.s1), s2(v.breath_bands.s2), a1(v.breath_bands.twice_a1),
              a2(v.breath_bands.twice_a2), a3(v.breath_bands.twice_a3), weight(v.derived.breath_weight),
              breath(v.derived.breath), decay(v.breath_decay), gain(v.derived.breath_gain), grains_mean(mean),
              dc_coefficient(dc) {}
        [[gnu::always_inline]] void store(SynthVoice& v) const {
            v.dc_in = dc_x;
            v.dc_out = dc_y;
            v.breath_envelope = envelope;
            v.breath_rng = rng;
            v.breath_bands.s1 = s1;
            v.breath_bands.s2 = s2;
        }
        // A sample's output from its grains' sum and the VOSIM line's: with the breath, through
        // the DC blocker.
        [[gnu::always_inline]] float next(float grains, float line);
    };

    // The steps of render_run, in their order. Whether the formant routes stepped; the run's
    // derived values; then stretch by stretch, each up to the next sample where a period starts
    // or a grain stage changes: the fundamental over the stretch, then its output.
    void note_formant_steps(const VoiceModulation& mod);
    Run begin_run(const VoiceParams& params, const VoiceModulation& mod, float sample_rate,
                  float dc_coefficient);
    // The fundamental from sample `first` (whose period start is done) on, up to the stretch's
    // end (at most n); returns the end.
    template <int W> [[gnu::always_inline]] uint32_t advance_stretch(Run& run, uint32_t first, uint32_t n);
    // The fundamental and the period phase of up to `room` samples, stopping after one whose
    // phase reaches 1; returns how many it took.
    template <int W>
    [[gnu::always_inline]] uint32_t advance_fundamental(Run& run, Fundamental& f, uint32_t room);
    // One sample's glide towards the run's target; returns whether it glides on.
    bool glide(const Run& run);
    template <int W>
    [[gnu::always_inline]] void work_out_entries(const Run& run, uint32_t at, uint32_t room, EntrySteps& e);
    // Samples [first, first + count) into out[first ..]: the grains, the VOSIM line, the
    // breath and the DC blocker.
    template <int W>
    [[gnu::always_inline]] void render_stretch(const Run& run, uint32_t first, uint32_t count, float* out);
    void tune_breath(float sample_rate);
    template <int W> [[gnu::always_inline]] void render_vosim_line(uint32_t count, float* line_out);
    // The stretch while a vowel step's crossfade runs.
    template <int W>
    [[gnu::always_inline]] void render_fading_stretch(float dc, uint32_t first, uint32_t count, float* out,
                                                      const float* line_out);
    // The grains' mean along its line over the stretch, taken off the line's output.
    [[gnu::always_inline]] void move_grain_mean(uint32_t count, float* line_out);
    // Nothing goes into the VOSIM line (FOF voices; only a period start brings pulses).
    bool no_pulses() const { return !pulse_trains.any && onset.gain == 0.0f && vosim_mean == 0.0f; }

    struct PeriodStart;

    // A new period of f0: jitter, the period's shape, the octave morph, then the births
    // of the sound model, the breath pulse and the period record.
    void begin_period(const VoiceParams& params, const VoiceModulation& mod, float sample_rate, float f0);
    // The steps of begin_period, in their order.
    float draw_jitter(float depth);
    void update_period_shape(const VoiceParams& params, const VoiceModulation& mod);
    // The jump of the pulse sum at a period start: in value, slope and second derivative.
    struct PulseJump {
        float step = 0.0f, slope = 0.0f, curve = 0.0f;
    };
    PulseJump end_pulse_trains(float ago);
    void start_pulse_trains(const PeriodStart& start);
    void start_new_trains(const PeriodStart& start, PulseJump& jump);
    void start_grains(const PeriodStart& start);
    void start_breath_pulse(const PeriodStart& start);
};

namespace dsp {
// The equal-tempered frequency of a MIDI note: A4 (note 69) at 440 Hz.
inline float midi_note_hz(uint8_t note) {
    return 440.0f * std::exp2((float(note) - 69.0f) / 12.0f);
}

// The voice's deterministic randomness.
uint64_t splitmix64(uint64_t x);
uint32_t seed32(uint64_t v);

// One-pole DC blocker: y = x - previous input + c * previous output, with c the pole
// (exp(-2 pi fc / rate)). Stored values that are not finite count as 0.
inline float dc_block(float x, float& prev_in, float& prev_out, float c) {
    if (!std::isfinite(prev_in + prev_out)) prev_in = prev_out = 0.0f; // either one not finite
    const float y = x - prev_in + c * prev_out;
    prev_in = x;
    prev_out = y;
    return y;
}
} // namespace dsp

} // namespace orvel

// The per-sample render, inline.
#include "src/dsp/voice_render.h"
