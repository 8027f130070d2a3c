/*
 * Three reverberators run sample by sample on delay lines whose lengths are scaled from tuning
 * tables to the host's rate. The constructors allocate the lines and set delays and oscillators,
 * but leave the loop gains and out_gain at 0, so an engine stays silent until its owner sets them.
 * Each step reads the lines before writing them, feeds a damped and attenuated signal back, and
 * returns reverberation without the dry input. Hall and Plate use their loop values directly,
 * while Room works from copies made by loops_changed. Whatever enters a line is flushed first, so
 * a subnormal or non-finite value cannot circulate.
 */
#include "quillkit/src/effects/reverb/reverb_engines.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "framework/numeric.h"

namespace orvel {

namespace {
// The delay tables are tuned in samples at these rates and scaled to the host's.
constexpr float kRoomHallTuningRate = 44100.0f;
constexpr float kPlateTuningRate = 29761.0f;
// The room's right channel runs every delay 23 samples longer: the stereo spread.
constexpr float kRoomStereoSpread = 23.0f;
// The room's allpasses feed back half their output.
constexpr float kRoomAllpassGain = 0.5f;
// Rounding drifts a rotating oscillator's radius; it is set back to 1 every 4096 steps.
constexpr uint32_t kOscRenormPeriod = 4096;
// The hall: its lines swing by 0.25 ms at 0.31 .. 0.79 Hz, line k at phase k pi / 4 (the
// eight spread over a turn); its input diffusers feed back 0.6; the 8-point Hadamard mix is
// scaled by 1/sqrt(8) to keep the loop's energy, and half of the input goes into the lines.
constexpr float kHallSwingSeconds = 0.00025f;
constexpr double kHallPhaseDivisor = 4.0;
constexpr float kHallDiffuserGain = 0.6f;
constexpr float kHadamardNorm = 0.35355338f;
constexpr float kHallInputGain = 0.5f;
// The plate: the first allpass of each tank half swings by 16 samples at the tuning rate
// (its line 6 samples longer for the swing's interpolation) with gain -0.7; the second
// starts at 0.5 (the decay moves it); 0.6 of the taps reach the output.
constexpr float kPlateSwingSamples = 16.0f;
constexpr float kPlateAllpass1Gain = -0.7f, kPlateAllpass2Gain = 0.5f;
constexpr size_t kPlateSwingMargin = 6;
constexpr float kPlateOutputGain = 0.6f;

float flush(float x) {
    return num::flush(x);
}

using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int32_t __attribute__((vector_size(16)));

Lanes load_lanes(const float* p) {
    Lanes v;
    // The copy moves the floats into a vector without breaking the aliasing rules.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// flush lane by lane: a subnormal, infinite or NaN lane becomes 0.
Lanes flush_lanes(Lanes x) {
    const LaneMask bits = reinterpret_cast<LaneMask>(x);
    const Lanes a = reinterpret_cast<Lanes>(bits & 0x7fffffff);
    // A true comparison gives a lane of all ones, a false one all zeros. NaN fails both tests,
    // infinity the upper one and subnormals the lower one, so the AND below keeps only normal
    // values with their sign.
    const LaneMask normal =
        (a >= std::numeric_limits<float>::min()) & (a <= std::numeric_limits<float>::max());
    return reinterpret_cast<Lanes>(bits & normal);
}

// Loop stage of a line: one-pole damping mixed with the undamped path, times the gain.
float loop_stage(float v, const ReverbLoop& lp, float& state) {
    // With damp 0.25, bypass 0.5, a state of 0 and v = 1, the state becomes 0.75 and the result is
    // gain * (0.5 + 0.375) = 0.875 gain. The state must be updated first, because the mix uses its
    // new value.
    state = flush((1.0f - lp.damp) * v + lp.damp * state);
    return lp.gain * (lp.bypass * v + (1.0f - lp.bypass) * state);
}

uint32_t scaled(float sample_rate, float tuning, float reference) {
    // A tuning of 1116 at 44100 becomes 1214.7 at 48000 and is rounded to 1215. The floor of 2
    // keeps delay - 1, the index the engines read at, at 1 or more.
    const float v = sample_rate * tuning / reference;
    const uint32_t n = num::round_to<uint32_t>(v);
    return n < 2 ? 2 : n;
}

// Rounds up, so that the room added to a line is never less than the swing it is meant for.
uint32_t ceil_u32(float v) {
    return num::saturate_cast<uint32_t>(std::ceil(v));
}

// The line is longer than the delay by extra samples; a diffuser whose read position swings has to
// pass enough for the whole swing plus its interpolation.
void make_diffuser(ReverbDiffuser& d, uint32_t delay, float gain, size_t extra = kDelayLineMargin) {
    d.delay = delay;
    d.line = DelayLine(size_t(delay) + extra);
    d.gain = gain;
}

constexpr ReverbTap kPlateTapsL[7] = {{3, 266, 1.0f},   {3, 2974, 1.0f}, {4, 1913, -1.0f}, {5, 1996, 1.0f},
                                      {0, 1990, -1.0f}, {1, 187, -1.0f}, {2, 1066, -1.0f}};
constexpr ReverbTap kPlateTapsR[7] = {{0, 353, 1.0f},   {0, 3627, 1.0f}, {1, 1228, -1.0f}, {2, 2673, 1.0f},
                                      {3, 2111, -1.0f}, {4, 335, -1.0f}, {5, 121, -1.0f}};
} // namespace

uint32_t reverb_scale_44k(float sample_rate, float tuning) {
    return scaled(sample_rate, tuning, kRoomHallTuningRate);
}
uint32_t reverb_scale_29k(float sample_rate, float tuning) {
    return scaled(sample_rate, tuning, kPlateTuningRate);
}

uint32_t next_prime(uint32_t n) {
    auto prime = [](uint32_t v) {
        if (v < 2) return false;
        // The 64-bit divisor keeps d * d from overflowing for large v.
        for (uint64_t d = 2; d * d <= v; ++d)
            if (v % d == 0) return false;
        return true;
    };
    // A prime n is returned as it is, and 0 or 1 gives 2. The hall's 1693 scales to 1843 = 19 * 97
    // at 48000 and moves up to 1847.
    while (!prime(n))
        ++n;
    return n;
}

ReverbTaps reverb_scale_tunings(const ReverbTap (&taps)[7], const float& sample_rate) {
    ReverbTaps r;
    for (int i = 0; i < 7; ++i) {
        r.taps[i] = taps[i];
        r.taps[i].offset = reverb_scale_29k(sample_rate, static_cast<float>(taps[i].offset));
    }
    return r;
}

// The steps of the allpasses are inline: the engines run up to eight of them a sample.
[[gnu::always_inline]] inline float ReverbAllpass::process(float x) {
    // The read comes before the write, hence delay - 1. Unlike the diffuser, this returns b - x: a
    // unit impulse leaves as -1, then 1, 0.5, 0.25 and so on, one delay apart.
    const float b = line.read(delay - 1);
    line.write(flush(x + kRoomAllpassGain * b));
    return b - x;
}

[[gnu::always_inline]] inline float ReverbDiffuser::process(float x) {
    // A Schroeder allpass, equally loud at all frequencies. With gain 0.6 an impulse leaves as
    // -0.6, 0.64, 0.384 and so on, whose squares add up to 1.
    const float b = line.read(delay - 1);
    const float w = x + gain * b;
    line.write(flush(w));
    return b - gain * w;
}

void ReverbOsc::step() {
    // Turns the point (cos, sin) by the fixed step angle without calling a sine. Both new values
    // need both old ones, so neither is stored until both are computed.
    const float s = sin * step_cos + cos * step_sin;
    const float c = cos * step_cos - sin * step_sin;
    sin = s;
    cos = c;
    if (++count >= kOscRenormPeriod) {
        count = 0;
        const float m = std::sqrt(sin * sin + cos * cos);
        sin /= m;
        cos /= m;
    }
}

// One half of the tank: swinging allpass, delay, damping and gain, second allpass, second delay.
// The result stays in out, where PlateEngine::step picks it up for the other half.
void ReverbTank::step(const ReverbLoop& loop, float a, float m) {
    // The modulation m moves the read position by a fraction of a sample at a time, which needs
    // the interpolated read.
    const float v = allpass_1.line.read_cubic(static_cast<float>(allpass_1.delay - 1) + m);
    const float g1 = allpass_1.gain;
    const float w = a + g1 * v;
    allpass_1.line.write(flush(w));
    const float o1 = flush(v - g1 * w);
    const float x1 = delay_1.read(delay_1_len - 1);
    delay_1.write(o1);
    // The same damping and bypass mix as loop_stage, with the state kept in the tank.
    damp_state = flush((1.0f - loop.damp) * x1 + loop.damp * damp_state);
    const float f = loop.gain * ((1.0f - loop.bypass) * damp_state + loop.bypass * x1);
    const float b = allpass_2.line.read(allpass_2.delay - 1);
    const float g2 = allpass_2.gain;
    const float w2 = f + g2 * b;
    allpass_2.line.write(flush(w2));
    const float o2 = flush(b - g2 * w2);
    const float x2 = delay_2.read(delay_2_len - 1);
    delay_2.write(o2);
    out = x2;
}

RoomEngine::RoomEngine(float sr) {
    static constexpr float kCombs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr float kAllpass[4] = {556, 441, 341, 225};
    for (int i = 0; i < 8; ++i) {
        combs_l[i].delay = reverb_scale_44k(sr, kCombs[i]);
        combs_r[i].delay = reverb_scale_44k(sr, kCombs[i] + kRoomStereoSpread);
        combs_l[i].line = DelayLine(size_t(combs_l[i].delay) + kDelayLineMargin);
        combs_r[i].line = DelayLine(size_t(combs_r[i].delay) + kDelayLineMargin);
    }
    for (int i = 0; i < 4; ++i) {
        allpass_l[i].delay = reverb_scale_44k(sr, kAllpass[i]);
        allpass_r[i].delay = reverb_scale_44k(sr, kAllpass[i] + kRoomStereoSpread);
        allpass_l[i].line = DelayLine(size_t(allpass_l[i].delay) + kDelayLineMargin);
        allpass_r[i].line = DelayLine(size_t(allpass_r[i].delay) + kDelayLineMargin);
    }
}

// The step reads only these copies, so a change to loops has no effect until this runs. The
// damping states are left alone and a sounding tail goes on.
void RoomEngine::loops_changed() {
    for (int i = 0; i < 16; ++i) {
        comb_gain[i] = loops[i].gain;
        comb_bypass[i] = loops[i].bypass;
        comb_damp[i] = loops[i].damp;
    }
}

StereoPair RoomEngine::step(float x_l, float x_r) {
    // All sixteen combs get the same mono input; the two sides differ through their delays and
    // loop values.
    const float m = (x_l + x_r) * 0.5f;
    // Four combs at a time, each lane doing loop_stage's operations for its comb.
    alignas(16) float taps[16];
    for (int g = 0; g < 16; g += 4) {
        ReverbComb* const c = g < 8 ? combs_l + g : combs_r + (g - 8);
        Lanes v;
        for (int j = 0; j < 4; ++j)
            v[j] = c[j].line.read(c[j].delay - 1);
        const Lanes damp = load_lanes(comb_damp + g), bypass = load_lanes(comb_bypass + g);
        const Lanes state = flush_lanes((1.0f - damp) * v + damp * load_lanes(comb_state + g));
        const Lanes w = flush_lanes(m + load_lanes(comb_gain + g) * (bypass * v + (1.0f - bypass) * state));
        std::memcpy(comb_state + g, &state, sizeof state);
        // The combs' output is the delayed sample before damping and gain; those act only on what
        // is fed back.
        std::memcpy(taps + g, &v, sizeof v);
        for (int j = 0; j < 4; ++j)
            c[j].line.write(w[j]);
    }
    float a_l = 0.0f, a_r = 0.0f;
    for (int i = 0; i < 8; ++i) {
        a_l += taps[i];
        a_r += taps[8 + i];
    }
    for (ReverbAllpass& a : allpass_l)
        a_l = a.process(a_l);
    for (ReverbAllpass& a : allpass_r)
        a_r = a.process(a_r);
    return {a_l * out_gain, a_r * out_gain};
}

HallEngine::HallEngine(float sr) {
    static constexpr float kLines[8] = {1201, 1361, 1559, 1693, 1873, 2027, 2251, 2399};
    static constexpr float kDiffL[4] = {210, 159, 562, 410};
    static constexpr float kDiffR[4] = {233, 173, 541, 389};
    static constexpr double kRates[8] = {0.31, 0.37, 0.43, 0.53, 0.59, 0.67, 0.71, 0.79};
    // At 44100 the swing is 11.025 samples, so each line gets 12 more on top of its delay and
    // margin.
    const uint32_t mod_extra = ceil_u32(kHallSwingSeconds * sr);
    for (int k = 0; k < 8; ++k) {
        // Different primes share no factor, so the echoes of two lines seldom fall together.
        delays[k] = next_prime(reverb_scale_44k(sr, kLines[k]));
        lines[k] = DelayLine(size_t(delays[k]) + mod_extra + kDelayLineMargin);
        const double phi = k * std::numbers::pi / kHallPhaseDivisor;
        const double w = 2.0 * std::numbers::pi * kRates[k] / double(sr);
        oscs[k].sin = static_cast<float>(std::sin(phi));
        oscs[k].cos = static_cast<float>(std::cos(phi));
        oscs[k].step_sin = static_cast<float>(std::sin(w));
        oscs[k].step_cos = static_cast<float>(std::cos(w));
    }
    for (int i = 0; i < 4; ++i) {
        make_diffuser(diffusers_l[i], reverb_scale_44k(sr, kDiffL[i]), kHallDiffuserGain);
        make_diffuser(diffusers_r[i], reverb_scale_44k(sr, kDiffR[i]), kHallDiffuserGain);
    }
    mod_depth = kHallSwingSeconds * sr;
}

StereoPair HallEngine::step(float x_l, float x_r) {
    float d_l = x_l, d_r = x_r;
    for (ReverbDiffuser& d : diffusers_l)
        d_l = d.process(d_l);
    for (ReverbDiffuser& d : diffusers_r)
        d_r = d.process(d_r);
    float u[8];
    for (int k = 0; k < 8; ++k) {
        oscs[k].step();
        const float v = lines[k].read_cubic(static_cast<float>(delays[k] - 1) + oscs[k].sin * mod_depth);
        u[k] = loop_stage(v, loops[k], damp_states[k]);
    }
    // The Hadamard mix in three passes of sums and differences over pairs 1, 2 and 4 apart. An
    // index with the span bit set is skipped because its partner has already handled it. A single
    // 1 turns into eight values of 1 or -1, and kHadamardNorm brings their energy back to 8 *
    // 0.125 = 1.
    for (int span = 1; span < 8; span <<= 1) {
        for (int i = 0; i < 8; ++i) {
            if (i & span) continue;
            const float a = u[i], b = u[i + span];
            u[i] = a + b;
            u[i + span] = a - b;
        }
    }
    for (int k = 0; k < 4; ++k)
        lines[k].write(flush(kHallInputGain * d_l + kHadamardNorm * u[k]));
    for (int k = 4; k < 8; ++k)
        lines[k].write(flush(kHallInputGain * d_r + kHadamardNorm * u[k]));
    // Outputs 1 and 2 sum all eight lines with the signs + - + - and + + - -, each repeated; these
    // patterns are orthogonal, which sets left and right apart.
    return {kHadamardNorm * u[1] * out_gain, kHadamardNorm * u[2] * out_gain};
}

PlateEngine::PlateEngine(float sr) {
    static constexpr float kDiff[4] = {142, 107, 379, 277};
    static constexpr float kDiffGain[4] = {0.75f, 0.75f, 0.625f, 0.625f};
    static constexpr float kHalves[2][4] = {{672, 4453, 1800, 3720}, {908, 4217, 2656, 3163}};
    for (int i = 0; i < 4; ++i)
        make_diffuser(diffusers[i], reverb_scale_29k(sr, kDiff[i]), kDiffGain[i]);
    // At 44100 this is 23.7 rounded up to 24, so with the margin the swinging line is 30 samples
    // longer than its delay.
    const uint32_t mod_extra = ceil_u32(kPlateSwingSamples * sr / kPlateTuningRate);
    for (int h = 0; h < 2; ++h) {
        ReverbTank& t = halves[h];
        make_diffuser(t.allpass_1, reverb_scale_29k(sr, kHalves[h][0]), kPlateAllpass1Gain,
                      size_t(mod_extra) + kPlateSwingMargin);
        t.delay_1_len = reverb_scale_29k(sr, kHalves[h][1]);
        t.delay_1 = DelayLine(size_t(t.delay_1_len) + kDelayLineMargin);
        make_diffuser(t.allpass_2, reverb_scale_29k(sr, kHalves[h][2]), kPlateAllpass2Gain);
        t.delay_2_len = reverb_scale_29k(sr, kHalves[h][3]);
        t.delay_2 = DelayLine(size_t(t.delay_2_len) + kDelayLineMargin);
    }
    const ReverbTaps l = reverb_scale_tunings(kPlateTapsL, sr);
    const ReverbTaps r = reverb_scale_tunings(kPlateTapsR, sr);
    for (int i = 0; i < 7; ++i) {
        taps_l[i] = l.taps[i];
        taps_r[i] = r.taps[i];
    }
    // The step angle gives one turn per second at any rate.
    const double w = 2.0 * std::numbers::pi / double(sr);
    osc.sin = 0.0f;
    osc.cos = 1.0f;
    osc.step_sin = static_cast<float>(std::sin(w));
    osc.step_cos = static_cast<float>(std::cos(w));
    excursion = kPlateSwingSamples * sr / kPlateTuningRate;
}

// The numbering that the tap tables rely on: 0 to 2 follow half 0 in signal order, 3 to 5 half 1.
// The swinging first allpasses cannot be tapped.
const DelayLine& PlateEngine::tank_line(uint64_t index) const {
    switch (index) {
    case 0:
        return halves[0].delay_1;
    case 1:
        return halves[0].allpass_2.line;
    case 2:
        return halves[0].delay_2;
    case 3:
        return halves[1].delay_1;
    case 4:
        return halves[1].allpass_2.line;
    default:
        return halves[1].delay_2;
    }
}

StereoPair PlateEngine::step(float x_l, float x_r) {
    float d = (x_l + x_r) * 0.5f;
    for (ReverbDiffuser& df : diffusers)
        d = df.process(d);
    // The taps are read before the halves run, so they do not yet contain this sample's input.
    float t_l = 0.0f, t_r = 0.0f;
    for (const ReverbTap& t : taps_l)
        t_l += t.gain * tank_line(t.line).read(t.offset);
    for (const ReverbTap& t : taps_r)
        t_r += t.gain * tank_line(t.line).read(t.offset);
    osc.step();
    const float s = osc.sin, c = osc.cos;
    // Stepping half 0 overwrites its out. Half 1 has to get the earlier value, so that both
    // cross-feeds are equally old.
    const float prev0 = halves[0].out;
    halves[0].step(loop, d + decay * halves[1].out, s * excursion);
    // Cosine against sine keeps the two swings a quarter turn apart.
    halves[1].step(loop, d + decay * prev0, c * excursion);
    return {kPlateOutputGain * t_l * out_gain, kPlateOutputGain * t_r * out_gain};
}

} // namespace orvel
