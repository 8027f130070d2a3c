#include "quillkit/src/effects/rotary/rotary_speaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <iterator>

#include <immintrin.h>

#include "framework/numeric.h"
#include "quillkit/src/effects/effect_constants.h"
#include "quillkit/src/effects/eq/equaliser.h"
#include "quillkit/src/effects/sine.h"

namespace orvel {

namespace {
using namespace effect_constants;

// The resonance that gives the state-variable filter Butterworth damping:
// k = 2 (1 - r) = sqrt(2), so r = 1 - 1/sqrt(2).
constexpr float kButterworth = 0.29289323f;
// ln 20: a rotor covers 95% of the way to a new speed in the given time.
constexpr double kLn20 = 2.995732273553991;
// The longest path a tap reads: 6 m at the speed of sound, 343 m/s (6 / 343 s), plus 7
// samples for the interpolation.
constexpr float kSpeedOfSound = 343.0f;
constexpr float kLongestPathSeconds = 0.017492712f;
constexpr size_t kLineMargin = 7;
// The model runs at no less than 8 kHz: its filters and delays need the room.
constexpr float kMinRate = 8000.0f;
// A stopping rotor slower than 0.01 turns per second stands still.
constexpr double kStopSpeed = 0.01;
// Facing away, a rotor is 8 dB quieter and its lowpass 2.4 octaves lower than the 16 kHz
// it has facing the ear; the back end is written out (16 kHz 2^-2.4) to be exact.
constexpr float kBackAttenuationDb = 8.0f;
constexpr float kFrontCutoffHz = 16000.0f, kBackOctaves = 2.4f, kBackCutoffHz = 3031.4329f;
// Spin-up, spin-down and brake times (95%) in seconds: the light horn, the heavy drum.
constexpr double kHornAccel = 1.8, kHornDecel = 2.4, kHornBrake = 0.6;
constexpr double kDrumAccel = 7.0, kDrumDecel = 5.5, kDrumBrake = 1.375;
// Rotor speeds in turns per second for Stop, Slow and Fast: the horn at 44 and 402 rpm,
// the drum at 42 and 372 rpm the other way round.
constexpr double kHornSpeeds[enum_count<RotarySpeed>()] = {0.0, 0.7333333333333333, 6.7};
constexpr double kDrumSpeeds[enum_count<RotarySpeed>()] = {0.0, -0.7, -6.2};
// The horn's voice: a +5 dB resonance at 2 kHz (Q 1) and a Butterworth lowpass at 5.5 kHz.
constexpr float kHornPeakHz = 2000.0f, kHornPeakDb = 5.0f, kHornPeakQ = 1.0f;
constexpr float kHornLowpassHz = 5500.0f;
// The bands: the horn above 800 Hz, the drum from 200 to 800 Hz, the fixed bass below.
constexpr float kHornSplitHz = 800.0f, kBassSplitHz = 200.0f;
// The reflection comes from the rotor's image 0.52 m behind it (the cabinet's back).
constexpr float kReflectionOffset = 0.52f;
// Paths are never shorter than 1 mm: the 1 / distance gain stays finite.
constexpr float kMinPath = 0.001f;
// The ears sit 0.4 .. 2 m away, spread 0 .. 180 degrees (half to each side).
constexpr float kMinDistance = 0.4f, kMaxDistance = 2.0f, kMaxSpreadDegrees = 180.0f;
constexpr float kRadiansPerDegree = 0.017453292f;
// The balance moves the horn and the drum up to 6 dB against each other.
constexpr float kBalanceDb = 6.0f;

double approach(double seconds, double sr) {
    return -std::expm1(-kLn20 / (seconds * sr));
}

size_t line_length(float sr) {
    const size_t need = num::saturate_cast<size_t>(std::ceil(kLongestPathSeconds * sr)) + kLineMargin;
    size_t n = 1;
    while (n <= need)
        n <<= 1;
    return n;
}

void flush_tiny(StateVariableFilter& f) {
    if (std::fabs(f.s1) < kFlushLevel && std::fabs(f.s2) < kFlushLevel) f.s1 = f.s2 = 0.0f;
}

[[gnu::always_inline]] inline float read_linear(const DelayLine& line, float delay) {
    const float d = num::clamp(delay, 0.0f, static_cast<float>(line.length() - 1));
    const size_t n = static_cast<uint32_t>(d); // 0 <= d < length: a plain truncation
    const float a = line.at(n);
    return a + (line.at(n + 1) - a) * (d - static_cast<float>(n));
}

void move_rotor(Rotor& r, double target, bool braking, double sr) {
    const double coef = braking ? r.brake : (std::fabs(target) <= std::fabs(r.speed) ? r.decel : r.accel);
    r.speed = r.speed + (target - r.speed) * coef;
    if (target == 0.0 && std::fabs(r.speed) < kStopSpeed) r.speed = 0.0;
    r.phase = r.phase + r.speed / sr;
    r.phase = r.phase - std::floor(r.phase);
}
} // namespace

RotarySpeaker::RotarySpeaker(float rate) {
    const float sr = num::fmax(effect_sample_rate(rate), kMinRate);
    const size_t n = line_length(sr);
    horn_line = DelayLine(n);
    drum_line = DelayLine(n);
    bass_line = DelayLine(n);
    float gains[kDirectivitySteps + 1], coefs[kDirectivitySteps + 1];
    for (int i = 0; i <= kDirectivitySteps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(kDirectivitySteps);
        gains[i] = std::pow(10.0f, -kBackAttenuationDb * t / 20.0f);
        const float fc_raw =
            i == kDirectivitySteps ? kBackCutoffHz : kFrontCutoffHz * std::exp2(-kBackOctaves * t);
        const float fc = num::fmin(fc_raw, kMaxCornerRatio * sr);
        coefs[i] = 1.0f - std::exp(-kTwoPi * fc / sr);
    }
    for (int i = 0; i < kDirectivitySteps; ++i)
        directivity[i] = {gains[i], gains[i + 1] - gains[i], coefs[i], coefs[i + 1] - coefs[i]};
    const double srd = sr;
    horn.accel = approach(kHornAccel, srd);
    horn.decel = approach(kHornDecel, srd);
    horn.brake = approach(kHornBrake, srd);
    drum.accel = approach(kDrumAccel, srd);
    drum.decel = approach(kDrumDecel, srd);
    drum.brake = approach(kDrumBrake, srd);
    horn_lowpass.mode = static_cast<uint8_t>(FilterMode::Lowpass);
    sample_rate = sr;
    const Biquad peak = Biquad::design({EqPeak, kHornPeakHz, kHornPeakDb, kHornPeakQ}, sr);
    horn_peak[0] = float(peak.b0);
    horn_peak[1] = float(peak.b1);
    horn_peak[2] = float(peak.b2);
    horn_peak[3] = float(peak.a1);
    horn_peak[4] = float(peak.a2);
}

void RotarySpeaker::clear() {
    horn_line.clear();
    drum_line.clear();
    bass_line.clear();
    split_high.clear();
    split_low.clear();
    phase_fix.clear();
    horn_lowpass.clear();
    horn_peak_state[0] = horn_peak_state[1] = 0.0f;
    for (size_t i = 0; i < std::size(horn_ears); ++i)
        horn_ears[i] = drum_ears[i] = 0.0f;
}

namespace {
using Lanes = float __attribute__((vector_size(16)));
using IntLanes = int32_t __attribute__((vector_size(16)));

Lanes clamp_lanes(Lanes v, float lo, float hi) { // no lane is NaN here
    v = v < lo ? Lanes{} + lo : v;
    return v > hi ? Lanes{} + hi : v;
}
} // namespace

// The four paths of a rotor to the ears run as the four lanes of one vector, in the order of
// `ears`: left direct, left reflection, right direct, right reflection. Each lane does what
// one path alone would, operation for operation.
// Inlined into process: there the drum's reflection (none) and linear reads are constants,
// and both rotors share one division for the samples per metre.
[[gnu::always_inline]] inline StereoPair
RotarySpeaker::rotor_tap(const DelayLine& line, double phase, float radius, float reflection, bool cubic,
                         const DirectivityTable& directivity, float (&ears)[4], EarPosition left_ear,
                         EarPosition right_ear, float sr, float distance) {
    const SinCos angle = sin_cos(kTwoPi * static_cast<float>(phase));
    const float c = angle.cos, s = angle.sin;
    const float k = sr / kSpeedOfSound;
    const bool reflects = reflection > 0.0f;
    // The source sits at (r c, r s) facing (c, s); its image at (-0.52 - r c, r s) faces (-c, s).
    const Lanes side = {-1.0f, 1.0f, -1.0f, 1.0f};
    const Lanes ex = {left_ear.x, left_ear.x + kReflectionOffset, right_ear.x,
                      right_ear.x + kReflectionOffset};
    const Lanes ey = {left_ear.y, left_ear.y, right_ear.y, right_ear.y};
    const Lanes dx = ex + side * (radius * c);
    const Lanes dy = ey - radius * s;
    const Lanes facing_num = s * dy - side * (c * dx);
    Lanes dist = reinterpret_cast<Lanes>(_mm_sqrt_ps(reinterpret_cast<__m128>(dx * dx + dy * dy)));
    dist = dist < kMinPath ? Lanes{} + kMinPath : dist;
    const Lanes facing = clamp_lanes(facing_num / dist, -1.0f, 1.0f);

    const Lanes t = clamp_lanes((1.0f - facing) * 0.5f, 0.0f, 1.0f) * static_cast<float>(kDirectivitySteps);
    IntLanes i = __builtin_convertvector(t, IntLanes); // t >= 0: truncation is the floor
    i = i > kDirectivitySteps - 1 ? IntLanes{} + (kDirectivitySteps - 1) : i;
    const Lanes f = t - __builtin_convertvector(i, Lanes);
    // Lane j's step as row j, transposed into the four values' vectors.
    __m128 g0 = _mm_load_ps(&directivity[i[0]].gain), dg = _mm_load_ps(&directivity[i[1]].gain);
    __m128 c0 = _mm_load_ps(&directivity[i[2]].gain), dc = _mm_load_ps(&directivity[i[3]].gain);
    _MM_TRANSPOSE4_PS(g0, dg, c0, dc);
    Lanes x = {}, st;
    std::memcpy(&st, ears, sizeof st);
    const Lanes gain = reinterpret_cast<Lanes>(g0) + reinterpret_cast<Lanes>(dg) * f;
    const Lanes coef = reinterpret_cast<Lanes>(c0) + reinterpret_cast<Lanes>(dc) * f;
    const Lanes delay = k * dist;
    if (cubic) {
        // The four reads' samples as lanes, interpolated together.
        Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {}, fr = {};
        for (int j = 0; j < 4; j += reflects ? 1 : 2) {
            const DelayLine::CubicTaps tap = line.cubic_taps(delay[j]);
            s0[j] = tap.s0;
            s1[j] = tap.s1;
            s2[j] = tap.s2;
            s3[j] = tap.s3;
            fr[j] = tap.f;
        }
        x = lagrange4(s0, s1, s2, s3, fr);
    } else {
        for (int j = 0; j < 4; j += reflects ? 1 : 2)
            x[j] = read_linear(line, delay[j]);
    }
    st = st + (x - st) * coef;
    st = (st < kFlushLevel && st > -kFlushLevel) ? Lanes{} : st;
    const Lanes y = (distance / dist) * st * gain;
    for (int j = 0; j < 4; j += reflects ? 1 : 2)
        ears[j] = st[j];
    if (!reflects) return {y[0], y[2]};
    return {y[0] + y[1] * reflection, y[2] + y[3] * reflection};
}

StereoPair RotarySpeaker::process(const FxSampleParams& p, float in_l, float in_r) {
    const double srd = sample_rate;
    const bool braking = p.rotary_brake == 1;
    constexpr auto kSlow = static_cast<uint8_t>(RotarySpeed::Slow),
                   kFast = static_cast<uint8_t>(RotarySpeed::Fast);
    const uint8_t speed = (p.rotary_speed == kSlow || p.rotary_speed == kFast) ? p.rotary_speed : 0;
    move_rotor(horn, braking ? 0.0 : kHornSpeeds[speed], braking, srd);
    move_rotor(drum, braking ? 0.0 : kDrumSpeeds[speed], braking, srd);

    const float sr = sample_rate;
    float m = (in_l + in_r) * 0.5f;
    if (!std::isfinite(m)) m = 0.0f;
    const SvfOutputs a = split_high.tick_all(m, kHornSplitHz, 0.0f, sr);
    const SvfOutputs b = split_low.tick_all(a.low, kBassSplitHz, 0.0f, sr);
    const SvfOutputs c = phase_fix.tick_all(-a.high, kBassSplitHz, 0.0f, sr);
    const float bass = b.low;
    const float drum_band = -b.high;
    float horn_band = c.low - c.high;
    flush_tiny(split_high);
    flush_tiny(split_low);
    flush_tiny(phase_fix);

    const float y = horn_peak[0] * horn_band + horn_peak_state[0];
    horn_peak_state[0] = horn_peak[1] * horn_band - horn_peak[3] * y + horn_peak_state[1];
    horn_peak_state[1] = horn_peak[2] * horn_band - horn_peak[4] * y;
    horn_band = horn_lowpass.tick_all(y, kHornLowpassHz, kButterworth, sr).low;
    if (std::fabs(horn_peak_state[0]) < kFlushLevel && std::fabs(horn_peak_state[1]) < kFlushLevel)
        horn_peak_state[0] = horn_peak_state[1] = 0.0f;
    flush_tiny(horn_lowpass);

    horn_line.write(horn_band);
    drum_line.write(drum_band);
    bass_line.write(bass);

    const float d = num::clamp(p.rotary_distance, kMinDistance, kMaxDistance);
    const float spread = num::clamp(p.rotary_spread, 0.0f, kMaxSpreadDegrees);
    if (!(d == listener.distance) || !(spread == listener.spread)) {
        const float ang = spread * kRadiansPerDegree * 0.5f;
        listener = {d,
                    spread,
                    {d * std::cos(ang), d * std::sin(ang)},
                    {d * std::cos(ang), -d * std::sin(ang)},
                    sr * d / kSpeedOfSound};
    }
    const EarPosition le = listener.left, re = listener.right;

    const StereoPair h = rotor_tap(horn_line, horn.phase, horn_radius, horn_reflection, true, directivity,
                                   horn_ears, le, re, sr, d);
    const StereoPair dr =
        rotor_tap(drum_line, drum.phase, drum_radius, 0.0f, false, directivity, drum_ears, le, re, sr, d);
    const float bs = read_linear(bass_line, listener.bass_delay);

    const float beta = num::clamp(p.rotary_balance, -1.0f, 1.0f);
    if (!(beta == balance.beta))
        balance = {beta, std::pow(10.0f, kBalanceDb * beta / 20.0f),
                   std::pow(10.0f, -kBalanceDb * beta / 20.0f)};
    const float horn_gain = balance.horn_gain, drum_gain = balance.drum_gain;
    const float wet_l = h.left * horn_gain + bs + dr.left * drum_gain;
    const float wet_r = h.right * horn_gain + bs + dr.right * drum_gain;
    const float mix = num::clamp(p.rotary_mix, 0.0f, 1.0f);
    return {in_l + (wet_l - in_l) * mix, in_r + (wet_r - in_r) * mix};
}

} // namespace orvel
