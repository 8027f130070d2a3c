/*
 * Builds the parameters of the eight effects and converts between them and sound records, chain
 * orders and modulation targets. Each group constructor takes its defaults from one FxDefaults
 * record; FxParams holds the groups, the chain slots, the pads and a table of target pointers
 * filled from the effect table. The knob lists and modulated_value find parameters through that
 * table. The order and preset functions change nothing themselves but return normalized changes
 * for the caller to apply. In the other direction, chain_order turns the slot values into a
 * permutation and snapshot copies the current values into a record.
 */
#include "quillkit/src/params/fx/fx_params.h"

#include <algorithm>
#include <cmath>

#include "framework/numeric.h"
#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/texts.h"

namespace orvel {
namespace {

// 2^-1.5 as a literal: no dynamic initialisation for trees built during static init.
constexpr float kSkew15 = 0.35355338f;
// Shared by the chain slots and the pad axes: both hold a choice as an integer and stay out of the
// host's visible, automatable list.
constexpr uint32_t kSlotFlags = fw::kFlagHidden | fw::kFlagNotAutomatable;

// Float with Linear 20 ms, a unit and decimal_text N.
FloatParamPtr float_param(std::string name, float def, fw::FloatRange range, const char* unit, int decimals) {
    // The 20 ms smoother is only a starting point: the distortion, chorus and rotary constructors
    // call with_smoother again on the finished parameter where a jump needs more time.
    auto p = std::make_unique<fw::FloatParam>(std::move(name), def, range);
    p->with_smoother(fw::Smoothing::linear(20.0f))
        .with_unit(unit)
        .with_value_to_string(decimal_text(decimals));
    return p;
}

// A linear range shown with two decimals; without a unit argument the number stands alone.
FloatParamPtr lin(std::string name, float def, float lo, float hi, const char* unit = "") {
    return float_param(std::move(name), def, fw::FloatRange::linear(lo, hi), unit, 2);
}

// A sound record has no field for an on switch, so its default follows from the mix: 0.3 gives on,
// 0 gives off. All mixes in the built-in record are 0, so with it all eight effects start switched
// off.
BoolParamPtr on_switch(std::string name, float mix) {
    return std::make_unique<fw::BoolParam>(std::move(name), mix > 0.0f); // NaN counts as off
}

// The display names and the ids both come from EnumTexts<E>, so a new enumeration needs that
// specialisation with both members before it can be used here. The index is the default choice.
template <typename E> EnumParamPtr enum_param(std::string name, int32_t index) {
    return std::make_unique<fw::EnumParam>(std::move(name), index, EnumTexts<E>::names, EnumTexts<E>::ids);
}

// Index 0 is the unsynced choice: synced_delay_time returns no time for it, and preset_changes
// brings the three sync parameters back to it.
EnumParamPtr sync_param(std::string name) {
    return enum_param<SyncDivision>(std::move(name), 0);
}

} // namespace

// The range is symmetric, so 0 dB lies exactly in the middle, at normalized 0.5.
FloatParamPtr gain_db_param(std::string name, float default_value) {
    return float_param(std::move(name), default_value,
                       fw::FloatRange::linear(-kEqGainRangeDb, kEqGainRangeDb), " dB", 2);
}

// Formatter and parser are set together so that typed text is read in the notation the display
// uses; changing one means changing the other.
FloatParamPtr frequency_param(std::string name, float default_value, float bottom, float top) {
    auto p = std::make_unique<fw::FloatParam>(std::move(name), default_value,
                                              fw::FloatRange::skewed(bottom, top, 0.25f));
    p->with_smoother(fw::Smoothing::linear(20.0f))
        .with_value_to_string(hz_khz_text(0))
        .with_string_to_value(hz_khz_parser);
    return p;
}

FloatParamPtr cut_frequency_param(std::string name, float default_value, float bottom, float top,
                                  float off_value) {
    // The range and skew equal those of frequency_param; only the text conversion differs, because
    // one value of the range stands for "off".
    auto p = std::make_unique<fw::FloatParam>(std::move(name), default_value,
                                              fw::FloatRange::skewed(bottom, top, 0.25f));
    // Both converters are built in one call from the same off_value, so the text shown for it and
    // the text read back agree. In the groups below it is an end of the range: 20 for the EQ low
    // cut (bottom), 20000 for the EQ high cut and the chorus tone (top). Each half is then moved
    // into its setter, so pair is spent afterwards.
    OffTextPair pair = off_text_pair(hz_khz_text(0), hz_khz_parser, off_value, bottom);
    p->with_smoother(fw::Smoothing::linear(20.0f))
        .with_value_to_string(std::move(pair.value_to_string))
        .with_string_to_value(std::move(pair.string_to_value));
    return p;
}

// ---------------------------------------------------------------- groups

FxFilterParams::FxFilterParams(const FxDefaults& d)
    : on(on_switch("Filter On", d.fxfilter_mix)),
      mode(enum_param<FilterMode>("Filter Mode", d.fxfilter_mode)),
      cutoff(frequency_param("Filter Cutoff", d.fxfilter_cutoff, 20.0f, 20000.0f)),
      res(mix_param("Filter Resonance", d.fxfilter_res)), mix(mix_param("Filter Mix", d.fxfilter_mix)) {}

// The ids here are local and repeat between groups ("on", "mix"); they become distinct only when
// FxParams::param_map adds the group's prefix. The other groups work the same way.
ParamMap FxFilterParams::param_map() const {
    return {
        {"on", *on, ""}, {"mode", *mode, ""}, {"cutoff", *cutoff, ""}, {"res", *res, ""}, {"mix", *mix, ""}};
}

// The drive starts at 1 rather than 0. The record spells some fields in full where the members are
// short, such as dist_low_cut for lcut and dist_presence for pres.
FxDistParams::FxDistParams(const FxDefaults& d)
    : on(on_switch("Dist On", d.dist_mix)),
      drive(float_param("Dist Drive", d.dist_drive, fw::FloatRange::skewed(1.0f, 20.0f, 0.5f), "", 2)),
      tone(mix_param("Dist Tone", d.dist_tone)), mix(mix_param("Dist Mix", d.dist_mix)),
      shape(enum_param<DistShape>("Dist Shape", d.dist_shape)),
      bias(lin("Dist Bias", d.dist_bias, -1.0f, 1.0f)),
      lcut(frequency_param("Dist Low Cut", d.dist_low_cut, 20.0f, 800.0f)),
      pres(lin("Dist Presence", d.dist_presence, 0.0f, 12.0f, " dB")),
      xover(frequency_param("Dist Crossover", d.dist_xover, 60.0f, 500.0f)),
      keep(mix_param("Dist Keep", d.dist_keep)) {
    // The automatic gain measures the level over 50 ms: a drive change spread over four
    // times that lets it follow, where 20 ms made the level overshoot and the gain pull it
    // back at up to half a decibel a sample.
    drive->with_smoother(fw::Smoothing::linear(200.0f));
}

ParamMap FxDistParams::param_map() const {
    return {{"on", *on, ""},       {"drive", *drive, ""}, {"tone", *tone, ""}, {"mix", *mix, ""},
            {"shape", *shape, ""}, {"bias", *bias, ""},   {"lcut", *lcut, ""}, {"pres", *pres, ""},
            {"xover", *xover, ""}, {"keep", *keep, ""}};
}

// The voice count is an integer parameter of 1..4 with a built-in default of 2, while the tone
// uses the cut variant, so its top of 20000 Hz is also its off position.
FxChorusParams::FxChorusParams(const FxDefaults& d)
    : on(on_switch("Chorus On", d.chorus_mix)),
      rate(
          float_param("Chorus Rate", d.chorus_rate, fw::FloatRange::skewed(0.05f, 10.0f, kSkew15), " Hz", 2)),
      sync(sync_param("Chorus Sync")), depth(lin("Chorus Depth", d.chorus_depth, 0.0f, 15.0f, " ms")),
      delay(lin("Chorus Delay", d.chorus_delay, 1.0f, 25.0f, " ms")),
      mix(mix_param("Chorus Mix", d.chorus_mix)),
      voices(std::make_unique<fw::IntParam>("Chorus Voices", d.chorus_voices, fw::IntRange{1, 4})),
      spread(mix_param("Chorus Spread", d.chorus_spread)),
      shape(enum_param<ChorusShape>("Chorus Shape", d.chorus_shape)),
      phase(lin("Chorus Phase", d.chorus_phase, 0.0f, 180.0f, "\xC2\xB0")),
      tone(cut_frequency_param("Chorus Tone", d.chorus_tone, 1000.0f, 20000.0f, 20000.0f)),
      drift(mix_param("Chorus Drift", d.chorus_drift)) {
    // A depth change moves every tap: over 20 ms a 10 ms change bent the voices by half
    // their pitch at once; over 100 ms the bend stays near the LFO's own.
    depth->with_smoother(fw::Smoothing::linear(100.0f));
}

ParamMap FxChorusParams::param_map() const {
    return {{"on", *on, ""},       {"rate", *rate, ""},   {"sync", *sync, ""},     {"depth", *depth, ""},
            {"delay", *delay, ""}, {"mix", *mix, ""},     {"voices", *voices, ""}, {"spread", *spread, ""},
            {"shape", *shape, ""}, {"phase", *phase, ""}, {"tone", *tone, ""},     {"drift", *drift, ""}};
}

// Shape shares the ChorusShape enumeration with the chorus, so a change to that enumeration
// reaches both effects. Feedback may be negative but stays within 0.95 either way, and the depth
// never drops below 0.1 ms.
FxFlangerParams::FxFlangerParams(const FxDefaults& d)
    : on(on_switch("Flanger On", d.flanger_mix)),
      rate(float_param("Flanger Rate", d.flanger_rate, fw::FloatRange::skewed(0.05f, 10.0f, kSkew15), " Hz",
                       2)),
      sync(sync_param("Flanger Sync")), depth(lin("Flanger Depth", d.flanger_depth, 0.1f, 7.0f, " ms")),
      delay(lin("Flanger Delay", d.flanger_delay, 1.0f, 15.0f, " ms")),
      fb(lin("Flanger Feedback", d.flanger_feedback, -0.95f, 0.95f)),
      mix(mix_param("Flanger Mix", d.flanger_mix)),
      shape(enum_param<ChorusShape>("Flanger Shape", d.flanger_shape)),
      phase(lin("Flanger Phase", d.flanger_phase, 0.0f, 180.0f, "\xC2\xB0")),
      damp(frequency_param("Flanger Damp", d.flanger_damp, 500.0f, 20000.0f)) {}

ParamMap FxFlangerParams::param_map() const {
    return {{"on", *on, ""},       {"rate", *rate, ""}, {"sync", *sync, ""}, {"depth", *depth, ""},
            {"delay", *delay, ""}, {"fb", *fb, ""},     {"mix", *mix, ""},   {"shape", *shape, ""},
            {"phase", *phase, ""}, {"damp", *damp, ""}};
}

// The time is built directly instead of through float_param, which would give it a smoother. Its
// range of 0.02 to 2 s also bounds the synced times, since synced_delay_time reads the limits from
// this parameter.
FxDelayParams::FxDelayParams(const FxDefaults& d)
    : on(on_switch("Delay On", d.delay_mix)), type(enum_param<DelayType>("Delay Type", d.delay_type)),
      sync(sync_param("Delay Sync")),
      time(std::make_unique<fw::FloatParam>("Delay Time", d.delay_time,
                                            fw::FloatRange::skewed(0.02f, 2.0f, 0.5f))),
      fb(lin("Delay Feedback", d.delay_feedback, 0.0f, 0.95f)),
      lcut(frequency_param("Delay Low Cut", d.delay_low_cut, 20.0f, 2000.0f)),
      hcut(frequency_param("Delay High Cut", d.delay_high_cut, 500.0f, 20000.0f)),
      mix(mix_param("Delay Mix", d.delay_mix)) {
    // The delay line reads its time unsmoothed; the effect cross-fades type changes itself.
    time->with_unit(" s").with_value_to_string(decimal_text(3));
}

ParamMap FxDelayParams::param_map() const {
    return {{"on", *on, ""}, {"type", *type, ""}, {"sync", *sync, ""}, {"time", *time, ""},
            {"fb", *fb, ""}, {"lcut", *lcut, ""}, {"hcut", *hcut, ""}, {"mix", *mix, ""}};
}

// The pre-delay is the one value here that does not come from the record: its default is fixed at
// 0, and preset_changes resets it separately.
FxReverbParams::FxReverbParams(const FxDefaults& d)
    : on(on_switch("Reverb On", d.reverb_mix)), type(enum_param<ReverbType>("Reverb Type", d.reverb_type)),
      size(mix_param("Reverb Size", d.reverb_size)), damp(mix_param("Reverb Damp", d.reverb_damp)),
      width(mix_param("Reverb Width", d.reverb_width)), mix(mix_param("Reverb Mix", d.reverb_mix)),
      pre(std::make_unique<fw::FloatParam>("Reverb Pre-delay", 0.0f, fw::FloatRange::linear(0.0f, 0.25f))) {
    // The stored value runs from 0 to 0.25 while the text is in milliseconds, so both converters
    // are needed; with the plain number the top would read as 0.25 ms.
    pre->with_unit(" ms").with_value_to_string(ms_value_to_string).with_string_to_value(ms_string_to_value);
}

ParamMap FxReverbParams::param_map() const {
    return {{"on", *on, ""},       {"type", *type, ""}, {"size", *size, ""}, {"damp", *damp, ""},
            {"width", *width, ""}, {"mix", *mix, ""},   {"pre", *pre, ""}};
}

// The low cut is off at the bottom of its range and the high cut at the top, so the built-in
// defaults of 20 and 20000 Hz leave both off.
FxEqParams::FxEqParams(const FxDefaults& d)
    : on(on_switch("EQ On", d.eq_mix)),
      lcut(cut_frequency_param("EQ Low Cut", d.eq_low_cut, 20.0f, 1000.0f, 20.0f)),
      lfreq(frequency_param("EQ Low Freq", d.eq_low_freq, 30.0f, 500.0f)),
      lgain(gain_db_param("EQ Low Gain", d.eq_low_gain)),
      mfreq(frequency_param("EQ Mid Freq", d.eq_mid_freq, 100.0f, 10000.0f)),
      mgain(gain_db_param("EQ Mid Gain", d.eq_mid_gain)),
      mq(float_param("EQ Mid Q", d.eq_mid_q, fw::FloatRange::skewed(0.3f, 8.0f, kSkew15), "", 2)),
      hfreq(frequency_param("EQ High Freq", d.eq_high_freq, 1000.0f, 16000.0f)),
      hgain(gain_db_param("EQ High Gain", d.eq_high_gain)),
      hcut(cut_frequency_param("EQ High Cut", d.eq_high_cut, 1000.0f, 20000.0f, 20000.0f)),
      mix(mix_param("EQ Mix", d.eq_mix)) {}

ParamMap FxEqParams::param_map() const {
    return {{"on", *on, ""},       {"lcut", *lcut, ""},   {"lfreq", *lfreq, ""}, {"lgain", *lgain, ""},
            {"mfreq", *mfreq, ""}, {"mgain", *mgain, ""}, {"mq", *mq, ""},       {"hfreq", *hfreq, ""},
            {"hgain", *hgain, ""}, {"hcut", *hcut, ""},   {"mix", *mix, ""}};
}

// Speed and brake are separate parameters and separate codes in the record, so braking does not
// overwrite the chosen speed.
FxRotaryParams::FxRotaryParams(const FxDefaults& d)
    : on(on_switch("Rotary On", d.rotary_mix)),
      speed(enum_param<RotarySpeed>("Rotary Speed", d.rotary_speed)),
      brake(std::make_unique<fw::BoolParam>("Rotary Brake", d.rotary_brake)),
      dist(lin("Rotary Distance", d.rotary_distance, 0.4f, 2.0f, " m")),
      spread(lin("Rotary Spread", d.rotary_spread, 0.0f, 180.0f, "\xC2\xB0")),
      bal(lin("Rotary Balance", d.rotary_balance, -1.0f, 1.0f)), mix(mix_param("Rotary Mix", d.rotary_mix)) {
    // The rotor geometry moves slowly to keep the Doppler shift from zipping.
    dist->with_smoother(fw::Smoothing::linear(200.0f));
    spread->with_smoother(fw::Smoothing::linear(200.0f));
}

ParamMap FxRotaryParams::param_map() const {
    return {{"on", *on, ""},         {"speed", *speed, ""}, {"brake", *brake, ""}, {"dist", *dist, ""},
            {"spread", *spread, ""}, {"bal", *bal, ""},     {"mix", *mix, ""}};
}

// n counts from 1 and the stored value is the kind plus 1, so a slot defaulting to Filter holds 1
// and one defaulting to Rotary holds 8. The range goes on to 15, but order_from_slots lets 0 and
// 9..15 place nothing.
FxSlotParams::FxSlotParams(int n, EffectKind default_kind)
    : kind(std::make_unique<fw::IntParam>("FX Slot " + std::to_string(n),
                                          static_cast<int32_t>(default_kind) + 1, fw::IntRange{0, 15})) {
    kind->with_flags(kSlotFlags);
}

ParamMap FxSlotParams::param_map() const {
    return {{"kind", *kind, ""}};
}

// The defaults 0 and 1 pick the first two knobs of the effect. The range of 0..15 is wider than
// any knob list, so pad_knob_pair limits the values when it reads them.
FxPadParams::FxPadParams()
    : x(std::make_unique<fw::IntParam>("FX Pad X", 0, fw::IntRange{0, 15})),
      y(std::make_unique<fw::IntParam>("FX Pad Y", 1, fw::IntRange{0, 15})) {
    x->with_flags(kSlotFlags);
    y->with_flags(kSlotFlags);
}

ParamMap FxPadParams::param_map() const {
    return {{"x", *x, ""}, {"y", *y, ""}};
}

// ---------------------------------------------------------------- FxParams

FxParams::FxParams(const FxDefaults& d, const EffectOrder& order)
    : filter(d), dist(d), chorus(d), flanger(d), delay(d), reverb(d), eq(d), rotary(d),
      slots(indexed_array<kEffectCount>(
          [&](int n) { return FxSlotParams(n, order[static_cast<size_t>(n - 1)]); })),
      pads(indexed_array<kEffectCount>([](int) { return FxPadParams(); })),
      rotary_phases(std::make_shared<PublishedValues>(2)) {
// Each table row with a destination stores a raw pointer to its parameter under that destination's
// target number; rows with None are dropped at compile time. The check each_target_once ensures
// that every target is filled by exactly one row. The pointers refer to heap objects owned by the
// groups, so replacing a parameter object after construction would leave a stale entry.
#define ORVEL_FX_TARGET_PARAM(frame, record, value, param, text, destination)                                \
    if constexpr (ModDest::destination != ModDest::None)                                                     \
        targets_[fx_target(ModDest::destination)] = param.get();
    ORVEL_FX_NUMBERS(ORVEL_FX_TARGET_PARAM)
#undef ORVEL_FX_TARGET_PARAM
}

namespace {

// The prefix goes into the parameter ids, the name into the group shown for them.
struct EffectGroupName {
    const char* prefix;
    const char* name;
};
// Indexed by EffectKind, so the rows must follow the enumeration: swapping two would give one
// effect's parameters the ids of another.
constexpr EffectGroupName kGroupNames[kEffectCount] = {
    {"filter", "Filter"}, {"dist", "Distortion"}, {"chorus", "Chorus"}, {"flanger", "Flanger"},
    {"delay", "Delay"},   {"reverb", "Reverb"},   {"eq", "EQ"},         {"rotary", "Rotary"},
};

} // namespace

ParamMap FxParams::param_map() const {
    ParamMap out;
    // The eight groups hold 5, 10, 12, 10, 8, 7, 11 and 7 entries, which makes 70; 8 slots and 8
    // pads of two axes add 24. A new parameter should raise this number, though a wrong one costs
    // only a reallocation.
    out.reserve(94);
    // Same order as kGroupNames, because the loop below pairs the two arrays by index.
    const ParamMap groups[kEffectCount] = {filter.param_map(),  dist.param_map(),  chorus.param_map(),
                                           flanger.param_map(), delay.param_map(), reverb.param_map(),
                                           eq.param_map(),      rotary.param_map()};
    for (size_t k = 0; k < kEffectCount; ++k) {
        prefix_nested_param_ids(groups[k], std::string(kGroupNames[k].prefix) + "_", kGroupNames[k].name,
                                out);
    }
    // Slots are numbered by position in the chain, counting from 1, not by the effect they hold.
    for (size_t i = 0; i < kEffectCount; ++i) {
        const int n = static_cast<int>(i) + 1;
        nested_array_param_ids(slots[i].param_map(), n, "FX order " + std::to_string(n), out);
    }
    // Pads, unlike slots, belong to an effect: pad n is that of kind n - 1, wherever the effect
    // stands in the chain.
    for (size_t i = 0; i < kEffectCount; ++i) {
        const int n = static_cast<int>(i) + 1;
        nested_array_param_ids(pads[i].param_map(), n, "FX pad " + std::to_string(n), out);
    }
    return out;
}

// ---------------------------------------------------------------- services

namespace {

// Beats times 60 of the sync values 1..12.
constexpr float kDelaySyncTable[kSyncDivisionCount] = {0.0f,  960.0f, 480.0f, 240.0f, 120.0f, 60.0f, 40.0f,
                                                       45.0f, 30.0f,  20.0f,  15.0f,  10.0f,  7.5f};

} // namespace

// Returns the delay time in seconds for the chosen division, or nothing when the delay is unsynced
// or the value lies outside the table, in which case the caller has to use the time parameter.
std::optional<float> FxParams::synced_delay_time(const FxDelayParams& delay, float tempo_bpm) {
    const int32_t s = delay.sync->value();
    if (s < 1 || s >= static_cast<int32_t>(kSyncDivisionCount)) return std::nullopt;
    const fw::FloatRange& range = delay.time->range();
    const float bottom = range.unnormalize(0.0f);
    const float top = range.unnormalize(1.0f);
    // A NaN tempo or one below 1 counts as 1 BPM, which keeps the division below away from zero.
    // At 1 BPM even the smallest entry, 7.5, gives 7.5 s and so ends at the 2 s limit.
    const float tempo = std::isnan(tempo_bpm) ? 1.0f : num::fmax(tempo_bpm, 1.0f);
    // The entry 60 is one beat: at 120 BPM it gives 0.5 s. The entry 960 would give 8 s there and
    // is held at 2 s.
    return num::clamp(kDelaySyncTable[s] / tempo, bottom, top);
}

// Finds the target by comparing addresses, so it must be given the parameter object itself.
// Parameters without a modulation destination, such as the distortion bias, yield kNoFxTarget.
uint8_t FxParams::target_of(const fw::FloatParam* param) const {
    for (size_t t = 0; t < kFxTargetCount; ++t)
        if (targets_[t] == param) return static_cast<uint8_t>(t);
    return kNoFxTarget;
}

// The offset is in normalized units, not in the parameter's own, so the same offset covers the
// same share of any knob's travel. For the chorus depth (0..15 ms, linear), 4 ms with an offset of
// 0.5 becomes 0.267 + 0.5 = 0.767, or 11.5 ms.
float FxParams::modulated_value(uint8_t target, float plain, float offset) const {
    const fw::FloatParam* p = target_param(target);
    if (!p) return plain; // not an effect target: nothing to move
    const fw::FloatRange& range = p->range();
    float m = range.normalize(plain) + offset;
    // Limiting before converting back keeps the result within the parameter's range however large
    // the offset is.
    if (m < 0.0f) m = 0.0f;
    if (m > 1.0f) m = 1.0f;
    return range.unnormalize(m);
}

// The position in each list matters: pad values are knob positions, so reordering or inserting
// entries makes stored pad values point to other knobs. A kind outside the enumeration matches no
// case and gives an empty list.
std::vector<FxKnob> FxParams::knobs(EffectKind kind) const {
    std::vector<FxKnob> k;
    switch (kind) {
    case EffectKind::Filter:
        k = {{"Cutoff", filter.cutoff.get()}, {"Resonance", filter.res.get()}, {"Mix", filter.mix.get()}};
        break;
    case EffectKind::Distortion:
        k = {{"Drive", dist.drive.get()},     {"Tone", dist.tone.get()},    {"Mix", dist.mix.get()},
             {"Bias", dist.bias.get()},       {"Low cut", dist.lcut.get()}, {"Presence", dist.pres.get()},
             {"Crossover", dist.xover.get()}, {"Low keep", dist.keep.get()}};
        break;
    // "Time" is the chorus.delay parameter, labelled as in the flanger's list; it has no
    // modulation destination, so its target comes out as kNoFxTarget.
    case EffectKind::Chorus:
        k = {{"Rate", chorus.rate.get()}, {"Depth", chorus.depth.get()},   {"Time", chorus.delay.get()},
             {"Mix", chorus.mix.get()},   {"Spread", chorus.spread.get()}, {"Phase", chorus.phase.get()},
             {"Tone", chorus.tone.get()}, {"Drift", chorus.drift.get()}};
        break;
    case EffectKind::Flanger:
        k = {{"Time", flanger.delay.get()},  {"Feedback", flanger.fb.get()}, {"Rate", flanger.rate.get()},
             {"Depth", flanger.depth.get()}, {"Mix", flanger.mix.get()},     {"Phase", flanger.phase.get()},
             {"Damp", flanger.damp.get()}};
        break;
    case EffectKind::Delay:
        k = {{"Time", delay.time.get()},
             {"Feedback", delay.fb.get()},
             {"Low cut", delay.lcut.get()},
             {"High cut", delay.hcut.get()},
             {"Mix", delay.mix.get()}};
        break;
    case EffectKind::Reverb:
        k = {{"Size", reverb.size.get()},
             {"Damping", reverb.damp.get()},
             {"Width", reverb.width.get()},
             {"Pre-delay", reverb.pre.get()},
             {"Mix", reverb.mix.get()}};
        break;
    // The mid band comes first, so the default pad values 0 and 1 select its frequency and gain.
    case EffectKind::Eq:
        k = {{"Mid freq", eq.mfreq.get()},  {"Mid gain", eq.mgain.get()}, {"Low", eq.lfreq.get()},
             {"Low gain", eq.lgain.get()},  {"Q", eq.mq.get()},           {"High", eq.hfreq.get()},
             {"High gain", eq.hgain.get()}, {"Low cut", eq.lcut.get()},   {"High cut", eq.hcut.get()},
             {"Mix", eq.mix.get()}};
        break;
    case EffectKind::Rotary:
        k = {{"Spread", rotary.spread.get()},
             {"Distance", rotary.dist.get()},
             {"Balance", rotary.bal.get()},
             {"Mix", rotary.mix.get()}};
        break;
    }
    // Targets are looked up here rather than written into the lists above, so the effect table
    // remains the only place that ties a parameter to a destination.
    for (FxKnob& knob : k)
        knob.target = target_of(knob.param);
    k.shrink_to_fit();
    return k;
}

// Gives two different knob positions for the effect's pad, whatever the stored values are; a kind
// out of range gets the first two.
std::pair<size_t, size_t> FxParams::pad_knob_pair(EffectKind kind) const {
    const auto k = static_cast<size_t>(kind);
    if (k >= kEffectCount) return {0, 1};
    // The count limits the positions, so it has to agree with the length of the list that knobs
    // builds for the same kind.
    const auto n = static_cast<int32_t>(kFxKnobCounts[k]);
    const int32_t x = std::min(std::max(pads[k].x->value(), 0), n - 1);
    int32_t y = std::min(std::max(pads[k].y->value(), 0), n - 1);
    // When both axes name the same knob, y moves to the next one and wraps at the end. With 3
    // knobs, stored values 7 and 2 both become 2, and y goes to 0; 1 and 1 become 1 and 2.
    if (x == y) y = (x + 1 == n) ? 0 : x + 1;
    return {static_cast<size_t>(x), static_cast<size_t>(y)};
}

// Pairs slots and values by index up to the shorter of the two, leaving surplus entries out. The
// slot pointers must not be null, as each is dereferenced.
std::vector<fw::ParamChange> slot_order_changes(std::span<fw::IntParam* const> slots,
                                                std::span<const int32_t> values) {
    std::vector<fw::ParamChange> out;
    const size_t n = std::min(slots.size(), values.size());
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        out.push_back({fw::ParamRef(*slots[i]), slots[i]->range().normalize(values[i])});
    return out;
}

std::vector<fw::ParamChange> FxParams::order_changes(std::span<const EffectKind> order) const {
    std::array<fw::IntParam*, kEffectCount> params{};
    std::array<int32_t, kEffectCount> values{};
    for (size_t i = 0; i < kEffectCount; ++i) {
        params[i] = slots[i].kind.get();
        // Slots beyond the given order get 0, which names no effect. An order of just Reverb gives
        // 6 followed by zeros, and chain_order then reads Reverb first and the other seven in
        // ascending order.
        values[i] = i < order.size() ? static_cast<int32_t>(order[i]) + 1 : 0;
    }
    return slot_order_changes(params, values);
}

// Covers parameters for which FxDefaults has no field, so that loading a record does not leave
// them at the previous sound's values. On switches and pads are not among them.
std::vector<fw::ParamChange> FxParams::preset_changes() const {
    std::vector<fw::ParamChange> out;
    // Eight slots, three syncs and the pre-delay.
    out.reserve(12);
    // The slots return to the order passed to the constructor, which need not be
    // kDefaultEffectOrder.
    for (const auto& s : slots)
        out.push_back({fw::ParamRef(*s.kind), s.kind->default_normalized()});
    for (fw::EnumParam* e : {chorus.sync.get(), flanger.sync.get(), delay.sync.get()})
        out.push_back({fw::ParamRef(*e), e->default_normalized()});
    out.push_back({fw::ParamRef(*reverb.pre), reverb.pre->default_normalized()});
    return out;
}

// Slot values may repeat or name nothing while they are being changed one by one; order_from_slots
// still yields each effect once. Slots 3, 3, 1 and then zeros give Chorus, Filter, Distortion,
// Flanger and the rest ascending.
EffectOrder FxParams::chain_order() const {
    std::array<int32_t, kEffectCount> values{};
    for (size_t i = 0; i < kEffectCount; ++i)
        values[i] = slots[i].kind->value();
    return order_from_slots(values);
}

FxDefaults FxParams::snapshot() const {
    // The user's values, without host modulation: what a sound should hold.
    FxDefaults r;
// Each table row copies one parameter into the record field of the same row, so a new row is
// picked up without a change here. On switches, syncs, pre-delay, slots and pads have no row and
// are not part of the result.
#define ORVEL_FX_RECORD_NUMBER(frame, record, value, param, ...) r.record = param->unmodulated_value();
    ORVEL_FX_NUMBERS(ORVEL_FX_RECORD_NUMBER)
#undef ORVEL_FX_RECORD_NUMBER
#define ORVEL_FX_RECORD_CODE(frame, record, type, value, param, ...)                                         \
    r.record = static_cast<type>(fx_code(*param));
    ORVEL_FX_CODES(ORVEL_FX_RECORD_CODE)
#undef ORVEL_FX_RECORD_CODE
    return r;
}

// Takes the value in the parameter's own unit, such as Hz or dB, and returns it as the normalized
// change that the other functions here also produce.
fw::ParamChange float_param_change(fw::FloatParam& param, float plain) {
    return {fw::ParamRef(param), param.preview_normalized(plain)};
}

} // namespace orvel
