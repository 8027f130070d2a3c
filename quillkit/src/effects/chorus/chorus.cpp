/*
 * Thickens a stereo signal by mixing it with copies read at slowly moving delays. Each sample is
 * written to the two lines first, then the LFO, drift, voice count and pan gains are brought up to
 * date, the voices are read, and the sum goes through the tone filter into the mix. The values the
 * taps have in common travel in one context, so the old and new voice sets stay in step during a
 * cross-fade. A voice count of 0 marks a chorus that has not run since its reset.
 */
#include "quillkit/src/effects/chorus/chorus.h"

#include <algorithm>
#include <cmath>

#include "framework/numeric.h"
#include "quillkit/src/effects/effect_constants.h"

namespace orvel {

namespace {
using namespace effect_constants;

// The delay lines hold the longest delay (25 ms), the deepest sweep (15 ms) and the
// drift (1.6 ms), rounded up to 45 ms.
constexpr float kLineSeconds = 0.045f;
// The drift walk: a new random target every 0.5 s, followed through two one-poles of
// 0.15 s each (about 0.3 s together), moving the delay by at most 1.6 ms at full drift.
constexpr float kDriftPeriodSeconds = 0.5f;
constexpr float kDriftSmoothSeconds = 0.3f;
constexpr float kDriftMs = 1.6f;
// A signed 32-bit integer times 2^-31 lies in -1..1.
constexpr float kInt32ToUnit = 4.656612873e-10f;
// The LFO shape morphs between sine and triangle over 20 ms.
constexpr float kShapeFadeSeconds = 0.02f;

// Advances one line's random walk by a sample and returns its delay offset in samples. The
// generator state must start nonzero, since xorshift never leaves zero. The clamp to the headroom
// keeps base minus depth minus drift at 1 sample or more: base 480 and depth 240 leave 239.
float drift_step(DriftWalk& w, uint32_t period, float coef, float amount, float headroom) {
    if (++w.counter >= period) {
        w.counter = 0;
        num::xorshift32(w.rng);
        w.target = static_cast<float>(static_cast<int32_t>(w.rng)) * kInt32ToUnit;
    }
    w.smooth_a += coef * (w.target - w.smooth_a);
    w.smooth_b += coef * (w.smooth_a - w.smooth_b);
    return num::clamp(w.smooth_b * amount, -headroom, headroom);
}
} // namespace

// Gains that keep the total power the same for 1 to 4 voices: the squares of all gains sum to 2.
// Two voices at spread 1 give (1, 0) and (0, 1); at spread 0 both sit in the centre with about
// 0.707 per side. A single voice is handled apart, as n - 1 would divide by zero.
PanGains voice_pan_gains(uint8_t n, float spread) {
    PanGains g;
    if (n == 0) return g;
    if (n == 1) {
        g.voice[0] = {1.0f, 1.0f};
        return g;
    }
    const float a = std::sqrt(2.0f / static_cast<float>(n));
    const uint32_t count = n < kChorusMaxVoices ? n : kChorusMaxVoices;
    for (uint32_t k = 0; k < count; ++k) {
        // Equal-power pan: pi / 4 is the centre, the spread swings to 0 and pi / 2.
        const float theta =
            kQuarterPi * (1.0f + spread * (2.0f * static_cast<float>(k) / static_cast<float>(n - 1) - 1.0f));
        g.voice[k] = {a * std::cos(theta), a * std::sin(theta)};
    }
    return g;
}

// Places voice k evenly between -spread and +spread: three voices get -spread, 0 and +spread. A
// lone voice stays at 0, which also avoids dividing by n - 1 = 0.
float voice_spread_offset(uint8_t n, uint32_t k, float spread) {
    if (n < 2) return 0.0f;
    return (2.0f * static_cast<float>(k) / static_cast<float>(n - 1) - 1.0f) * spread;
}

// The lower limits of 1 keep the drift period from being zero and each fade step at or below 1,
// however low the rate.
Chorus::Chorus(float sr)
    : left(num::saturate_cast<size_t>(kLineSeconds * sr) + kDelayLineMargin),
      right(num::saturate_cast<size_t>(kLineSeconds * sr) + kDelayLineMargin),
      drift_period(std::max<uint32_t>(num::saturate_cast<uint32_t>(kDriftPeriodSeconds * sr), 1)),
      drift_coef(1.0f - std::exp(-2.0f / (kDriftSmoothSeconds * sr))),
      step_10ms(1.0f / num::fmax(kFadeSeconds * sr, 1.0f)),
      step_20ms(1.0f / num::fmax(kShapeFadeSeconds * sr, 1.0f)), sample_rate(sr) {}

// One voice reads both lines with the same sweep, so the input's stereo image survives and the
// gains are not used. With more, even voices read the left line and odd ones the right, and the
// gains pan each into both outputs. An offset of 0.25 cycles puts four voices at 0, 0.25, 0.5 and
// 0.75.
StereoPair Chorus::voice_tap(uint8_t n, const PanGains& gains, const ChorusTapContext& c) const {
    if (n == 0) return {};
    if (n == 1) {
        const float mod = lfo_blend(c.phase, c.shape_mix) * c.depth;
        return {left.read_cubic(c.base + c.drift_l + mod), right.read_cubic(c.base + c.drift_r + mod)};
    }
    StereoPair sum;
    const uint32_t count = n < kChorusMaxVoices ? n : kChorusMaxVoices;
    for (uint32_t k = 0; k < count; ++k) {
        const bool odd = (k & 1u) != 0;
        const float mod = lfo_blend(c.phase + static_cast<float>(k) * c.phase_offset, c.shape_mix) * c.depth;
        const float y =
            odd ? right.read_cubic(c.base + c.drift_r + mod) : left.read_cubic(c.base + c.drift_l + mod);
        sum.left += gains.voice[k].left * y;
        sum.right += gains.voice[k].right * y;
    }
    return sum;
}

StereoPair Chorus::process(const FxSampleParams& p, float in_l, float in_r) {
    const float sr = sample_rate;
    input_ramp = num::fmin(input_ramp + step_10ms, 1.0f);
    // Written before the taps read, so age 0 is the current input. A non-finite sample is stored
    // as silence, or it would come back through the taps for as long as the line holds it.
    left.write(std::isfinite(in_l) ? in_l * input_ramp : 0.0f);
    right.write(std::isfinite(in_r) ? in_r * input_ramp : 0.0f);

    const double inc = double(p.chorus_rate) / double(sr);
    // A NaN added here would stay in the phase until the next reset, so a bad rate just holds the
    // LFO still.
    if (std::isfinite(inc)) lfo_phase += inc;
    lfo_phase -= std::floor(lfo_phase);

    ChorusTapContext ctx;
    ctx.phase = static_cast<float>(lfo_phase);
    ctx.base = p.chorus_delay * sr / kMsPerSecond;
    // The sweep may not reach below a delay of 1 sample, where the cubic read would clamp and
    // flatten it: base 480 limits a depth of 600 to 479.
    ctx.depth = num::fmin(p.chorus_depth * sr / kMsPerSecond, num::fmax(ctx.base - 1.0f, 0.0f));
    if (p.chorus_drift > 0.0f) {
        const float headroom = num::fmax(ctx.base - 1.0f, 0.0f) - ctx.depth;
        const float amount = p.chorus_drift * kDriftMs * sr / kMsPerSecond;
        ctx.drift_l = drift_step(drift_left, drift_period, drift_coef, amount, headroom);
        ctx.drift_r = drift_step(drift_right, drift_period, drift_coef, amount, headroom);
    }

    const float shape_target = p.chorus_triangle == 1 ? 1.0f : 0.0f;
    // On the first sample after a reset there is nothing to fade from, so the shape jumps to its
    // target. This test has to run before the voice count is set below.
    if (voices == 0) {
        shape_mix = shape_target;
    } else if (shape_mix < shape_target) {
        shape_mix = num::fmin(shape_mix + step_20ms, shape_target);
    } else {
        shape_mix = num::fmax(shape_mix - step_20ms, shape_target);
    }
    ctx.shape_mix = shape_mix;
    // A phase that is not finite (only a broken frame) would make every tap NaN.
    ctx.phase_offset = std::isfinite(p.chorus_phase) ? p.chorus_phase / kDegreesPerTurn : 0.0f;

    const uint8_t n =
        p.chorus_voices == 0 ? 1 : (p.chorus_voices > kChorusMaxVoices ? kChorusMaxVoices : p.chorus_voices);
    if (voices == 0) {
        voices = n;
    } else if (n != voices && voice_fade == 1.0f) {
        old_voices = voices;
        voices = n;
        voice_fade = 0.0f;
    }

    const float spread = std::isfinite(p.chorus_spread) ? p.chorus_spread : 0.0f;
    // The gains need trigonometry, so they are kept until the count or spread changes. A NaN
    // spread was replaced by 0 above, as it would never compare equal.
    if (pan_voices != voices || !(pan_spread == spread)) {
        pan_voices = voices;
        pan_spread = spread;
        pan_gains = voice_pan_gains(voices, spread);
    }

    StereoPair wet = voice_tap(voices, pan_gains, ctx);
    if (voice_fade < 1.0f) {
        voice_fade = num::fmin(voice_fade + step_10ms, 1.0f);
        const StereoPair old = voice_tap(old_voices, voice_pan_gains(old_voices, spread), ctx);
        wet.left = old.left + voice_fade * (wet.left - old.left);
        wet.right = old.right + voice_fade * (wet.right - old.right);
    }

    if (p.chorus_tone < kHighCutOffHz) {
        if (!(p.chorus_tone == tone_key_hz) || !(sr == tone_key_rate)) {
            tone_key_hz = p.chorus_tone;
            tone_key_rate = sr;
            tone_coef =
                1.0f - std::exp(-kTwoPi * num::clamp(p.chorus_tone, kMinCornerHz, kMaxCornerRatio * sr) / sr);
        }
        // The filter starts from the present wet signal, not from a state left over from its last
        // use, so switching it on makes no jump.
        if (!tone_active) {
            tone_active = true;
            tone_state[0] = num::flush(wet.left);
            tone_state[1] = num::flush(wet.right);
        }
        tone_state[0] = num::flush(tone_state[0] + tone_coef * (wet.left - tone_state[0]));
        tone_state[1] = num::flush(tone_state[1] + tone_coef * (wet.right - tone_state[1]));
        wet = {tone_state[0], tone_state[1]};
    } else {
        tone_active = false;
    }

    const float mix = num::clamp(p.chorus_mix, 0.0f, 1.0f);
    return {in_l + mix * (wet.left - in_l), in_r + mix * (wet.right - in_r)};
}

// Sizes and rate-derived steps stay. The zero voice count makes the next sample adopt its count
// and shape without a fade, and the fixed seeds make the drift repeat identically after each
// reset.
void Chorus::reset() {
    left.clear();
    right.clear();
    lfo_phase = 0.0;
    tone_state[0] = tone_state[1] = 0.0f;
    tone_key_hz = kHighCutOffHz;
    tone_key_rate = 0.0f;
    tone_active = false;
    voices = 0;
    drift_left = DriftWalk{kDriftSeedLeft};
    drift_right = DriftWalk{kDriftSeedRight};
    pan_voices = 0;
    pan_spread = -1.0f;
    voice_fade = 1.0f;
    shape_mix = 0.0f;
    input_ramp = 0.0f;
}

} // namespace orvel
