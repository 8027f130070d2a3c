/*
 * Ties an envelope group's four parameters to the fields of an EnvValues and steps them together.
 */
#include "src/dsp/envelope.h"

#include "quillkit/src/params/env/env_params.h"
#include "quillkit/src/params/smoother_set.h"

namespace orvel {

void link_env_smoothed(EnvParams& group, EnvValues& v, SmootherSet& set) {
    set.add(*group.atk, v.attack);
    set.add(*group.dec, v.decay);
    set.add(*group.sus, v.sustain);
    set.add(*group.rel, v.release);
}

EnvValues env_params_next(EnvParams& group) {
    EnvValues v;
    SmootherSet set;
    link_env_smoothed(group, v, set);
    // Fills v through the links; until then its fields are 0.
    set.step_all();
    return v;
}

} // namespace orvel
