#include "quillkit/src/effects/chain/fx_chain.h"

#include "framework/numeric.h"
#include "quillkit/src/effects/effect_constants.h"

namespace orvel {

namespace {
using namespace effect_constants;

// The delay lines hold 2.5 s: the time range's top, 2 s, with room to spare.
constexpr float kMaxDelaySeconds = 2.5f;

constexpr size_t idx(EffectKind k) {
    return static_cast<size_t>(k);
}
} // namespace

FxChain::FxChain(float rate)
    : chorus(effect_sample_rate(rate)), flanger(effect_sample_rate(rate)),
      delay(effect_sample_rate(rate), kMaxDelaySeconds), reverb(effect_sample_rate(rate)),
      rotary(effect_sample_rate(rate)), eq(effect_sample_rate(rate)), sample_rate(effect_sample_rate(rate)),
      fade_step(1.0f / (sample_rate * kFadeSeconds)) {
    enabled.fill(true);
    order_gain.fill(1.0f);
}

void FxChain::reset_effect(EffectKind kind) {
    switch (kind) {
    case EffectKind::Filter:
        filter[0].clear();
        filter[1].clear();
        filter_mode_fade = FilterModeFade{};
        break;
    case EffectKind::Distortion:
        distortion[0].reset();
        distortion[1].reset();
        break;
    case EffectKind::Chorus:
        chorus.reset();
        break;
    case EffectKind::Flanger:
        flanger.reset();
        break;
    case EffectKind::Delay:
        delay.reset();
        break;
    case EffectKind::Reverb:
        reverb.reset();
        break;
    case EffectKind::Eq:
        eq.clear();
        break;
    case EffectKind::Rotary:
        rotary.clear();
        break;
    }
}

void FxChain::reset() {
    for (size_t k = 0; k < kEffectCount; ++k)
        reset_effect(static_cast<EffectKind>(k));
    active.fill(false);
    level.fill(0.0f);
    ramp.fill(0.0f);
}

void FxChain::set_enabled_and_order(const EffectSwitches& on, const EffectOrder& new_order) {
    for (size_t k = 0; k < kEffectCount; ++k) {
        if (on[k]) {
            if (!enabled[k]) switched_on[k] = true;
        } else {
            switched_on[k] = false;
        }
    }
    enabled = on;
    int32_t slots[kEffectCount];
    for (size_t s = 0; s < kEffectCount; ++s)
        slots[s] = static_cast<int32_t>(new_order[s]) + 1;
    pending_order = order_from_slots(slots);
    bool quiet = true;
    for (size_t k = 0; k < kEffectCount; ++k)
        if (moves(k) && active[k] && order_gain[k] > 0.0f) quiet = false;
    if (quiet) order = pending_order;
}

bool FxChain::moves(size_t kind) const {
    for (size_t s = 0; s < kEffectCount; ++s)
        if (static_cast<size_t>(order[s]) == kind) return static_cast<size_t>(pending_order[s]) != kind;
    return false;
}

void FxChain::advance_order_fade(float step) {
    if (pending_order != order) {
        bool quiet = true;
        for (size_t k = 0; k < kEffectCount; ++k) {
            if (!moves(k)) continue;
            order_gain[k] = active[k] ? num::fmax(order_gain[k] - step, 0.0f) : 0.0f;
            if (order_gain[k] > 0.0f) quiet = false;
        }
        if (quiet) order = pending_order;
        if (pending_order != order) return;
    }
    for (float& g : order_gain)
        g = num::fmin(g + step, 1.0f);
}

float FxChain::mix_of(EffectKind kind, const FxSampleParams& p) {
    // In the order of EffectKind: a load per slot and sample instead of a jump.
    static constexpr float FxSampleParams::*kMixFields[kEffectCount] = {
        &FxSampleParams::filter_mix,  &FxSampleParams::dist_mix,  &FxSampleParams::chorus_mix,
        &FxSampleParams::flanger_mix, &FxSampleParams::delay_mix, &FxSampleParams::reverb_mix,
        &FxSampleParams::eq_mix,      &FxSampleParams::rotary_mix};
    const size_t k = idx(kind);
    return k < kEffectCount ? p.*kMixFields[k] : 0.0f;
}

StereoPair FxChain::process_effect(EffectKind kind, const FxSampleParams& p, float in_l, float in_r) {
    switch (kind) {
    case EffectKind::Filter:
        return process_filter_effect(filter, filter_mode_fade, p, in_l, in_r, sample_rate);
    case EffectKind::Distortion: {
        return process_distortion(distortion, DistortionSettings::from_frame(p), in_l, in_r, sample_rate);
    }
    case EffectKind::Chorus:
        return chorus.process(p, in_l, in_r);
    case EffectKind::Flanger:
        return flanger.process(p, in_l, in_r);
    case EffectKind::Delay:
        return delay.process(p, in_l, in_r);
    case EffectKind::Reverb: {
        const StereoPair w =
            reverb.process(in_l, in_r, p.reverb_size, p.reverb_damp, p.reverb_width, p.reverb_type);
        const float mix = num::clamp(p.reverb_mix, 0.0f, 1.0f);
        return {in_l + mix * (w.left - in_l), in_r + mix * (w.right - in_r)};
    }
    case EffectKind::Eq:
        return eq.process(p, in_l, in_r);
    case EffectKind::Rotary:
        return rotary.process(p, in_l, in_r);
    }
    return {in_l, in_r};
}

bool FxChain::idle() const {
    if (pending_order != order) return false;
    for (size_t k = 0; k < kEffectCount; ++k)
        if (active[k] || enabled[k] || order_gain[k] < 1.0f) return false;
    return true;
}

// One slot on one sample: the effect's gate, its fades, and what it adds to L and R.
[[gnu::always_inline]] inline void FxChain::process_slot(EffectKind kind, const FxSampleParams& p, float step,
                                                         float& L, float& R) {
    const size_t k = idx(kind);
    // A NaN mix closes the gate like a mix of 0.
    if (kind != EffectKind::Distortion && !(mix_of(kind, p) > 0.0f)) {
        active[k] = false;
        level[k] = 0.0f;
        return;
    }
    float target;
    if (!active[k]) {
        if (!enabled[k]) return;
        reset_effect(kind);
        ramp[k] = 0.0f;
        active[k] = true;
        level[k] = (kind == EffectKind::Distortion || switched_on[k]) ? 0.0f : 1.0f;
        switched_on[k] = false;
        target = 1.0f;
    } else {
        switched_on[k] = false;
        target = enabled[k] ? 1.0f : 0.0f;
    }
    if (target > level[k])
        level[k] = num::fmin(level[k] + step, target);
    else
        level[k] = num::fmax(level[k] - step, target);
    if (level[k] == 0.0f) {
        active[k] = false;
        return;
    }
    const float og = order_gain[k];
    float xl = L * og, xr = R * og;
    if (ramp[k] < 1.0f) {
        xl = L * ramp[k] * og;
        xr = R * ramp[k] * og;
        ramp[k] = num::fmin(ramp[k] + step, 1.0f);
    }
    // The slot adds what the effect changed in its own input. While the input ramp or
    // an order fade scales that input down, the dry signal still passes at full level:
    // an effect fades in from the dry signal and back to it, never through silence.
    const StereoPair w = process_effect(kind, p, xl, xr);
    const float wet = level[k] * og;
    L = L + (w.left - xl) * wet;
    R = R + (w.right - xr) * wet;
}

StereoPair FxChain::process_sample(const FxSampleParams& p, float in_l, float in_r) {
    const float step = fade_step;
    advance_order_fade(step);
    const EffectOrder ord = order;
    float L = in_l, R = in_r;
    for (size_t s = 0; s < kEffectCount; ++s)
        process_slot(ord[s], p, step, L, R);
    return {L, R};
}

void FxChain::process_run(const FxSampleParams& p, float* left, float* right, uint32_t count) {
    // With no order change fading, the order fade's step changes nothing, and each slot can
    // take the whole run in turn: every sample passes the same slots in the same order with
    // the same values as one sample at a time, and each effect's code and state stay at hand.
    bool steady = pending_order == order;
    for (const float g : order_gain)
        steady = steady && g == 1.0f;
    if (!steady) {
        for (uint32_t j = 0; j < count; ++j) {
            const StereoPair w = process_sample(p, left[j], right[j]);
            left[j] = w.left;
            right[j] = w.right;
        }
        return;
    }
    const float step = fade_step;
    for (size_t s = 0; s < kEffectCount; ++s) {
        const EffectKind kind = order[s];
        for (uint32_t j = 0; j < count; ++j)
            process_slot(kind, p, step, left[j], right[j]);
    }
}

} // namespace orvel
