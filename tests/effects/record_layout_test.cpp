// The byte layout of the sound record's effect block and of the per-sample frame: 49
// floats in sound-text order, then nine codes, 208 bytes. Both records are generated
// from one table; these names and offsets are written out by hand so that a table edit
// cannot move a field unnoticed.
#include <cstddef>

#include "quillkit/src/effects/chain/fx_sample_params.h"
#include "quillkit/src/params/fx/fx_defaults.h"

namespace orvel {
namespace {

// offset, record field, frame field
#define ORVEL_AT(offset, record, frame)                                                                      \
    static_assert(offsetof(FxDefaults, record) == (offset), #record);                                        \
    static_assert(offsetof(FxSampleParams, frame) == (offset), #frame);
// Each row checks both records at compile time, so the two must agree even where their names
// differ, as with dist_xover and dist_crossover. Floats sit at four times their position:
// rotary_mix is the 49th, 48 · 4 = 192, and the codes start at 196. They take one byte each, so
// the ninth ends at 205 and three bytes of padding bring the size to 208. Inserting a float moves
// every later row and fails the build; swapping two fails as well, because a row ties a name to a
// place. A tenth code would fit into the padding with the size unchanged, so it needs its own row.
ORVEL_AT(0, dist_drive, dist_drive)
ORVEL_AT(4, dist_tone, dist_tone)
ORVEL_AT(8, dist_mix, dist_mix)
ORVEL_AT(12, dist_bias, dist_bias)
ORVEL_AT(16, dist_low_cut, dist_low_cut)
ORVEL_AT(20, dist_presence, dist_presence)
ORVEL_AT(24, dist_xover, dist_crossover)
ORVEL_AT(28, dist_keep, dist_keep)
ORVEL_AT(32, chorus_rate, chorus_rate)
ORVEL_AT(36, chorus_depth, chorus_depth)
ORVEL_AT(40, chorus_delay, chorus_delay)
ORVEL_AT(44, chorus_mix, chorus_mix)
ORVEL_AT(48, chorus_spread, chorus_spread)
ORVEL_AT(52, chorus_phase, chorus_phase)
ORVEL_AT(56, chorus_tone, chorus_tone)
ORVEL_AT(60, chorus_drift, chorus_drift)
ORVEL_AT(64, delay_time, delay_time)
ORVEL_AT(68, delay_feedback, delay_feedback)
ORVEL_AT(72, delay_mix, delay_mix)
ORVEL_AT(76, delay_low_cut, delay_low_cut)
ORVEL_AT(80, delay_high_cut, delay_high_cut)
ORVEL_AT(84, reverb_size, reverb_size)
ORVEL_AT(88, reverb_damp, reverb_damp)
ORVEL_AT(92, reverb_width, reverb_width)
ORVEL_AT(96, reverb_mix, reverb_mix)
ORVEL_AT(100, flanger_rate, flanger_rate)
ORVEL_AT(104, flanger_depth, flanger_depth)
ORVEL_AT(108, flanger_delay, flanger_delay)
ORVEL_AT(112, flanger_feedback, flanger_feedback)
ORVEL_AT(116, flanger_mix, flanger_mix)
ORVEL_AT(120, flanger_phase, flanger_phase)
ORVEL_AT(124, flanger_damp, flanger_damp)
ORVEL_AT(128, fxfilter_cutoff, filter_cutoff)
ORVEL_AT(132, fxfilter_res, filter_resonance)
ORVEL_AT(136, fxfilter_mix, filter_mix)
ORVEL_AT(140, eq_low_cut, eq_low_cut)
ORVEL_AT(144, eq_low_freq, eq_low_freq)
ORVEL_AT(148, eq_low_gain, eq_low_gain)
ORVEL_AT(152, eq_mid_freq, eq_mid_freq)
ORVEL_AT(156, eq_mid_gain, eq_mid_gain)
ORVEL_AT(160, eq_mid_q, eq_mid_q)
ORVEL_AT(164, eq_high_freq, eq_high_freq)
ORVEL_AT(168, eq_high_gain, eq_high_gain)
ORVEL_AT(172, eq_high_cut, eq_high_cut)
ORVEL_AT(176, eq_mix, eq_mix)
ORVEL_AT(180, rotary_distance, rotary_distance)
ORVEL_AT(184, rotary_spread, rotary_spread)
ORVEL_AT(188, rotary_balance, rotary_balance)
ORVEL_AT(192, rotary_mix, rotary_mix)
ORVEL_AT(196, rotary_speed, rotary_speed)
ORVEL_AT(197, rotary_brake, rotary_brake)
ORVEL_AT(198, chorus_voices, chorus_voices)
ORVEL_AT(199, fxfilter_mode, filter_mode)
ORVEL_AT(200, delay_type, delay_type)
ORVEL_AT(201, dist_shape, dist_shape)
ORVEL_AT(202, reverb_type, reverb_type)
ORVEL_AT(203, chorus_shape, chorus_triangle)
ORVEL_AT(204, flanger_shape, flanger_triangle)
#undef ORVEL_AT

static_assert(sizeof(FxDefaults) == 208 && sizeof(FxSampleParams) == 208);

} // namespace
} // namespace orvel
