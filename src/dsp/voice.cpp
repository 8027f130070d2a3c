#include "src/dsp/voice.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "framework/numeric.h"
#include "src/dsp/fast_math.h"

namespace orvel {

namespace dsp {

uint64_t splitmix64(uint64_t x) {
    uint64_t z = x + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t seed32(uint64_t v) {
    const uint32_t a = uint32_t(splitmix64(v) >> 32);
    const uint32_t b = uint32_t(splitmix64(a) >> 32);
    return b == 0 ? 0xDEADBEEFu : b;
}

} // namespace dsp

namespace {

using voice_detail::kTwo64;
using voice_detail::signed_unit;
using voice_detail::top24;

// Jitter at full depth moves a period's pitch by up to +-4 % and its amplitude by up
// to +-40 % (0.6 to 1.4).
constexpr float kJitterPitchDepth = 0.04f;
constexpr float kJitterAmpDepth = 0.4f;

// The ranges of a period's rise and length (s), and how far the Rise and Length sums
// reach: a sum of 1 multiplies the rise by 2^3 and the length by 2^2.
constexpr float kMinRise = 0.0003f, kMaxRise = 0.02f;
constexpr float kMinLength = 0.002f, kMaxLength = 0.2f;
constexpr float kRiseModOctaves = 3.0f;
constexpr float kLengthModOctaves = 2.0f;
// ln(kMaxRise / kMinRise) = ln(66.67): the rise range in natural-log units.
constexpr float kRiseLogSpan = 4.199705f;

// The octave morph's depth: three stages of one octave each; an Octave sum of 1 is
// the whole depth.
constexpr float kMaxOctaveMorph = 3.0f;
constexpr float kOctaveModRange = 3.0f;

// A period at or below -100 dB (10^-5) starts nothing.
constexpr float kSilentPeriod = 0.00001f;
// The highest formant a period starts, as a part of the sample rate: 0.9 x Nyquist.
constexpr float kMaxFormantFraction = 0.45f;

// FOF: a grain lasts at most 30 periods of f0 and fades over the last 30 % of its
// length; it sounds 6 dB (0.5) below its formant_gains level. Where the formant routes
// stepped, a formant whose frequency or gain moved by more than 1 % jumped: its grains
// alive move with it.
constexpr float kMaxGrainPeriods = 30.0f;
constexpr float kGrainFadePart = 0.3f;
constexpr float kGrainLevel = 0.5f;
constexpr float kFormantJump = 0.01f;
// A vowel step's crossfade from the grains as they were to the retuned ones: 3 ms, a few
// periods of a middle note, brief beside the 20 ms a grain sounds.
constexpr float kStepFadeSeconds = 0.003f;

// VOSIM: the bump that takes back the running integral's offset where pulses begin lasts
// 2 ms, short against the periods whose thump it takes back (a 25 Hz tone moves by 0.3 %
// over it), long enough that its spectrum stays below 1 kHz.
constexpr float kOnsetBumpSeconds = 0.002f;
// FOF: where grains begin, their mean comes in over 2 ms, and the bump that takes back their
// running integral's lead waits 2.5 ms and lasts 3 ms: over the first millisecond it cut
// into the plucks' and drums' attacks (a quarter of the first half millisecond's peak lost,
// the time to half level from 0.4 to 1.7 ms); after the attack's corner it is no tick, and
// short enough still to take back the kick's thump (a longer one left it above -30 dB).
constexpr float kGrainOnsetRampSeconds = 0.002f, kGrainOnsetBumpWaitSeconds = 0.0025f,
                kGrainOnsetBumpSeconds = 0.003f;
// VOSIM: pulses narrow by 60 % of their cycle (to 40 %) at the longest rise; a train
// counts as filling at least 5 % of the period; the pulses sound at -12 dB (0.25).
constexpr float kVosimNarrowing = 0.6f;
constexpr float kVosimMinDuty = 0.05f;
constexpr float kVosimLevel = 0.25f;

// Breath: the pulse falls by e^-4 (-35 dB) over one period of f0; the F3 band is mixed
// 3 dB below the F2 band (0.7).
constexpr float kBreathPeriodDecay = 4.0f;
constexpr float kBreathF3Weight = 0.7f;

// Float equality of every element, four at a time (vector compares, no early exit).
template <size_t N> bool all_equal(const std::array<float, N>& a, const std::array<float, N>& b) {
    static_assert(N % 4 == 0, "whole 16-byte vectors");
    using V4 = float __attribute__((vector_size(16)));
    using M4 = int32_t __attribute__((vector_size(16)));
    M4 same = ~M4{};
    for (size_t i = 0; i < N; i += 4) {
        V4 x, y;
        std::memcpy(&x, &a[i], sizeof x);
        std::memcpy(&y, &b[i], sizeof y);
        same &= x == y;
    }
    return (same[0] & same[1] & same[2] & same[3]) != 0;
}

bool same_formants(const FormantSet& a, const FormantSet& b) {
    for (size_t k = 0; k < kFormantCount; ++k)
        if (a.formants[k].freq != b.formants[k].freq || a.formants[k].bandwidth != b.formants[k].bandwidth ||
            a.formants[k].level != b.formants[k].level)
            return false;
    return a.vowel_x == b.vowel_x && a.vowel_y == b.vowel_y;
}

void seed_oscillator(OscillatorState& o, uint64_t stamp, uint64_t k) {
    o.phase = 0;
    uint32_t x = dsp::seed32(stamp ^ k);
    num::xorshift32(x);
    o.rng = x;
    o.held = signed_unit(x);
}

} // namespace

void SynthVoice::start(const VoiceStart& s) {
    note_frequency = dsp::midi_note_hz(s.note);

    pending_start.reset();
    steal_fade_level = 1.0f;
    pending_released = false;
    choke_fading = false;
    key_released = false;
    fade_gain = 1.0f;
    choke_fade_level = 1.0f;
    active = true;
    note = s.note;
    velocity = s.velocity;
    curved_velocity = s.curved_velocity;
    note_stamp = s.note_stamp;

    // A glide-from frequency that is not finite would leave the pitch NaN for good: the
    // note then starts at its own frequency.
    const bool glides = s.glide_from && std::isfinite(*s.glide_from);
    const float start_pitch = glides ? *s.glide_from : note_frequency;
    current_pitch = std::log2(double(num::fmax(start_pitch, 0.000001f)));
    pitch_set = true;
    current_frequency = start_pitch;

    time_since_start = 0.0f;
    period_phase = 1.0f;
    period_counter = 0;
    jitter_deviation = 0.0f;

    grains.clear();
    step_fade.left = 0;
    pulse_trains.stop_all();
    vosim_line.clear();
    breath_bands.clear();
    dc_in = dc_out = 0.0f;
    vosim_mean = grain_mean = grain_mean_target = grain_mean_step = 0.0f;
    grain_mean_left = 0;
    onset = {};
    last_formant_mod = {};
    formants_jump = false;
    breath_envelope = 0.0f;

    env1 = Envelope{0.0f, EnvelopeStage::Attack};
    env2 = Envelope{0.0f, EnvelopeStage::Attack};

    const uint64_t st = s.note_stamp;
    seed_oscillator(vibrato, st, 0x85EBCA7700000000ull);
    seed_oscillator(lfo1, st, 0x2545F49100000000ull);
    seed_oscillator(lfo2, st, 0x9E3779B100000000ull);
    lfo_phase_offsets[0] = top24(dsp::splitmix64(st * 0xBF58476D1CE4E5B9ull));
    lfo_phase_offsets[1] = top24(dsp::splitmix64(st * 0xC2B2AE3D27D4EB4Full));
    vibrato_start_phase = top24(dsp::splitmix64(st * 0x9E3779B97F4A7C15ull));
    derived.vibrato_offset = num::saturate_cast<uint64_t>(double(vibrato_start_phase) * kTwo64);
    pan_position = 2.0f * top24(dsp::splitmix64(st * 0x94D049BB133111EBull)) - 1.0f;
    random_value = 2.0f * top24(dsp::splitmix64(st * 0xD6E8FEB86659FD93ull)) - 1.0f;
    jitter_rng = breath_rng = uint32_t(dsp::splitmix64(uint64_t(s.note) ^ st)) | 1u;
}

// What the steps of a period start share: the period's shape, its amplitude and its
// sub-sample offset.
struct SynthVoice::PeriodStart {
    const FormantSet& formants;
    float rise = 0.0f;      // s
    float length = 0.0f;    // s
    float amplitude = 1.0f; // after jitter and the octave morph
    float offset = 0.0f;    // of the period's true start before this sample, 0..1 sample
    float sample_rate = 0.0f;
    float f0 = 0.0f;
    float octave = 0.0f; // the morph depth, 0..3
};

[[gnu::always_inline]] inline float SynthVoice::draw_jitter(float j) {
    if (!(j > 0.0f)) {
        jitter_deviation = 0.0f; // and the generator stays untouched
        return 1.0f;
    }
    const float r1 = float(num::xorshift32(jitter_rng)) * 0x1p-32f;
    const float r2 = float(num::xorshift32(jitter_rng)) * 0x1p-32f;
    jitter_deviation = (2.0f * r1 - 1.0f) * kJitterPitchDepth * j;
    return num::fmax(0.0f, 1.0f + (2.0f * r2 - 1.0f) * kJitterAmpDepth * j);
}

[[gnu::always_inline]] inline void SynthVoice::update_period_shape(const VoiceParams& p,
                                                                   const VoiceModulation& m) {
    // The formants, rise and length follow the parameters and the modulation; when
    // neither moved since the last period the results are taken over.
    PeriodCache& c = cache;
    const std::array<float, PeriodCache::kFormantInputs> inputs{p.freq_offset[0],
                                                                p.freq_offset[1],
                                                                p.freq_offset[2],
                                                                p.freq_offset[3],
                                                                p.freq_offset[4],
                                                                p.level_offset[0],
                                                                p.level_offset[1],
                                                                p.level_offset[2],
                                                                p.level_offset[3],
                                                                p.level_offset[4],
                                                                p.bandwidth_scale,
                                                                p.vowel_x,
                                                                p.vowel_y,
                                                                m.vowel_x,
                                                                m.vowel_y,
                                                                m.formant_shift,
                                                                m.bandwidth,
                                                                m.f2_freq,
                                                                0.0f,
                                                                0.0f};
    if (!c.formants_valid || !all_equal(inputs, c.formant_inputs) || p.table != c.formant_table) {
        c.formants = dsp::compute_formants(p, m);
        c.formant_inputs = inputs;
        c.formant_table = p.table;
        c.formants_valid = true;
    }
    if (p.rise != c.rise_input || m.rise != c.rise_mod) {
        c.rise_input = p.rise;
        c.rise_mod = m.rise;
        c.rise = num::clamp(p.rise * std::exp2(kRiseModOctaves * m.rise), kMinRise, kMaxRise);
    }
    if (p.length != c.length_input || m.length != c.length_mod) {
        c.length_input = p.length;
        c.length_mod = m.length;
        c.length = num::clamp(p.length * std::exp2(kLengthModOctaves * m.length), kMinLength, kMaxLength);
    }
}

namespace {

// The octave morph's gain for period n at a depth of 0..3 octaves. Stage k silences
// the periods that are not multiples of 2^k, so at full depth only every 2nd, 4th or
// 8th period sounds: the pitch falls by that many octaves.
float octave_morph_gain(float octave, uint32_t n) {
    const float t1 = num::fmin(octave, 1.0f);
    const float t2 = num::clamp(octave - 1.0f, 0.0f, 1.0f);
    const float t3 = num::clamp(octave - 2.0f, 0.0f, 1.0f);
    float gain = 1.0f;
    if (t1 > 0.0f && (n & 1u) != 0) gain *= 1.0f - t1;
    if (t2 > 0.0f && (n & 3u) != 0) gain *= 1.0f - t2;
    if (t3 > 0.0f && (n & 7u) != 0) gain *= 1.0f - t3;
    return gain;
}

// The area (samples) of a unit grain, the integral of env(t) e^(-a t) sin(w t) over its
// length L, env rising over R as 1 - cos and fading over the last D as 1 + cos (the sum of
// its samples, whatever its sub-sample offset, comes close to that integral), and its first
// moment about its birth (the integral of t times the same, samples^2). Both are the
// imaginary parts of integrals of env(t) e^(s t), s = -a + i w; the moment's is the area's
// derivative in s, so its real part (`moment_re`) is the area's derivative in w.
struct GrainIntegrals {
    float area = 0.0f, moment = 0.0f, moment_re = 0.0f;
};
GrainIntegrals unit_grain_integrals(float decay, float omega, uint32_t rise, uint32_t length,
                                    uint32_t release) {
    using C = std::complex<double>;
    const C s{double(decay), double(omega)};
    // The integrals of e^(z t) and of t e^(z t) over [a, b], added into area and moment times c.
    C area, moment;
    const auto piece = [&](C c, C z, double a, double b) {
        const C ea = std::exp(z * a), eb = std::exp(z * b), inv = 1.0 / z;
        area += c * (eb - ea) * inv;
        moment += c * (eb * (b * inv - inv * inv) - ea * (a * inv - inv * inv));
    };
    const double R = rise, Lr = release, L = length, D = L - Lr;
    const C ir(0.0, std::numbers::pi / R), id(0.0, std::numbers::pi / D);
    piece(0.5, s, 0.0, R); // the rise: 1/2 - cos(pi t / R) / 2
    piece(-0.25, s + ir, 0.0, R);
    piece(-0.25, s - ir, 0.0, R);
    piece(1.0, s, R, Lr); // the hold
    piece(0.5, s, Lr, L); // the fade: 1/2 + cos(pi (t - Lr) / D) / 2
    piece(0.25 * std::exp(-id * Lr), s + id, Lr, L);
    piece(0.25 * std::exp(id * Lr), s - id, Lr, L);
    const double a = area.imag(), m = moment.imag(), mr = moment.real();
    if (!std::isfinite(a) || !std::isfinite(m) || !std::isfinite(mr)) return {};
    return {float(a), float(m), float(mr)};
}

// The octave morph's gain averaged over its cycle of eight periods.
float mean_morph_gain(float octave) {
    float sum = 0.0f;
    for (uint32_t n = 1; n <= 8; ++n)
        sum += octave_morph_gain(octave, n);
    return sum * 0.125f;
}

} // namespace

namespace {

// A train's value, slope and second derivative (per sample) `ago` samples before its current
// phase: where a train gives way mid-pulse, the sum jumps by minus these.
struct TrainValue {
    float value = 0.0f, slope = 0.0f, curve = 0.0f;
};
TrainValue train_before(const VosimPulseTrain& tr, float ago) {
    float phase = tr.phase - ago * tr.increment;
    float amplitude = tr.amplitude;
    if (phase < 0.0f) { // in the previous pulse
        phase += 1.0f;
        amplitude /= num::fmax(tr.decay, 1e-30f);
    }
    if (!(phase < tr.width)) return {};
    const float a = std::numbers::pi_v<float> * phase / tr.width;
    const float sa = std::sin(a);
    const float w = (std::numbers::pi_v<float> / tr.width) * tr.increment;
    return {.value = amplitude * sa * sa,
            .slope = amplitude * std::sin(2.0f * a) * w,
            .curve = 2.0f * amplitude * std::cos(2.0f * a) * w * w};
}

// Takes back the lobe corners that a train passed less than `ago` samples before its current
// phase, which the line already holds from the last sample: they lie after the period start
// that ends the train.
void take_back_corners(const PulseTrains& trains, size_t k, float ago, float inverse_width,
                       JumpSmoother& line) {
    const VosimPulseTrain tr = trains.train(k);
    const float inverse_increment = trains.inverse_increment[k], bend = trains.bend[k];
    float now = tr.phase, amplitude = tr.amplitude; // the phase not yet wrapped, its pulse's amplitude
    if (tr.phase - tr.increment < 0.0f) {
        now += 1.0f;
        amplitude /= num::fmax(tr.decay, 1e-30f);
        const float open_ago = (now - 1.0f) * inverse_increment;
        if (open_ago < ago) line.add_jump(0.0f, 0.0f, -bend * tr.amplitude, open_ago);
    }
    if ((now - tr.increment) * inverse_width < 1.0f && now * inverse_width >= 1.0f) {
        const float close_ago = (now - tr.width) * inverse_increment;
        if (close_ago < ago) line.add_jump(0.0f, 0.0f, bend * amplitude, close_ago);
    }
}

// The pulses of the trains just begun, over their period: their area (value times samples)
// and its first moment about the period start (samples squared). Per train, N sin^2 lobes
// over the width of their cycle, their amplitudes falling by the decay; where the last lobe
// is cut by the next period start, the part before it.
struct PulseArea {
    double area = 0.0, moment = 0.0;
};
PulseArea pulse_area(const PulseTrains& trains, float period_samples,
                     std::array<SynthVoice::PeriodCache::PulseShape, kFormantCount>& shapes) {
    PulseArea sum;
    for (size_t k = 0; k < kFormantCount; ++k) {
        if (!trains.active[k]) continue;
        const VosimPulseTrain tr = trains.train(k);
        const double cycle = 1.0 / double(tr.increment), lobe = double(tr.width) * cycle;
        // Lobes 0 .. n - 1 lie whole inside the period, lobe n may be cut.
        const double n = double(tr.pulse_total - 1);
        const double room = num::fmin(lobe, num::fmax(double(period_samples) - n * cycle, 0.0));
        SynthVoice::PeriodCache::PulseShape& shape = shapes[k];
        if (tr.increment != shape.increment || tr.width != shape.width || tr.decay != shape.decay ||
            tr.pulse_total != shape.total || room != shape.room) {
            const double d = tr.decay, dn = std::pow(d, n);
            double s0 = n, s1 = 0.5 * n * (n - 1.0); // sums of d^i and of i d^i over i < n
            if (d < 0.9999) {
                s0 = (1.0 - dn) / (1.0 - d);
                s1 = (d - n * dn + (n - 1.0) * dn * d) / ((1.0 - d) * (1.0 - d));
            }
            const double a = std::numbers::pi / lobe, c = std::cos(2.0 * a * room),
                         sn = std::sin(2.0 * a * room);
            const double last_area = 0.5 * room - sn / (4.0 * a);
            const double last_moment = 0.25 * room * room - room * sn / (4.0 * a) - (c - 1.0) / (8.0 * a * a);
            shape = {tr.increment,
                     tr.width,
                     tr.decay,
                     tr.pulse_total,
                     room,
                     0.5 * lobe * s0 + dn * last_area,
                     0.5 * lobe * (cycle * s1 + 0.5 * lobe * s0) +
                         dn * (n * cycle * last_area + last_moment)};
        }
        const double amp = tr.amplitude;
        sum.area += amp * shape.area;
        sum.moment += amp * shape.moment;
    }
    return sum;
}

} // namespace

// Every train still sounding ends at the period start (replaced or silenced), so the sum
// jumps by minus their values, slopes and curvatures there.
[[gnu::always_inline]] inline SynthVoice::PulseJump SynthVoice::end_pulse_trains(float ago) {
    PulseJump jump;
    if (!pulse_trains.any) return jump;
    for (size_t k = 0; k < kFormantCount; ++k) {
        if (!pulse_trains.active[k]) continue;
        const VosimPulseTrain tr = pulse_trains.train(k);
        const TrainValue at = train_before(tr, ago);
        jump.step -= at.value;
        jump.slope -= at.slope;
        jump.curve -= at.curve;
        take_back_corners(pulse_trains, k, ago, derived.vosim_inverse_width, vosim_line);
    }
    pulse_trains.stop_all();
    return jump;
}

[[gnu::always_inline]] inline void SynthVoice::start_pulse_trains(const PeriodStart& s) {
    PulseJump jump = end_pulse_trains(s.offset);
    start_new_trains(s, jump);
    // The pulses are one-sided. Their sum goes on less its expected mean (a period's pulse
    // area over the period, without its jitter and octave morph, which are sound), so that
    // the DC blocker meets no step where a note begins, glides or its formants move, and
    // answers none with a 15 Hz swing. The mean changes with a band-limited step at the
    // period start.
    if (s.amplitude > kSilentPeriod) {
        const float period = s.sample_rate / s.f0;
        const PulseArea pulses = pulse_area(pulse_trains, period, cache.pulse_shapes);
        const float mean = float(pulses.area / s.amplitude / period) * mean_morph_gain(s.octave);
        // Less the mean, each period's lobes still come early in it, so once pulses begin the
        // sum's running integral stays above 0 on average (by minus the first moment of a
        // period about its mean, over its length): a thump below f0, taken back by a short
        // sin^2 bump of that area at the onset.
        if (vosim_mean == 0.0f) {
            const double lead = (0.5 * pulses.area * period - pulses.moment) / period;
            const float length = num::fmax(std::round(kOnsetBumpSeconds * s.sample_rate), 1.0f);
            onset.gain = float(-2.0 * lead / length);
            onset.increment = 1.0f / length;
            onset.phase = 0.5f * onset.increment;
            onset.wait = 0;
        }
        jump.step -= mean - vosim_mean;
        vosim_mean = mean;
    }
    if (jump.step != 0.0f || jump.slope != 0.0f || jump.curve != 0.0f)
        vosim_line.add_jump(jump.step, jump.slope, jump.curve, s.offset);
}

// The new trains begin at the period start, each with the corner of its first lobe.
[[gnu::always_inline]] inline void SynthVoice::start_new_trains(const PeriodStart& s, PulseJump& jump) {
    if (s.amplitude <= kSilentPeriod) return;
    PeriodCache& c = cache;
    const float sr = s.sample_rate, f0 = s.f0;
    // The longer the rise, the narrower the pulses: from full width at the shortest rise
    // to 1 - kVosimNarrowing at the longest, along the logarithm of the rise.
    if (s.rise != c.width_rise) {
        c.width_rise = s.rise;
        const float norm = num::clamp(std::log(s.rise / kMinRise) / kRiseLogSpan, 0.0f, 1.0f);
        c.width = 1.0f - kVosimNarrowing * norm;
    }
    const float width = c.width;
    derived.vosim_inverse_width = 1.0f / width;
    for (size_t k = 0; k < kFormantCount; ++k) {
        VosimPulseTrain tr;
        const Formant& f = s.formants.formants[k];
        if (!(f.level > kSilentFormantDb)) continue;
        const float fc = num::fmin(f.freq, kMaxFormantFraction * sr);
        const uint32_t h = std::max<uint32_t>(num::saturate_cast<uint32_t>(fc / num::fmax(f0, 1.0f)), 1u);
        const uint32_t pulses = std::min(std::max(num::round_to<uint32_t>(s.length * fc), 1u), h);
        const float duty = num::clamp(float(pulses) * width * f0 / fc, kVosimMinDuty, 1.0f);
        if (!c.levels_valid || f.level != c.level_input[k]) {
            c.level_input[k] = f.level;
            // Levels above +60 dB are held there so the pulse stays finite.
            c.level_linear[k] = std::pow(10.0f, num::fmin(f.level, 60.0f) / 20.0f);
        }
        const float lin = c.level_linear[k];
        tr.phase = s.offset * fc / sr;
        tr.increment = fc / sr;
        tr.pulses_done = 0;
        tr.pulse_total = pulses;
        tr.width = width;
        // 1 / sqrt(duty): a train that fills less of the period keeps its power.
        tr.amplitude = lin * s.amplitude * kVosimLevel / std::sqrt(duty);
        if (f.bandwidth != c.decay_bandwidth[k] || fc != c.decay_fc[k]) {
            c.decay_bandwidth[k] = f.bandwidth;
            c.decay_fc[k] = fc;
            c.pulse_decay[k] = std::exp(-std::numbers::pi_v<float> * f.bandwidth / num::fmax(fc, 1.0f));
        }
        tr.decay = c.pulse_decay[k];
        tr.active = true;
        pulse_trains.start(k, tr);
        const float bend = pulse_trains.bend[k] * tr.amplitude;
        jump.curve += bend;
        // A lobe shorter than the offset has ended as well.
        if (tr.phase * derived.vosim_inverse_width >= 1.0f)
            vosim_line.add_jump(0.0f, 0.0f, -bend, (tr.phase - width) * pulse_trains.inverse_increment[k]);
    }
    c.levels_valid = true;
}

[[gnu::always_inline]] inline void SynthVoice::start_grains(const PeriodStart& s) {
    PeriodCache& c = cache;
    const FormantSet& set = s.formants;
    const float sr = s.sample_rate, f0 = s.f0, o = s.offset;
    const float eff_len = num::fmin(s.length, kMaxGrainPeriods / num::fmax(f0, 1.0f));
    // Sample counts: the cast to unsigned truncates, which is the floor, and takes what is
    // below 0 to 0.
    const uint32_t L = std::max<uint32_t>(4u, num::saturate_cast<uint32_t>(sr * eff_len));
    const uint32_t r = num::saturate_cast<uint32_t>(sr * s.rise);
    const uint32_t R = r == 0 ? 1u : std::min(r, L / 2);
    const uint32_t d = num::saturate_cast<uint32_t>(kGrainFadePart * eff_len * sr);
    const uint32_t D = d == 0 ? 1u : std::min(d, L - R);
    const float rise_s = float(R) / sr;
    if (!c.terms_valid || rise_s != c.terms_rise || !same_formants(set, c.terms_formants)) {
        c.terms = dsp::formant_gain_terms(set, rise_s);
        c.terms_rise = rise_s;
        c.terms_formants = set;
        c.terms_valid = true;
    }
    const std::array<float, kFormantCount> a = dsp::formant_gains(c.terms, f0);

    // The envelope phasors are common to the five formants of a period.
    if (R != c.steps_rise || D != c.steps_release) {
        c.steps_rise = R;
        c.steps_release = D;
        c.rise_angle = std::numbers::pi_v<float> / float(R);
        c.release_angle = std::numbers::pi_v<float> / float(D);
        c.step_re = std::cos(c.rise_angle);
        c.step_im = std::sin(c.rise_angle);
        c.release_step_re = std::cos(c.release_angle);
        c.release_step_im = std::sin(c.release_angle);
    }
    // A vowel step: the grains as they stand sound on beside the retuned ones for the fade.
    StepFade& fade = step_fade;
    if (formants_jump) {
        fading_grains = grains;
        fade.moved = 0;
    }
    const bool mirror = formants_jump || fade.left != 0;
    int group = -1; // opened with the period's first sounding grain
    float area = 0.0f, moment = 0.0f;
    bool retuned = false;
    for (size_t k = 0; k < kFormantCount; ++k) {
        const Formant& f = set.formants[k];
        if (!(f.level > kSilentFormantDb)) continue;
        const float amp = a[k] * kGrainLevel * s.amplitude;
        if (!(amp > 0.0f)) continue; // silent grains would only take a slot
        if (group < 0) {
            GrainEnvelope e;
            e.length = L;
            e.rise = R;
            e.release_start = L - D;
            e.env_re = std::cos(c.rise_angle * o);
            e.env_im = std::sin(c.rise_angle * o);
            e.step_re = c.step_re;
            e.step_im = c.step_im;
            e.release_step_re = c.release_step_re;
            e.release_step_im = c.release_step_im;
            e.release_phasor_re = std::cos(c.release_angle * o);
            e.release_phasor_im = std::sin(c.release_angle * o);
            e.offset = o;
            group = grains.open_group(e);
            if (mirror) fading_grains.open_group(e);
        }
        const float last_freq = c.rot_freq[k], last_gain = c.grain_gain[k];
        const float last_omega = c.omega[k], last_decay = c.decay[k], last_rot_re = c.rot_re[k],
                    last_rot_im = c.rot_im[k];
        const bool same_rate = sr == c.rot_rate[k];
        if (f.freq != c.rot_freq[k] || f.bandwidth != c.rot_bandwidth[k] || sr != c.rot_rate[k]) {
            c.rot_freq[k] = f.freq;
            c.rot_bandwidth[k] = f.bandwidth;
            c.rot_rate[k] = sr;
            c.omega[k] = 2.0f * std::numbers::pi_v<float> * f.freq / sr;
            c.decay[k] = -std::numbers::pi_v<float> * f.bandwidth / sr;
            const float rr = std::exp(c.decay[k]);
            c.rot_re[k] = rr * std::cos(c.omega[k]);
            c.rot_im[k] = rr * std::sin(c.omega[k]);
        }
        // A formant that jumps from one period to the next (a vowel step) takes along the
        // grains it still sounds: left at the old formant, they would stop cancelling
        // between the harmonics while the new ones build up, a burst up to 30 dB over a high
        // note's tone. They go on as if they had sounded at the new formant since birth, and
        // as they were (with the grains born since at the old formant) for a crossfade:
        // retuned at once, every grain's oscillator jumped, a click.
        if (formants_jump && same_rate && last_gain > 0.0f && grains.count(int(k)) > 0 &&
            (std::fabs(f.freq - last_freq) > kFormantJump * last_freq ||
             std::fabs(a[k] - last_gain) > kFormantJump * last_gain)) {
            grains.retune(int(k), a[k] / last_gain, c.omega[k], c.decay[k], c.rot_re[k], c.rot_im[k]);
            retuned = true;
            fade.moved |= uint8_t(1u << k);
            fade.gain[k] = last_gain;
            fade.omega[k] = last_omega;
            fade.decay[k] = last_decay;
            fade.rot_re[k] = last_rot_re;
            fade.rot_im[k] = last_rot_im;
        }
        c.grain_gain[k] = a[k];
        const float ro = std::exp(c.decay[k] * o);
        const float osc_re = ro * std::cos(c.omega[k] * o), osc_im = ro * std::sin(c.omega[k] * o);
        grains.add(group, int(k), amp, osc_re, osc_im, c.rot_re[k], c.rot_im[k]);
        if (mirror) {
            if (fade.moved & (1u << k)) { // born at the old formant
                const float r0 = std::exp(fade.decay[k] * o);
                fading_grains.add(group, int(k), fade.gain[k] * kGrainLevel * s.amplitude,
                                  r0 * std::cos(fade.omega[k] * o), r0 * std::sin(fade.omega[k] * o),
                                  fade.rot_re[k], fade.rot_im[k]);
            } else {
                fading_grains.add(group, int(k), amp, osc_re, osc_im, c.rot_re[k], c.rot_im[k]);
            }
        }
        // The area is worked out anew when the envelope moves by more than 1/64 (a vibrato
        // moves the length of grains capped at 30 periods every period) or the formant by more
        // than 1/256, and in between carried along the formant by its derivatives: on high
        // notes, where the mean stands far above the tone, the area's jumps (at 1/64 without
        // the derivatives, or with them) were a wander below 100 Hz under a moving vowel.
        const auto near = [](float a, float b, float part) {
            return std::fabs(a - b) <= std::fabs(b) * part;
        };
        if (c.area_rise[k] != R || !near(float(L), float(c.area_length[k]), 1.0f / 64.0f) ||
            !near(float(L - D), float(c.area_release[k]), 1.0f / 64.0f) ||
            !near(c.omega[k], c.grain_area_omega[k], 1.0f / 256.0f) ||
            !near(c.decay[k], c.grain_area_decay[k], 1.0f / 256.0f)) {
            c.area_rise[k] = R;
            c.area_length[k] = L;
            c.area_release[k] = L - D;
            c.grain_area_omega[k] = c.omega[k];
            c.grain_area_decay[k] = c.decay[k];
            const GrainIntegrals g = unit_grain_integrals(c.decay[k], c.omega[k], R, L, L - D);
            c.grain_area[k] = g.area;
            c.grain_moment[k] = g.moment;
            c.grain_moment_re[k] = g.moment_re;
        }
        area += a[k] * (c.grain_area[k] + c.grain_moment_re[k] * (c.omega[k] - c.grain_area_omega[k]) +
                        c.grain_moment[k] * (c.decay[k] - c.grain_area_decay[k]));
        moment += a[k] * c.grain_moment[k];
    }
    // The grains' sum has a mean too (their low formants' lobes), which a vowel step moves:
    // taken off with the pulses' (expected, without jitter and octave morph), so the DC
    // blocker answers no vowel step with a 15 Hz swing. The mean moves to the new period's
    // along a line over the period: a step at each period start (vibrato, a moving vowel)
    // was a click on high notes and a tick where a note begins. Retuned grains move their
    // mean at once, and so does the mean taken off (on a high note the mean is far above the
    // tone, which the grains' cancelling leaves small: a line there was a burst).
    const float gain = kGrainLevel * mean_morph_gain(s.octave), period = sr / f0;
    const float mean = gain * area / period;
    // Where grains begin, the mean comes in over a short line (a step was a tick), and the
    // running integral of the grains' sum less the mean then settles at area (1 + line /
    // period) / 2 - moment / period, period and line in samples: a thump below f0 that the
    // DC blocker would answer with a swing, taken back by a short sin^2 bump of that area.
    float along = num::fmax(std::round(period), 1.0f);
    if (grain_mean_target == 0.0f && mean != 0.0f) {
        along = num::fmin(along, num::fmax(std::round(kGrainOnsetRampSeconds * sr), 1.0f));
        const float lead = gain * (0.5f * area * (1.0f + along / period) - moment / period);
        const float length = num::fmax(std::round(kGrainOnsetBumpSeconds * sr), 1.0f);
        onset.gain = -2.0f * lead / length;
        onset.increment = 1.0f / length;
        onset.phase = 0.5f * onset.increment;
        onset.wait = uint32_t(std::round(kGrainOnsetBumpWaitSeconds * sr));
    }
    if (retuned) { // the fade begins at this period's start
        const float length = num::fmax(std::round(kStepFadeSeconds * sr), 1.0f);
        fade.left = uint32_t(length);
        fade.step_re = std::cos(std::numbers::pi_v<float> / length);
        fade.step_im = std::sin(std::numbers::pi_v<float> / length);
        fade.phasor_re = fade.step_re;
        fade.phasor_im = fade.step_im;
        fade.mean_from = grain_mean;
    }
    if (fade.left != 0) { // the mean goes along with the fade
        fade.mean_to = grain_mean_target = mean;
        grain_mean_left = 0;
    } else {
        ramp_grain_mean(mean, along);
    }
}

[[gnu::always_inline]] inline void SynthVoice::start_breath_pulse(const PeriodStart& s) {
    breath_envelope = num::fmin(s.amplitude, 1.0f);
    breath_decay = std::exp(-kBreathPeriodDecay * s.f0 / s.sample_rate);

    // The bands follow F2 and F3, as resonant as the formants are narrow.
    for (size_t i = 0; i < 2; ++i) {
        const Formant& f = s.formants.formants[i + 1];
        derived.breath_q[i] = num::clamp(1.0f - 1.5f * f.bandwidth / num::fmax(f.freq, 1.0f), 0.0f, 0.9f);
    }
    // Each band's weight, 2 (1 - q) being the filter's damping: unit gain at the centre.
    derived.breath_weight[0] = 2.0f * (1.0f - derived.breath_q[0]);
    derived.breath_weight[1] = kBreathF3Weight * 2.0f * (1.0f - derived.breath_q[1]);
    derived.breath_tuned_rate = __builtin_nanf("");
}

void SynthVoice::begin_period(const VoiceParams& p, const VoiceModulation& m, float sr, float f0) {
    const float overshoot = period_phase - 1.0f;
    period_phase = num::fmin(overshoot, 0.999f); // below 1: a sample starts one period at most
    ++period_counter;

    float amplitude = draw_jitter(num::clamp(p.jitter + m.jitter, 0.0f, 1.0f));
    update_period_shape(p, m);
    const float octave = num::clamp(p.octave + kOctaveModRange * m.octave, 0.0f, kMaxOctaveMorph);
    amplitude *= octave_morph_gain(octave, period_counter);

    const PeriodStart start{.formants = cache.formants,
                            .rise = cache.rise,
                            .length = cache.length,
                            .amplitude = amplitude,
                            .offset = num::clamp(overshoot * sr / f0, 0.0f, 1.0f),
                            .sample_rate = sr,
                            .f0 = f0,
                            .octave = octave};
    if (p.vosim) {
        ramp_grain_mean(0.0f, 1.0f); // grains from before a change of model end on their own
        start_pulse_trains(start);
    } else {
        if (vosim_mean != 0.0f) { // pulses from before a change of model end on their own
            vosim_line.add_jump(vosim_mean, 0.0f, 0.0f, start.offset);
            vosim_mean = 0.0f;
        }
        if (amplitude > kSilentPeriod) start_grains(start);
    }
    formants_jump = false;
    start_breath_pulse(start);

    period.present = 1;
    period.rise = start.rise;
    period.length = start.length;
    period.octave = octave;
    period.formants = start.formants;
}

} // namespace orvel
