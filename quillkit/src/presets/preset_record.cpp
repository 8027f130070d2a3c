/*
 * Turns stored settings into lists of parameter changes and checks such a list against the live
 * parameters. The small converters pair a parameter reference with a normalised value; the route
 * and effect functions build their parts of a sound's list from them, and PresetRecord::apply
 * joins those parts with its own. The parameters are read here for their ranges, defaults and
 * current values but not set, so a list has no effect until a caller applies it.
 */
#include "quillkit/src/presets/preset_record.h"

#include <cmath>

#include "framework/numeric.h"
#include "quillkit/src/presets/effect_keys.h"

namespace orvel::presets {

fw::ParamChange plain_change(fw::FloatParam& param, float plain) {
    const fw::FloatRange& range = param.range();
    float n;
    // The non-finite cases are sorted out before preview_normalized, so that call gets a finite
    // number or a range end.
    if (std::isnan(plain))
        n = param.default_normalized();
    else if (std::isinf(plain))
        n = param.preview_normalized(plain > 0.0f ? range.max() : range.min());
    else
        n = param.preview_normalized(plain);
    return {fw::ParamRef(param), n};
}

fw::ParamChange index_change(fw::IntParam& param, int32_t index) {
    // The reference must be built from the enumeration type when the parameter is one. The cast
    // relies on kind() being Enum for EnumParam objects alone.
    fw::ParamRef ref = param.kind() == fw::ParamKind::Enum ? fw::ParamRef(static_cast<fw::EnumParam&>(param))
                                                           : fw::ParamRef(param);
    return {ref, param.range().normalize(index)};
}

fw::ParamChange bool_change(fw::BoolParam& param, bool on) {
    return {fw::ParamRef(param), on ? 1.0f : 0.0f};
}

float gain_from_db(float gain_db) {
    if (std::isnan(gain_db)) return gain_db;
    // -20 dB gives 10^-1 = 0.1 and 0 dB gives 1. Exactly -100 dB, and minus infinity, fail the
    // comparison and give 0.
    return gain_db > -100.0f ? std::pow(10.0f, 0.05f * gain_db) : 0.0f;
}

void PresetRoute::param_changes(const MatrixSlotParams& slot, std::vector<fw::ParamChange>& out) const {
    out.push_back(index_change(*slot.src, static_cast<int32_t>(source)));
    out.push_back(index_change(*slot.dst, static_cast<int32_t>(destination)));
    out.push_back(plain_change(*slot.amt, amount));
}

namespace {

// The effect whose modulation destinations include `d`; none for voice destinations.
int effect_of_destination(ModDest d) {
    // No case yields the rotary effect, so its switch follows its mix alone. The -1 of the default
    // case must be tested before it is used as an index.
    switch (d) {
    case ModDest::FxFilterCutoff:
    case ModDest::FxFilterResonance:
    case ModDest::FxFilterMix:
        return static_cast<int>(EffectKind::Filter);
    case ModDest::FxDistDrive:
    case ModDest::FxDistTone:
    case ModDest::FxDistMix:
        return static_cast<int>(EffectKind::Distortion);
    case ModDest::FxChorusRate:
    case ModDest::FxChorusDepth:
    case ModDest::FxChorusMix:
        return static_cast<int>(EffectKind::Chorus);
    case ModDest::FxFlangerRate:
    case ModDest::FxFlangerDepth:
    case ModDest::FxFlangerFeedback:
    case ModDest::FxFlangerMix:
        return static_cast<int>(EffectKind::Flanger);
    case ModDest::FxDelayTime:
    case ModDest::FxDelayFeedback:
    case ModDest::FxDelayMix:
        return static_cast<int>(EffectKind::Delay);
    case ModDest::FxReverbSize:
    case ModDest::FxReverbDamp:
    case ModDest::FxReverbMix:
        return static_cast<int>(EffectKind::Reverb);
    case ModDest::FxEqLowGain:
    case ModDest::FxEqMidFreq:
    case ModDest::FxEqMidGain:
    case ModDest::FxEqHighGain:
        return static_cast<int>(EffectKind::Eq);
    default:
        return -1;
    }
}

} // namespace

std::vector<fw::ParamChange> effect_param_changes(const FxParams& fx, const PresetEffects& e,
                                                  const std::array<PresetRoute, kRouteCount>& routes) {
    std::vector<fw::ParamChange> out;
    // The 12 leaves room for the resets added at the end; it is only a capacity.
    out.reserve(kFxKeyCount + kEffectCount + 12);
    for (const FxKey& k : fx_keys()) {
        const fw::ParamRef ref = k.param(fx);
        switch (k.kind) {
        case FxValueKind::Number:
            out.push_back(plain_change(*ref.as_float(), e.*k.number));
            break;
        case FxValueKind::Integer:
        case FxValueKind::Enum:
            out.push_back(index_change(*ref.as_int(), e.*k.code));
            break;
        case FxValueKind::Boolean:
            out.push_back(bool_change(*ref.as_bool(), e.*k.flag));
            break;
        }
    }
    // On/off switches in EffectKind order: on when the mix is above 0 (NaN is not) or a
    // used route moves one of the effect's parameters.
    const float mixes[kEffectCount] = {e.fxfilter_mix, e.dist_mix,   e.chorus_mix, e.flanger_mix,
                                       e.delay_mix,    e.reverb_mix, e.eq_mix,     e.rotary_mix};
    bool routed[kEffectCount] = {};
    for (const PresetRoute& r : routes) {
        // Only the destination counts, not the amount: a route to FxDelayMix with amount 0 still
        // switches the delay on while delay_mix is 0.
        const int k = effect_of_destination(r.destination);
        if (k >= 0) routed[k] = true;
    }
    // This array and `mixes` must keep the order of EffectKind, since `routed` is indexed by its
    // values.
    fw::BoolParam* switches[kEffectCount] = {fx.filter.on.get(),  fx.dist.on.get(),  fx.chorus.on.get(),
                                             fx.flanger.on.get(), fx.delay.on.get(), fx.reverb.on.get(),
                                             fx.eq.on.get(),      fx.rotary.on.get()};
    for (size_t k = 0; k < kEffectCount; ++k)
        out.push_back(bool_change(*switches[k], mixes[k] > 0.0f || routed[k]));
    const std::vector<fw::ParamChange> resets = fx.preset_changes();
    out.insert(out.end(), resets.begin(), resets.end());
    return out;
}

bool differs_from_params(const std::vector<fw::ParamChange>& changes, float tolerance) {
    for (const fw::ParamChange& c : changes) {
        // A change without a parameter has nothing to compare with and counts as equal.
        if (!c.param.param) continue;
        const float d = std::fabs(c.param->normalized() - c.normalized);
        // Written as a negation so that a NaN difference counts as differing; `d > tolerance`
        // would let it pass as equal.
        if (!(d <= tolerance)) return true;
    }
    return false;
}

} // namespace orvel::presets
