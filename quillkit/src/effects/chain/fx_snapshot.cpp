// The frame's link to the parameter tree: kept apart from the effects so that they
// build and test on plain values.
#include <cmath>

#include "quillkit/src/effects/chain/fx_sample_params.h"
#include "quillkit/src/params/fx/fx_params.h"
#include "quillkit/src/params/lfo/lfo_params.h"

namespace orvel {

namespace {
uint8_t below(int32_t v, int32_t limit) {
    return static_cast<uint8_t>(v >= 0 && v < limit ? v : 0);
}
uint8_t one_or_two(int32_t v) {
    return static_cast<uint8_t>(v == 1 || v == 2 ? v : 0);
}
uint8_t sync_division(int32_t v) {
    return static_cast<uint8_t>(v >= 1 && v <= 12 ? v : 0);
}
} // namespace

FxSampleParams FxSampleParams::snapshot(FxParams& fx, float tempo_bpm) {
    FxSampleParams f;
    f.dist_drive = fx.dist.drive->smoothed_next();
    f.dist_tone = fx.dist.tone->smoothed_next();
    f.dist_mix = fx.dist.mix->smoothed_next();
    f.dist_bias = fx.dist.bias->smoothed_next();
    f.dist_low_cut = fx.dist.lcut->smoothed_next();
    f.dist_presence = fx.dist.pres->smoothed_next();
    f.dist_crossover = fx.dist.xover->smoothed_next();
    f.dist_keep = fx.dist.keep->smoothed_next();
    f.chorus_rate = fx.chorus.rate->smoothed_next();
    f.chorus_depth = fx.chorus.depth->smoothed_next();
    f.chorus_delay = fx.chorus.delay->smoothed_next();
    f.chorus_mix = fx.chorus.mix->smoothed_next();
    f.chorus_spread = fx.chorus.spread->smoothed_next();
    f.chorus_phase = fx.chorus.phase->smoothed_next();
    f.chorus_tone = fx.chorus.tone->smoothed_next();
    f.chorus_drift = fx.chorus.drift->smoothed_next();
    f.delay_time = fx.delay.time->smoothed_next();
    f.delay_feedback = fx.delay.fb->smoothed_next();
    f.delay_mix = fx.delay.mix->smoothed_next();
    f.delay_low_cut = fx.delay.lcut->smoothed_next();
    f.delay_high_cut = fx.delay.hcut->smoothed_next();
    f.reverb_size = fx.reverb.size->smoothed_next();
    f.reverb_damp = fx.reverb.damp->smoothed_next();
    f.reverb_width = fx.reverb.width->smoothed_next();
    f.reverb_mix = fx.reverb.mix->smoothed_next();
    f.flanger_rate = fx.flanger.rate->smoothed_next();
    f.flanger_depth = fx.flanger.depth->smoothed_next();
    f.flanger_delay = fx.flanger.delay->smoothed_next();
    f.flanger_feedback = fx.flanger.fb->smoothed_next();
    f.flanger_mix = fx.flanger.mix->smoothed_next();
    f.flanger_phase = fx.flanger.phase->smoothed_next();
    f.flanger_damp = fx.flanger.damp->smoothed_next();
    f.filter_cutoff = fx.filter.cutoff->smoothed_next();
    f.filter_resonance = fx.filter.res->smoothed_next();
    f.filter_mix = fx.filter.mix->smoothed_next();
    f.eq_low_cut = fx.eq.lcut->smoothed_next();
    f.eq_low_freq = fx.eq.lfreq->smoothed_next();
    f.eq_low_gain = fx.eq.lgain->smoothed_next();
    f.eq_mid_freq = fx.eq.mfreq->smoothed_next();
    f.eq_mid_gain = fx.eq.mgain->smoothed_next();
    f.eq_mid_q = fx.eq.mq->smoothed_next();
    f.eq_high_freq = fx.eq.hfreq->smoothed_next();
    f.eq_high_gain = fx.eq.hgain->smoothed_next();
    f.eq_high_cut = fx.eq.hcut->smoothed_next();
    f.eq_mix = fx.eq.mix->smoothed_next();
    f.rotary_distance = fx.rotary.dist->smoothed_next();
    f.rotary_spread = fx.rotary.spread->smoothed_next();
    f.rotary_balance = fx.rotary.bal->smoothed_next();
    f.rotary_mix = fx.rotary.mix->smoothed_next();

    f.rotary_speed = one_or_two(fx.rotary.speed->value());
    f.rotary_brake = fx.rotary.brake->value() ? 1 : 0;
    const int32_t voices = fx.chorus.voices->value();
    f.chorus_voices = static_cast<uint8_t>(voices < 0 ? 0 : (voices > 255 ? 255 : voices));
    f.filter_mode = below(fx.filter.mode->value(), 4);
    f.delay_type = below(fx.delay.type->value(), 4);
    f.dist_shape = one_or_two(fx.dist.shape->value());
    f.reverb_type = one_or_two(fx.reverb.type->value());
    f.chorus_triangle = fx.chorus.shape->value() == 1 ? 1 : 0;
    f.flanger_triangle = fx.flanger.shape->value() == 1 ? 1 : 0;

    if (const auto rate = sync_rate_hz(sync_division(fx.chorus.sync->value()), tempo_bpm))
        f.chorus_rate = *rate;
    if (const auto rate = sync_rate_hz(sync_division(fx.flanger.sync->value()), tempo_bpm))
        f.flanger_rate = *rate;
    if (const auto time = FxParams::synced_delay_time(fx.delay, tempo_bpm)) f.delay_time = *time;
    return f;
}

void FxSampleParams::apply_modulation(const FxParams& fx, const float (&sums)[23]) {
    for (uint32_t i = 0; i < 23; ++i) {
        const float s = sums[i];
        if (s == 0.0f || std::isnan(s)) continue;
        float* field = target_field(i);
        *field = fx.modulated_value(static_cast<uint8_t>(i), *field, s);
    }
}

} // namespace orvel
