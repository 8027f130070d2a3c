// The per-block application of the effect parameters to the chain, and the
// per-sample frame built from them (FxSampleParams::snapshot, in fx_snapshot.cpp).
#pragma once

#include "quillkit/src/effects/chain/fx_chain.h"
#include "quillkit/src/params/fx/fx_params.h"

namespace orvel {

// Once per block, before the first sample: the chain order from the slots, the eight
// on switches, the reverb pre-delay; then publishes the two rotor phases into
// `params.rotary_phases`. Audio thread; no allocation.
void update_chain(FxParams& params, FxChain& chain);

// Its two halves. The settings with the same parameters again change nothing while no
// order change is fading (FxChain::order_fading), so the engine skips them after a block
// in which no parameter changed.
void apply_chain_settings(const FxParams& params, FxChain& chain);
void publish_rotor_phases(FxParams& params, const FxChain& chain);

} // namespace orvel
