#include "quillkit/src/presets/effect_keys.h"

namespace orvel::presets {
namespace {

// clang-format off
constexpr FxKey kKeys[kFxKeyCount] = {
    {"dist_drive", FxValueKind::Number, true, &FxDefaults::dist_drive, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.dist.drive); }},
    {"dist_tone", FxValueKind::Number, true, &FxDefaults::dist_tone, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.dist.tone); }},
    {"dist_mix", FxValueKind::Number, true, &FxDefaults::dist_mix, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.dist.mix); }},
    {"dist_shape", FxValueKind::Enum, false, nullptr, &FxDefaults::dist_shape, nullptr, FxEnum::DistShape, [](const FxParams& f) { return fw::ParamRef(*f.dist.shape); }},
    {"dist_bias", FxValueKind::Number, false, &FxDefaults::dist_bias, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.dist.bias); }},
    {"dist_low_cut", FxValueKind::Number, false, &FxDefaults::dist_low_cut, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.dist.lcut); }},
    {"dist_presence", FxValueKind::Number, false, &FxDefaults::dist_presence, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.dist.pres); }},
    {"dist_xover", FxValueKind::Number, false, &FxDefaults::dist_xover, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.dist.xover); }},
    {"dist_keep", FxValueKind::Number, false, &FxDefaults::dist_keep, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.dist.keep); }},
    {"chorus_rate", FxValueKind::Number, true, &FxDefaults::chorus_rate, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.chorus.rate); }},
    {"chorus_depth", FxValueKind::Number, true, &FxDefaults::chorus_depth, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.chorus.depth); }},
    {"chorus_delay", FxValueKind::Number, true, &FxDefaults::chorus_delay, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.chorus.delay); }},
    {"chorus_mix", FxValueKind::Number, true, &FxDefaults::chorus_mix, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.chorus.mix); }},
    {"chorus_voices", FxValueKind::Integer, false, nullptr, &FxDefaults::chorus_voices, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.chorus.voices); }},
    {"chorus_spread", FxValueKind::Number, false, &FxDefaults::chorus_spread, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.chorus.spread); }},
    {"chorus_shape", FxValueKind::Enum, false, nullptr, &FxDefaults::chorus_shape, nullptr, FxEnum::ChorusShape, [](const FxParams& f) { return fw::ParamRef(*f.chorus.shape); }},
    {"chorus_phase", FxValueKind::Number, false, &FxDefaults::chorus_phase, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.chorus.phase); }},
    {"chorus_tone", FxValueKind::Number, false, &FxDefaults::chorus_tone, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.chorus.tone); }},
    {"chorus_drift", FxValueKind::Number, false, &FxDefaults::chorus_drift, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.chorus.drift); }},
    {"delay_time", FxValueKind::Number, true, &FxDefaults::delay_time, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.delay.time); }},
    {"delay_feedback", FxValueKind::Number, true, &FxDefaults::delay_feedback, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.delay.fb); }},
    {"delay_mix", FxValueKind::Number, true, &FxDefaults::delay_mix, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.delay.mix); }},
    {"delay_type", FxValueKind::Enum, false, nullptr, &FxDefaults::delay_type, nullptr, FxEnum::DelayType, [](const FxParams& f) { return fw::ParamRef(*f.delay.type); }},
    {"delay_low_cut", FxValueKind::Number, false, &FxDefaults::delay_low_cut, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.delay.lcut); }},
    {"delay_high_cut", FxValueKind::Number, false, &FxDefaults::delay_high_cut, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.delay.hcut); }},
    {"reverb_size", FxValueKind::Number, true, &FxDefaults::reverb_size, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.reverb.size); }},
    {"reverb_damp", FxValueKind::Number, true, &FxDefaults::reverb_damp, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.reverb.damp); }},
    {"reverb_width", FxValueKind::Number, true, &FxDefaults::reverb_width, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.reverb.width); }},
    {"reverb_mix", FxValueKind::Number, true, &FxDefaults::reverb_mix, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.reverb.mix); }},
    {"reverb_type", FxValueKind::Enum, false, nullptr, &FxDefaults::reverb_type, nullptr, FxEnum::ReverbType, [](const FxParams& f) { return fw::ParamRef(*f.reverb.type); }},
    {"flanger_rate", FxValueKind::Number, false, &FxDefaults::flanger_rate, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.flanger.rate); }},
    {"flanger_depth", FxValueKind::Number, false, &FxDefaults::flanger_depth, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.flanger.depth); }},
    {"flanger_delay", FxValueKind::Number, false, &FxDefaults::flanger_delay, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.flanger.delay); }},
    {"flanger_feedback", FxValueKind::Number, false, &FxDefaults::flanger_feedback, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.flanger.fb); }},
    {"flanger_mix", FxValueKind::Number, false, &FxDefaults::flanger_mix, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.flanger.mix); }},
    {"flanger_shape", FxValueKind::Enum, false, nullptr, &FxDefaults::flanger_shape, nullptr, FxEnum::ChorusShape, [](const FxParams& f) { return fw::ParamRef(*f.flanger.shape); }},
    {"flanger_phase", FxValueKind::Number, false, &FxDefaults::flanger_phase, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.flanger.phase); }},
    {"flanger_damp", FxValueKind::Number, false, &FxDefaults::flanger_damp, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.flanger.damp); }},
    {"fxfilter_mode", FxValueKind::Enum, false, nullptr, &FxDefaults::fxfilter_mode, nullptr, FxEnum::FilterMode, [](const FxParams& f) { return fw::ParamRef(*f.filter.mode); }},
    {"fxfilter_cutoff", FxValueKind::Number, false, &FxDefaults::fxfilter_cutoff, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.filter.cutoff); }},
    {"fxfilter_res", FxValueKind::Number, false, &FxDefaults::fxfilter_res, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.filter.res); }},
    {"fxfilter_mix", FxValueKind::Number, false, &FxDefaults::fxfilter_mix, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.filter.mix); }},
    {"eq_low_cut", FxValueKind::Number, false, &FxDefaults::eq_low_cut, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.eq.lcut); }},
    {"eq_low_freq", FxValueKind::Number, false, &FxDefaults::eq_low_freq, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.eq.lfreq); }},
    {"eq_low_gain", FxValueKind::Number, false, &FxDefaults::eq_low_gain, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.eq.lgain); }},
    {"eq_mid_freq", FxValueKind::Number, false, &FxDefaults::eq_mid_freq, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.eq.mfreq); }},
    {"eq_mid_gain", FxValueKind::Number, false, &FxDefaults::eq_mid_gain, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.eq.mgain); }},
    {"eq_mid_q", FxValueKind::Number, false, &FxDefaults::eq_mid_q, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.eq.mq); }},
    {"eq_high_freq", FxValueKind::Number, false, &FxDefaults::eq_high_freq, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.eq.hfreq); }},
    {"eq_high_gain", FxValueKind::Number, false, &FxDefaults::eq_high_gain, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.eq.hgain); }},
    {"eq_high_cut", FxValueKind::Number, false, &FxDefaults::eq_high_cut, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.eq.hcut); }},
    {"eq_mix", FxValueKind::Number, false, &FxDefaults::eq_mix, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.eq.mix); }},
    {"rotary_speed", FxValueKind::Enum, false, nullptr, &FxDefaults::rotary_speed, nullptr, FxEnum::RotarySpeed, [](const FxParams& f) { return fw::ParamRef(*f.rotary.speed); }},
    {"rotary_brake", FxValueKind::Boolean, false, nullptr, nullptr, &FxDefaults::rotary_brake, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.rotary.brake); }},
    {"rotary_distance", FxValueKind::Number, false, &FxDefaults::rotary_distance, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.rotary.dist); }},
    {"rotary_spread", FxValueKind::Number, false, &FxDefaults::rotary_spread, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.rotary.spread); }},
    {"rotary_balance", FxValueKind::Number, false, &FxDefaults::rotary_balance, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.rotary.bal); }},
    {"rotary_mix", FxValueKind::Number, false, &FxDefaults::rotary_mix, nullptr, nullptr, FxEnum::None, [](const FxParams& f) { return fw::ParamRef(*f.rotary.mix); }},
};
// clang-format on

} // namespace

std::span<const FxKey, kFxKeyCount> fx_keys() {
    return std::span<const FxKey, kFxKeyCount>(kKeys);
}

} // namespace orvel::presets
