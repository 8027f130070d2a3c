#include "quillkit/src/effects/delay/stereo_delay.h"

#include <cmath>
#include <limits>

#include "framework/numeric.h"

namespace orvel {

namespace {
constexpr float kTwoPi = 6.2831855f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

size_t line_samples(double seconds, float sample_rate) {
    return num::saturate_cast<size_t>(std::ceil(seconds * double(sample_rate))) + 4;
}

float toward(float value, float target, float step) {
    if (value < target) return num::fmin(value + step, target);
    return num::fmax(value - step, target);
}
} // namespace

AnalogDelayLine::AnalogDelayLine(float sr, float max_t, uint32_t noise_seed)
    : line(line_samples(max_t, sr)), sample_rate(sr), max_time(max_t),
      dc_coef(std::exp(-kTwoPi * 38.0f / sr)), noise(noise_seed), cached_time(kNaN) {}

float AnalogDelayLine::process(float x, float time_s, float feedback, float high_cut_coef,
                               float low_cut_coef) {
    const float sr = sample_rate;
    const float t = std::isfinite(time_s) ? num::clamp(time_s, 0.001f, max_time) : 0.001f;
    if (t != cached_time) {
        cached_time = t;
        clock_hz = num::clamp(1024.0f / t, 1000.0f, 0.45f * sr);
        const float fc = num::clamp(0.18f * clock_hz, 800.0f, 7500.0f);
        k_out1 = one_pole_coefficient(fc, sr);
        k_out2 = one_pole_coefficient(0.85f * fc, sr);
        k_loop = one_pole_coefficient(0.7f * fc, sr);
        k_in = one_pole_coefficient(1.2f * fc, sr);
    }
    float y = line.read_cubic(t * sr - 1.0f);

    const float j = num::clamp(t / 1.5f, 0.0f, 1.0f);
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    const float u = static_cast<float>(noise) * 2.3283064e-10f;
    y += 0.002f * j * (2.0f * u - 1.0f);

    clock_phase += clock_hz / sr;
    while (clock_phase >= 1.0f)
        clock_phase -= 1.0f;
    y += 0.001f * j * std::sin(kTwoPi * clock_phase);

    out_lp1 = num::flush(out_lp1 + k_out1 * (y - out_lp1));
    out_lp2 = num::flush(out_lp2 + k_out2 * (out_lp1 - out_lp2));

    if (!std::isfinite(dc_x1) || !std::isfinite(dc_y1)) dc_x1 = dc_y1 = 0.0f;
    const float out = out_lp2 - dc_x1 + dc_coef * dc_y1;
    dc_x1 = out_lp2;
    dc_y1 = out;

    loop_pre = num::flush(loop_pre + k_loop * (out - loop_pre));
    loop_lp = num::flush(loop_lp + high_cut_coef * (loop_pre - loop_lp));
    loop_lc = num::flush(loop_lc + low_cut_coef * (loop_lp - loop_lc));
    const float r = loop_lp - loop_lc;

    in_lp = num::flush(in_lp + k_in * (x - in_lp));
    line.write(num::flush(std::tanh(1.5f * (in_lp + num::clamp(feedback, -0.95f, 0.95f) * r)) / 1.5f));
    return out;
}

void AnalogDelayLine::reset() {
    line.clear();
    loop_lp = loop_lc = dc_x1 = dc_y1 = in_lp = out_lp1 = out_lp2 = loop_pre = clock_phase = 0.0f;
}

StereoDelay::StereoDelay(float sr, float max_t)
    : left(line_samples(double(max_t) + 0.00165, sr)), right(line_samples(double(max_t) + 0.00165, sr)),
      bbd_left(sr, max_t, 0x1234abcdu), bbd_right(sr, max_t, 0x9e3779b9u), cut_cache{kNaN, kNaN},
      sample_rate(sr), max_time(max_t) {}

StereoPair StereoDelay::process(const FxSampleParams& p, float in_l, float in_r) {
    const float sr = sample_rate;
    const uint8_t type = p.delay_type <= kDelayBbd ? p.delay_type : kDelayDigital;
    const float t = std::isfinite(p.delay_time) ? num::clamp(p.delay_time, 0.001f, max_time) : smoothed_time;
    if (snap) {
        snap = false;
        smoothed_time = t;
        bbd_mix = type == kDelayBbd ? 1.0f : 0.0f;
        tape_mix = type == kDelayTape ? 1.0f : 0.0f;
        ping_pong_mix = type == kDelayPingPong ? 1.0f : 0.0f;
    }
    if (type != kDelayBbd) last_plain_type = type;
    const float g = std::isfinite(p.delay_feedback) ? num::clamp(p.delay_feedback, 0.0f, 0.95f) : 0.0f;
    if (std::isfinite(p.delay_low_cut) && std::isfinite(p.delay_high_cut) &&
        (p.delay_low_cut != cut_cache[0] || p.delay_high_cut != cut_cache[1])) {
        cut_cache[0] = p.delay_low_cut;
        cut_cache[1] = p.delay_high_cut;
        cut_coefs = one_pole_cut_coefficients(p.delay_low_cut, p.delay_high_cut, sr);
    }
    smoothed_time = toward(smoothed_time, t, 0.5f / sr);

    bbd_mix = num::clamp(toward(bbd_mix, type == kDelayBbd ? 1.0f : 0.0f, 1.0f / (0.02f * sr)), 0.0f, 1.0f);
    tape_mix = num::clamp(toward(tape_mix, type == kDelayTape ? 1.0f : 0.0f, 1.0f / (0.2f * sr)), 0.0f, 1.0f);
    ping_pong_mix = num::clamp(
        toward(ping_pong_mix, last_plain_type == kDelayPingPong ? 1.0f : 0.0f, 1.0f / (0.01f * sr)), 0.0f,
        1.0f);

    const bool bbd_active = bbd_mix > 0.0f || type == kDelayBbd;
    if (bbd_active && !bbd_live) {
        bbd_left.reset();
        bbd_right.reset();
        bbd_ramp = 0.0f;
    }
    const float ramp_step = 1.0f / (0.01f * sr);

    const float h = cut_coefs.high_cut;
    const float l = cut_coefs.low_cut;
    float y_l = 0.0f, y_r = 0.0f;
    if (bbd_mix < 1.0f) {
        if (!plain_live) {
            left.clear();
            right.clear();
            for (float& s : loop_state)
                s = 0.0f;
            plain_ramp = 0.0f;
        }
        // Every sample, so that lines the fade no longer reaches are known stale.
        bbd_live = bbd_active;
        plain_live = true;

        float m_l = 0.0f, m_r = 0.0f;
        if (tape_mix > 0.0f) {
            wow_phase += 0.6f / sr;
            wow_phase -= std::floor(wow_phase);
            flutter_phase += 7.0f / sr;
            flutter_phase -= std::floor(flutter_phase);
            const float depth = num::fmin(smoothed_time / 0.0033f, 1.0f) * tape_mix;
            const float wa = kTwoPi * wow_phase, fa = kTwoPi * flutter_phase;
            m_l = depth * (0.0015f * std::sin(wa) + 0.00015f * std::sin(fa));
            m_r = depth * (0.0015f * std::cos(wa) + 0.00015f * std::cos(fa));
        }
        y_l = left.read_cubic((smoothed_time + m_l) * sr - 1.0f);
        y_r = right.read_cubic((smoothed_time + m_r) * sr - 1.0f);

        const float x_l = in_l * plain_ramp, x_r = in_r * plain_ramp;
        plain_ramp = num::fmin(plain_ramp + ramp_step, 1.0f);
        const float w_l = x_l + g * y_l, w_r = x_r + g * y_r;
        const float p_l = (x_l + x_r) / 2.0f + g * y_r, p_r = g * y_l;
        const float feed[2] = {w_l + ping_pong_mix * (p_l - w_l), w_r + ping_pong_mix * (p_r - w_r)};
        float filtered[2];
        for (int c = 0; c < 2; ++c) {
            float& a = loop_state[2 * c];
            float& b = loop_state[2 * c + 1];
            a = num::flush(a + h * (feed[c] - a));
            b = num::flush(b + l * (a - b));
            filtered[c] = a - b;
            if (tape_mix > 0.0f)
                filtered[c] += tape_mix * (std::tanh(1.2f * filtered[c]) / 1.2f - filtered[c]);
        }
        left.write(num::flush(filtered[0]));
        right.write(num::flush(filtered[1]));
    } else {
        bbd_live = bbd_active;
        plain_live = false;
    }

    float z_l = 0.0f, z_r = 0.0f;
    if (bbd_active) {
        z_l = bbd_left.process(in_l * bbd_ramp, smoothed_time, g, h, l);
        z_r = bbd_right.process(in_r * bbd_ramp, smoothed_time, g, h, l);
        bbd_ramp = num::fmin(bbd_ramp + ramp_step, 1.0f);
    }
    const float wet_l = y_l + bbd_mix * (z_l - y_l);
    const float wet_r = y_r + bbd_mix * (z_r - y_r);
    const float mix = num::clamp(p.delay_mix, 0.0f, 1.0f);
    return {in_l + mix * (wet_l - in_l), in_r + mix * (wet_r - in_r)};
}

void StereoDelay::reset() {
    left.clear();
    right.clear();
    for (float& s : loop_state)
        s = 0.0f;
    bbd_left.reset();
    bbd_right.reset();
    wow_phase = flutter_phase = 0.0f;
    plain_live = bbd_live = true;
    snap = true;
    plain_ramp = bbd_ramp = 1.0f; // the chain ramps a restarted slot's input itself
}

} // namespace orvel
