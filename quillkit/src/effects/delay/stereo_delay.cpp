#include "quillkit/src/effects/delay/stereo_delay.h"

#include <cmath>
#include <limits>

#include "framework/numeric.h"
#include "quillkit/src/effects/effect_constants.h"

namespace orvel {

namespace {
using namespace effect_constants;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Delay times run from 1 ms; feedback stops at 0.95 so that the loop always decays.
constexpr float kMinTimeSeconds = 0.001f;
constexpr float kMaxFeedback = 0.95f;
// A new time glides, tape-like, at up to 0.1 s per second: the echoes bend by at most 10 %
// (under two semitones). The speed eases in and out over 50 ms, so neither end of the bend
// has a corner. A faster glide (0.5 s per second bent them by half their pitch) pushed the
// echoes' overtones above 10 kHz by 20 dB while it ran.
constexpr double kTimeGlidePerSecond = 0.1;
constexpr double kTimeGlideEaseSeconds = 0.05;
// Type changes: into and out of the bucket brigade over 20 ms, the tape's wow and
// saturation over 200 ms, ping-pong routing over the common fade.
constexpr float kBbdFadeSeconds = 0.02f;
constexpr float kTapeFadeSeconds = 0.2f;

// The tape: wow at 0.6 Hz (1.5 ms deep) and flutter at 7 Hz (0.15 ms), in quadrature
// between the channels, reaching full depth once the delay is 3.3 ms long (twice the
// deepest swing); its saturation is tanh(1.2 x) / 1.2, unity gain for small signals.
constexpr float kWowHz = 0.6f, kFlutterHz = 7.0f;
constexpr float kWowSeconds = 0.0015f, kFlutterSeconds = 0.00015f;
constexpr double kTapeSwingSeconds = 0.00165; // kWowSeconds + kFlutterSeconds
constexpr float kFullDepthSeconds = 0.0033f;
constexpr float kTapeDrive = 1.2f;

// The bucket brigade: 1024 stages clocked to pass in the delay time (1 kHz .. 0.45 of the
// rate), its filters tracking the clock (0.18 of it, 800 Hz .. 7.5 kHz, well below the
// clock's Nyquist), 2^-32 scaling its noise (-54 dB) and a clock whine (-60 dB) that grow
// with the delay up to 1.5 s, tanh(1.5 x) / 1.5 saturating its input and a 38 Hz DC
// blocker after it.
constexpr float kBbdStages = 1024.0f;
constexpr float kMinClockHz = 1000.0f;
constexpr float kFilterPerClock = 0.18f;
constexpr float kMinFilterHz = 800.0f, kMaxFilterHz = 7500.0f;
constexpr float kOutputFilter2Ratio = 0.85f, kLoopFilterRatio = 0.7f, kInputFilterRatio = 1.2f;
constexpr float kNoiseFullSeconds = 1.5f;
constexpr float kUint32ToUnit = 2.3283064e-10f;
constexpr float kNoiseLevel = 0.002f, kWhineLevel = 0.001f;
constexpr float kBbdDrive = 1.5f;
constexpr float kBbdDcBlockHz = 38.0f;

size_t line_samples(double seconds, float sample_rate) {
    return num::saturate_cast<size_t>(std::ceil(seconds * double(sample_rate))) + kDelayLineMargin;
}

float toward(float value, float target, float step) {
    if (value < target) return num::fmin(value + step, target);
    return num::fmax(value - step, target);
}

// One sample of the eased glide toward `target` (seconds; speed in seconds per sample):
// the speed rises and falls by `accel` per sample, never above `top`, and starts to fall
// where an even deceleration lands on the target. Double precision: the speed changes by
// steps far below a float's resolution of a second.
void glide(double& time, double& speed, double target, double top, double accel) {
    const double gap = target - time;
    const double brake = std::sqrt(2.0 * accel * std::fabs(gap));
    const double want = std::copysign(std::fmin(top, brake), gap);
    speed = speed < want ? std::fmin(speed + accel, want) : std::fmax(speed - accel, want);
    time += speed;
    // Crossing the target: stop on it. At the end of an eased stop the speed is a few
    // steps of `accel`, so the landing has no corner.
    if ((gap >= 0.0) != (target - time >= 0.0) || gap == 0.0) {
        time = target;
        speed = 0.0;
    }
}
} // namespace

AnalogDelayLine::AnalogDelayLine(float sr, float max_t, uint32_t noise_seed)
    : line(line_samples(max_t, sr)), sample_rate(sr), max_time(max_t),
      dc_coef(std::exp(-kTwoPi * kBbdDcBlockHz / sr)), noise(noise_seed), cached_time(kNaN) {}

float AnalogDelayLine::process(float x, float time_s, float feedback, float high_cut_coef,
                               float low_cut_coef) {
    const float sr = sample_rate;
    const float t = std::isfinite(time_s) ? num::clamp(time_s, kMinTimeSeconds, max_time) : kMinTimeSeconds;
    if (t != cached_time) {
        cached_time = t;
        clock_hz = num::clamp(kBbdStages / t, kMinClockHz, kMaxCornerRatio * sr);
        const float fc = num::clamp(kFilterPerClock * clock_hz, kMinFilterHz, kMaxFilterHz);
        k_out1 = one_pole_coefficient(fc, sr);
        k_out2 = one_pole_coefficient(kOutputFilter2Ratio * fc, sr);
        k_loop = one_pole_coefficient(kLoopFilterRatio * fc, sr);
        k_in = one_pole_coefficient(kInputFilterRatio * fc, sr);
    }
    float y = line.read_cubic(t * sr - 1.0f);

    const float j = num::clamp(t / kNoiseFullSeconds, 0.0f, 1.0f);
    num::xorshift32(noise);
    const float u = static_cast<float>(noise) * kUint32ToUnit;
    y += kNoiseLevel * j * (2.0f * u - 1.0f);

    clock_phase += clock_hz / sr;
    while (clock_phase >= 1.0f)
        clock_phase -= 1.0f;
    y += kWhineLevel * j * std::sin(kTwoPi * clock_phase);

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
    line.write(num::flush(
        std::tanh(kBbdDrive * (in_lp + num::clamp(feedback, -kMaxFeedback, kMaxFeedback) * r)) / kBbdDrive));
    return out;
}

void AnalogDelayLine::reset() {
    line.clear();
    loop_lp = loop_lc = dc_x1 = dc_y1 = in_lp = out_lp1 = out_lp2 = loop_pre = clock_phase = 0.0f;
}

StereoDelay::StereoDelay(float sr, float max_t)
    : left(line_samples(double(max_t) + kTapeSwingSeconds, sr)),
      right(line_samples(double(max_t) + kTapeSwingSeconds, sr)), bbd_left(sr, max_t, 0x1234abcdu),
      bbd_right(sr, max_t, 0x9e3779b9u), cut_cache{kNaN, kNaN}, sample_rate(sr), max_time(max_t) {}

StereoPair StereoDelay::process(const FxSampleParams& p, float in_l, float in_r) {
    const float sr = sample_rate;
    const uint8_t type = p.delay_type <= kDelayBbd ? p.delay_type : kDelayDigital;
    const float t =
        std::isfinite(p.delay_time) ? num::clamp(p.delay_time, kMinTimeSeconds, max_time) : smoothed_time;
    if (snap) {
        snap = false;
        smoothed_time = t;
        glide_time = t;
        glide_speed = 0.0;
        bbd_mix = type == kDelayBbd ? 1.0f : 0.0f;
        tape_mix = type == kDelayTape ? 1.0f : 0.0f;
        ping_pong_mix = type == kDelayPingPong ? 1.0f : 0.0f;
    }
    if (type != kDelayBbd) last_plain_type = type;
    const float g = std::isfinite(p.delay_feedback) ? num::clamp(p.delay_feedback, 0.0f, kMaxFeedback) : 0.0f;
    if (std::isfinite(p.delay_low_cut) && std::isfinite(p.delay_high_cut) &&
        (p.delay_low_cut != cut_cache[0] || p.delay_high_cut != cut_cache[1])) {
        cut_cache[0] = p.delay_low_cut;
        cut_cache[1] = p.delay_high_cut;
        cut_coefs = one_pole_cut_coefficients(p.delay_low_cut, p.delay_high_cut, sr);
    }
    if (glide_time != double(t) || glide_speed != 0.0) {
        const double top = kTimeGlidePerSecond / sr;
        glide(glide_time, glide_speed, t, top, top / (kTimeGlideEaseSeconds * sr));
        smoothed_time = static_cast<float>(glide_time);
    }

    if (!(steps.rate == sr))
        steps = {sr, 1.0f / (kBbdFadeSeconds * sr), 1.0f / (kTapeFadeSeconds * sr),
                 1.0f / (kFadeSeconds * sr)};
    bbd_mix = num::clamp(toward(bbd_mix, type == kDelayBbd ? 1.0f : 0.0f, steps.bbd), 0.0f, 1.0f);
    tape_mix = num::clamp(toward(tape_mix, type == kDelayTape ? 1.0f : 0.0f, steps.tape), 0.0f, 1.0f);
    ping_pong_mix = num::clamp(
        toward(ping_pong_mix, last_plain_type == kDelayPingPong ? 1.0f : 0.0f, steps.common), 0.0f, 1.0f);

    const bool bbd_active = bbd_mix > 0.0f || type == kDelayBbd;
    if (bbd_active && !bbd_live) {
        bbd_left.reset();
        bbd_right.reset();
        bbd_ramp = 0.0f;
    }
    const float ramp_step = steps.common;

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
            wow_phase += kWowHz / sr;
            wow_phase -= std::floor(wow_phase);
            flutter_phase += kFlutterHz / sr;
            flutter_phase -= std::floor(flutter_phase);
            const float depth = num::fmin(smoothed_time / kFullDepthSeconds, 1.0f) * tape_mix;
            const float wa = kTwoPi * wow_phase, fa = kTwoPi * flutter_phase;
            m_l = depth * (kWowSeconds * std::sin(wa) + kFlutterSeconds * std::sin(fa));
            m_r = depth * (kWowSeconds * std::cos(wa) + kFlutterSeconds * std::cos(fa));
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
                filtered[c] += tape_mix * (std::tanh(kTapeDrive * filtered[c]) / kTapeDrive - filtered[c]);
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
