/*
 * Moves data both ways between the parameters and the effect chain: slot kinds, on switches and
 * the reverb pre-delay go in, and the rotary's two rotor phases come out.
 */
#include "quillkit/src/effects/chain/update_chain.h"

namespace orvel {

void update_chain(FxParams& params, FxChain& chain) {
    apply_chain_settings(params, chain);
    publish_rotor_phases(params, chain);
}

void apply_chain_settings(const FxParams& params, FxChain& chain) {
    int32_t slots[kEffectCount];
    for (size_t s = 0; s < kEffectCount; ++s)
        slots[s] = params.slots[s].kind->value();
    const EffectOrder order = order_from_slots(slots);
    // Filled by position, so this sequence must match the field order of EffectSwitches; two
    // swapped entries would switch the wrong effects.
    const EffectSwitches on = {
        params.filter.on->value(),  params.dist.on->value(),   params.chorus.on->value(),
        params.flanger.on->value(), params.delay.on->value(),  params.reverb.on->value(),
        params.eq.on->value(),      params.rotary.on->value(),
    };
    chain.set_enabled_and_order(on, order);

    // Non-finite values keep the current pre-delay (set_pre_delay ignores them).
    chain.reverb.set_pre_delay(params.reverb.pre->value());
}

void publish_rotor_phases(FxParams& params, const FxChain& chain) {
    // Without a destination nothing is published. The horn comes first and the drum second, an
    // order the reader of the pair relies on.
    if (params.rotary_phases) {
        const float phases[2] = {static_cast<float>(chain.rotary.horn.phase),
                                 static_cast<float>(chain.rotary.drum.phase)};
        params.rotary_phases->write(phases, 2);
    }
}

} // namespace orvel
