#include "quillkit/src/effects/rotary/rotary_speaker.h"

#include <algorithm>
#include <cmath>

#include "framework/numeric.h"
#include "quillkit/src/effects/eq/equaliser.h"

namespace orvel {

namespace {
constexpr float kButterworth = 0.29289323f;

double approach(double seconds, double sr) {
    return -std::expm1(-2.995732273553991 / (seconds * sr));
}

size_t line_length(float sr) {
    const size_t need = num::saturate_cast<size_t>(std::ceil(0.017492712f * sr)) + 7;
    size_t n = 1;
    while (n <= need)
        n <<= 1;
    return n;
}

void flush_tiny(StateVariableFilter& f) {
    if (std::fabs(f.s1) < 1e-24f && std::fabs(f.s2) < 1e-24f) f.s1 = f.s2 = 0.0f;
}

struct Lookup {
    float gain;
    float coef;
};

Lookup directivity(float facing, const float (&gains)[65], const float (&coefs)[65]) {
    const float t = num::clamp((1.0f - facing) * 0.5f, 0.0f, 1.0f) * 64.0f;
    const int i = std::min(num::saturate_cast<int>(std::floor(t)), 63);
    const float f = t - static_cast<float>(i);
    return {gains[i] + (gains[i + 1] - gains[i]) * f, coefs[i] + (coefs[i + 1] - coefs[i]) * f};
}

float read_linear(const DelayLine& line, float delay) {
    const float d = num::clamp(delay, 0.0f, static_cast<float>(line.length() - 1));
    const size_t n = num::saturate_cast<size_t>(d);
    const float a = line.at(n);
    return a + (line.at(n + 1) - a) * (d - static_cast<float>(n));
}

void move_rotor(Rotor& r, double target, bool braking, double sr) {
    const double coef = braking ? r.brake : (std::fabs(target) <= std::fabs(r.speed) ? r.decel : r.accel);
    r.speed = r.speed + (target - r.speed) * coef;
    if (target == 0.0 && std::fabs(r.speed) < 0.01) r.speed = 0.0;
    r.phase = r.phase + r.speed / sr;
    r.phase = r.phase - std::floor(r.phase);
}
} // namespace

RotarySpeaker::RotarySpeaker(float rate) {
    const float sr = num::fmax(effect_sample_rate(rate), 8000.0f);
    const size_t n = line_length(sr);
    horn_line = DelayLine(n);
    drum_line = DelayLine(n);
    bass_line = DelayLine(n);
    for (int i = 0; i <= 64; ++i) {
        const float t = static_cast<float>(i) / 64.0f;
        gain_table[i] = std::pow(10.0f, -8.0f * t / 20.0f);
        const float fc_raw = i == 64 ? 3031.4329f : 16000.0f * std::exp2(-2.4f * t);
        const float fc = num::fmin(fc_raw, 0.45f * sr);
        coef_table[i] = 1.0f - std::exp(-6.2831855f * fc / sr);
    }
    const double srd = sr;
    horn.accel = approach(1.8, srd);
    horn.decel = approach(2.4, srd);
    horn.brake = approach(0.6, srd);
    drum.accel = approach(7.0, srd);
    drum.decel = approach(5.5, srd);
    drum.brake = approach(1.375, srd);
    horn_lowpass.mode = 0;
    sample_rate = sr;
    const Biquad peak = Biquad::design({EqPeak, 2000.0f, 5.0f, 1.0f}, sr);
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
    for (int i = 0; i < 4; ++i)
        horn_ears[i] = drum_ears[i] = 0.0f;
}

StereoPair RotarySpeaker::rotor_tap(const DelayLine& line, double phase, float radius, float reflection,
                                    bool cubic, const float (&gains)[65], const float (&coefs)[65],
                                    float (&ears)[4], EarPosition left_ear, EarPosition right_ear, float sr,
                                    float distance) {
    const float theta = 6.2831855f * static_cast<float>(phase);
    const float c = std::cos(theta), s = std::sin(theta);
    const float k = sr / 343.0f;
    const EarPosition ear_list[2] = {left_ear, right_ear};
    float out[2];
    for (int e = 0; e < 2; ++e) {
        const float ex = ear_list[e].x, ey = ear_list[e].y;
        float& direct = ears[2 * e];
        float& reflected = ears[2 * e + 1];
        auto path = [&](float dx, float dy, float facing_num, float& state) {
            const float dist = num::fmax(std::sqrt(dx * dx + dy * dy), 0.001f);
            const float facing = num::clamp(facing_num / dist, -1.0f, 1.0f);
            const Lookup lk = directivity(facing, gains, coefs);
            const float x = cubic ? line.read_cubic(k * dist) : read_linear(line, k * dist);
            state = state + (x - state) * lk.coef;
            if (std::fabs(state) < 1e-24f) state = 0.0f;
            return (distance / dist) * state * lk.gain;
        };
        const float dx = ex - radius * c, dy = ey - radius * s;
        float y = path(dx, dy, c * dx + s * dy, direct);
        if (reflection > 0.0f) {
            const float rx = ex + 0.52f + radius * c, ry = ey - radius * s;
            y += path(rx, ry, s * ry - c * rx, reflected) * reflection;
        }
        out[e] = y;
    }
    return {out[0], out[1]};
}

StereoPair RotarySpeaker::process(const FxSampleParams& p, float in_l, float in_r) {
    const double srd = sample_rate;
    const bool braking = p.rotary_brake == 1;
    const uint8_t speed = (p.rotary_speed == 1 || p.rotary_speed == 2) ? p.rotary_speed : 0;
    static constexpr double kHorn[3] = {0.0, 0.7333333333333333, 6.7};
    static constexpr double kDrum[3] = {0.0, -0.7, -6.2};
    move_rotor(horn, braking ? 0.0 : kHorn[speed], braking, srd);
    move_rotor(drum, braking ? 0.0 : kDrum[speed], braking, srd);

    const float sr = sample_rate;
    float m = (in_l + in_r) * 0.5f;
    if (!std::isfinite(m)) m = 0.0f;
    const SvfOutputs a = split_high.tick_all(m, 800.0f, 0.0f, sr);
    const SvfOutputs b = split_low.tick_all(a.low, 200.0f, 0.0f, sr);
    const SvfOutputs c = phase_fix.tick_all(-a.high, 200.0f, 0.0f, sr);
    const float bass = b.low;
    const float drum_band = -b.high;
    float horn_band = c.low - c.high;
    flush_tiny(split_high);
    flush_tiny(split_low);
    flush_tiny(phase_fix);

    const float y = horn_peak[0] * horn_band + horn_peak_state[0];
    horn_peak_state[0] = horn_peak[1] * horn_band - horn_peak[3] * y + horn_peak_state[1];
    horn_peak_state[1] = horn_peak[2] * horn_band - horn_peak[4] * y;
    horn_band = horn_lowpass.tick_all(y, 5500.0f, kButterworth, sr).low;
    if (std::fabs(horn_peak_state[0]) < 1e-24f && std::fabs(horn_peak_state[1]) < 1e-24f)
        horn_peak_state[0] = horn_peak_state[1] = 0.0f;
    flush_tiny(horn_lowpass);

    horn_line.write(horn_band);
    drum_line.write(drum_band);
    bass_line.write(bass);

    const float d = num::clamp(p.rotary_distance, 0.4f, 2.0f);
    const float ang = num::clamp(p.rotary_spread, 0.0f, 180.0f) * 0.017453292f * 0.5f;
    const EarPosition le{d * std::cos(ang), d * std::sin(ang)};
    const EarPosition re{d * std::cos(ang), -d * std::sin(ang)};

    const StereoPair h = rotor_tap(horn_line, horn.phase, horn_radius, horn_reflection, true, gain_table,
                                   coef_table, horn_ears, le, re, sr, d);
    const StereoPair dr = rotor_tap(drum_line, drum.phase, drum_radius, 0.0f, false, gain_table, coef_table,
                                    drum_ears, le, re, sr, d);
    const float bs = read_linear(bass_line, sr * d / 343.0f);

    const float beta = num::clamp(p.rotary_balance, -1.0f, 1.0f);
    const float horn_gain = std::pow(10.0f, 6.0f * beta / 20.0f);
    const float drum_gain = std::pow(10.0f, -6.0f * beta / 20.0f);
    const float wet_l = h.left * horn_gain + bs + dr.left * drum_gain;
    const float wet_r = h.right * horn_gain + bs + dr.right * drum_gain;
    const float mix = num::clamp(p.rotary_mix, 0.0f, 1.0f);
    return {in_l + (wet_l - in_l) * mix, in_r + (wet_r - in_r) * mix};
}

} // namespace orvel
