#include "quillkit/src/effects/chain/fx_sample_params.h"

namespace orvel {

float* FxSampleParams::target_field(uint32_t index) {
    switch (index) {
    case 0:
        return &filter_cutoff;
    case 1:
        return &filter_resonance;
    case 2:
        return &filter_mix;
    case 3:
        return &dist_drive;
    case 4:
        return &dist_tone;
    case 5:
        return &dist_mix;
    case 6:
        return &chorus_rate;
    case 7:
        return &chorus_depth;
    case 8:
        return &chorus_mix;
    case 9:
        return &flanger_rate;
    case 10:
        return &flanger_depth;
    case 11:
        return &flanger_feedback;
    case 12:
        return &flanger_mix;
    case 13:
        return &delay_time;
    case 14:
        return &delay_feedback;
    case 15:
        return &delay_mix;
    case 16:
        return &reverb_size;
    case 17:
        return &reverb_damp;
    case 18:
        return &reverb_mix;
    case 19:
        return &eq_low_gain;
    case 20:
        return &eq_mid_freq;
    case 21:
        return &eq_mid_gain;
    case 22:
        return &eq_high_gain;
    default:
        return nullptr;
    }
}

} // namespace orvel
