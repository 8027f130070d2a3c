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

} // namespace orvel
