// The eight-slot effect chain: runs the effects in the chosen order, one stereo
// sample at a time, with 10 ms cross-fades when a switch changes and a 10 ms input
// ramp when an effect starts. Every buffer is allocated by the constructor.
#pragma once

#include <array>
#include <cstdint>

#include "quillkit/src/effects/chain/fx_sample_params.h"
#include "quillkit/src/effects/chorus/chorus.h"
#include "quillkit/src/effects/delay/stereo_delay.h"
#include "quillkit/src/effects/distortion/distortion.h"
#include "quillkit/src/effects/eq/equaliser.h"
#include "quillkit/src/effects/filter/state_variable_filter.h"
#include "quillkit/src/effects/flanger/flanger.h"
#include "quillkit/src/effects/reverb/reverb.h"
#include "quillkit/src/effects/rotary/rotary_speaker.h"
#include "quillkit/src/params/fx/effect_kind.h"

namespace orvel {

using EffectSwitches = std::array<bool, kEffectCount>;

struct FxChain {
    Chorus chorus;
    Flanger flanger;
    StereoDelay delay;
    Reverb reverb;
    RotarySpeaker rotary;
    Equaliser eq;
    EffectSwitches enabled;
    EffectOrder order = kDefaultEffectOrder;
    EffectSwitches active{};
    EffectSwitches switched_on{};
    DistortionChannel distortion[2];
    StateVariableFilter filter[2];
    std::array<float, kEffectCount> level{};
    std::array<float, kEffectCount> ramp{};
    float sample_rate;
    float fade_step; // of the 10 ms fades, per sample
    FilterModeFade filter_mode_fade;
    // A new order waits here while the running effects it moves fade out (10 ms,
    // input and output together); it then takes over and they fade back in. Running
    // effects that keep their place are untouched, and no state is moved or cleared.
    EffectOrder pending_order = kDefaultEffectOrder;
    std::array<float, kEffectCount> order_gain;

    // A rate that is not finite or not above 0 counts as 44100. Not for the audio thread.
    explicit FxChain(float sample_rate);

    // Clears every effect and makes every slot inactive; switches and order stay.
    void reset();
    void reset_effect(EffectKind kind);
    // Switches by kind, order by slot. An order that is not a permutation of 0..7 is
    // repaired as order_from_slots would. The order applies at once when no running
    // effect changes place, else after the running effects that move have faded out.
    void set_enabled_and_order(const EffectSwitches& on, const EffectOrder& new_order);
    // 31 while the Distortion's switch is on, else 0.
    uint32_t latency_samples() const {
        return enabled[static_cast<size_t>(EffectKind::Distortion)] ? 31u : 0u;
    }

    StereoPair process_sample(const FxSampleParams& p, float in_l, float in_r);
    // process_sample on each of `count` samples in place, with one frame for all of them.
    void process_run(const FxSampleParams& p, float* left, float* right, uint32_t count);
    // No effect is running or switched on and no order change is fading: process_sample
    // would change nothing and pass its input.
    bool idle() const;
    // An order change waits for its moving effects to fade out.
    bool order_fading() const { return pending_order != order; }
    StereoPair process_effect(EffectKind kind, const FxSampleParams& p, float in_l, float in_r);

    // The effect's mix in the frame (the Distortion's `dist_mix` too, though the gate
    // ignores it).
    static float mix_of(EffectKind kind, const FxSampleParams& p);

  private:
    void process_slot(EffectKind kind, const FxSampleParams& p, float step, float& left, float& right);
    bool moves(size_t kind) const;
    void advance_order_fade(float step);
};

} // namespace orvel
