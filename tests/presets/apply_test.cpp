// Applying a sound: the ordered change list, derived switches, resets and non-finite values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "quillkit/src/presets/factory.h"
#include "quillkit/src/presets/route_snapshot.h"
#include "src/params/synth_params.h"

namespace orvel::presets {
namespace {

// Maps the address of each parameter to its id, because the tests find a change's parameter by its
// pointer. The addresses belong to this instance, so a change list must be looked up with the same
// SynthParams it was made for.
std::map<const fw::Param*, std::string> ids_of(SynthParams& p) {
    std::map<const fw::Param*, std::string> out;
    for (const auto& e : p.param_map())
        out[e.param.param] = e.id;
    return out;
}

// Keeps the order of the list. at() throws for a parameter that is not in the map, which fails the
// test instead of adding an empty name.
std::vector<std::string> ids_in(SynthParams& p, const std::vector<fw::ParamChange>& list) {
    const auto ids = ids_of(p);
    std::vector<std::string> out;
    for (const auto& c : list)
        out.push_back(ids.at(c.param.param));
    return out;
}

// The list as written down from the sound layout, in order.
std::vector<std::string> golden(bool with_preset) {
    // The tests compare whole vectors, so the position of each name matters as well as its
    // presence. The literal holds 120 names, and the two loops below add 24 each. That makes 168
    // changes, or 169 with the preset.
    std::vector<std::string> g = {"model",
                                  "rise",
                                  "g_dec",
                                  "len",
                                  "oct",
                                  "vx",
                                  "vy",
                                  "table",
                                  "vib_r",
                                  "vib_d",
                                  "jitter",
                                  "breath",
                                  "glide",
                                  "spread",
                                  "env1_atk",
                                  "env1_dec",
                                  "env1_sus",
                                  "env1_rel",
                                  "env2_atk",
                                  "env2_dec",
                                  "env2_sus",
                                  "env2_rel",
                                  "lfo1_rate",
                                  "lfo1_shape",
                                  "lfo2_rate",
                                  "lfo2_shape",
                                  "lfo1_sync",
                                  "lfo2_sync",
                                  "lfo1_delay",
                                  "lfo2_delay",
                                  "width",
                                  "gain",
                                  "hz_1",
                                  "db_1",
                                  "hz_2",
                                  "db_2",
                                  "hz_3",
                                  "db_3",
                                  "hz_4",
                                  "db_4",
                                  "hz_5",
                                  "db_5",
                                  "fx_dist_drive",
                                  "fx_dist_tone",
                                  "fx_dist_mix",
                                  "fx_dist_shape",
                                  "fx_dist_bias",
                                  "fx_dist_lcut",
                                  "fx_dist_pres",
                                  "fx_dist_xover",
                                  "fx_dist_keep",
                                  "fx_chorus_rate",
                                  "fx_chorus_depth",
                                  "fx_chorus_delay",
                                  "fx_chorus_mix",
                                  "fx_chorus_voices",
                                  "fx_chorus_spread",
                                  "fx_chorus_shape",
                                  "fx_chorus_phase",
                                  "fx_chorus_tone",
                                  "fx_chorus_drift",
                                  "fx_delay_time",
                                  "fx_delay_fb",
                                  "fx_delay_mix",
                                  "fx_delay_type",
                                  "fx_delay_lcut",
                                  "fx_delay_hcut",
                                  "fx_reverb_size",
                                  "fx_reverb_damp",
                                  "fx_reverb_width",
                                  "fx_reverb_mix",
                                  "fx_reverb_type",
                                  "fx_flanger_rate",
                                  "fx_flanger_depth",
                                  "fx_flanger_delay",
                                  "fx_flanger_fb",
                                  "fx_flanger_mix",
                                  "fx_flanger_shape",
                                  "fx_flanger_phase",
                                  "fx_flanger_damp",
                                  "fx_filter_mode",
                                  "fx_filter_cutoff",
                                  "fx_filter_res",
                                  "fx_filter_mix",
                                  "fx_eq_lcut",
                                  "fx_eq_lfreq",
                                  "fx_eq_lgain",
                                  "fx_eq_mfreq",
                                  "fx_eq_mgain",
                                  "fx_eq_mq",
                                  "fx_eq_hfreq",
                                  "fx_eq_hgain",
                                  "fx_eq_hcut",
                                  "fx_eq_mix",
                                  "fx_rotary_speed",
                                  "fx_rotary_brake",
                                  "fx_rotary_dist",
                                  "fx_rotary_spread",
                                  "fx_rotary_bal",
                                  "fx_rotary_mix",
                                  "fx_filter_on",
                                  "fx_dist_on",
                                  "fx_chorus_on",
                                  "fx_flanger_on",
                                  "fx_delay_on",
                                  "fx_reverb_on",
                                  "fx_eq_on",
                                  "fx_rotary_on",
                                  "fx_kind_1",
                                  "fx_kind_2",
                                  "fx_kind_3",
                                  "fx_kind_4",
                                  "fx_kind_5",
                                  "fx_kind_6",
                                  "fx_kind_7",
                                  "fx_kind_8",
                                  "fx_chorus_sync",
                                  "fx_flanger_sync",
                                  "fx_delay_sync",
                                  "fx_reverb_pre"};
    // Source, destination and amount come slot by slot for all eight slots before the first via,
    // flip or bypass. Merging the two loops would give a different order.
    for (int n = 1; n <= 8; ++n)
        for (const char* k : {"mod_src_", "mod_dst_", "mod_amt_"})
            g.push_back(k + std::to_string(n));
    for (int n = 1; n <= 8; ++n)
        for (const char* k : {"mod_via_", "mod_flip_", "mod_byp_"})
            g.push_back(k + std::to_string(n));
    // The preset is the last change in the list, and it is present only when the sound is applied
    // under a preset number.
    if (with_preset) g.push_back("preset");
    return g;
}

// Returns the normalized value of the first change with this id. A missing id is recorded as a
// failure, and the returned -1 lies outside 0 to 1, so a comparison with a real normalized value
// fails as well.
float value_of(SynthParams& p, const std::vector<fw::ParamChange>& list, const std::string& id) {
    const auto ids = ids_of(p);
    for (const auto& c : list)
        if (ids.at(c.param.param) == id) return c.normalized;
    ADD_FAILURE() << id;
    return -1;
}

// Applies one sound without a preset number and one as preset 7. Both must give the same order of
// changes, and only the second ends with the preset parameter.
TEST(ApplySound, OrderedChangeList) {
    SynthParams p;
    const auto pasted = FactoryPreset::sound(3).apply(p, kNoPreset);
    EXPECT_EQ(ids_in(p, pasted), golden(false));
    const auto loaded = FactoryPreset::sound(7).apply(p, 7);
    EXPECT_EQ(ids_in(p, loaded), golden(true));
    // The last change must carry the number passed to apply, converted by the parameter itself.
    EXPECT_EQ(loaded.back().normalized, p.preset->plain_to_normalized(7));
}

TEST(ApplySound, GainSwitchesAndResets) {
    SynthParams p;
    PresetRecord r;
    r.gain_db = -100;
    // The wanted value comes from the gain parameter's own mapping of 0, so the test does not
    // depend on where its range begins.
    EXPECT_EQ(value_of(p, r.apply(p, kNoPreset), "gain"), p.gain->preview_normalized(0.0f));
    EXPECT_EQ(gain_from_db(-100), 0.0f);
    EXPECT_EQ(gain_from_db(0), 1.0f);
    // 10^(6/20) is about 1.9953, which is within the tolerance of 0.001 around 1.995.
    EXPECT_NEAR(gain_from_db(6), 1.995f, 1e-3f);

    // Delay mix 0 but a route to the delay time: on. Rotary mix 0: off whatever else.
    r = PresetRecord{};
    // The fields are amount, destination and source. Index 2 is the slot whose parameters end in
    // _3.
    r.routes[2] = {0.3f, ModDest::FxDelayTime, ModSource::Lfo1};
    // These parameters are moved away from what the list should hold. If apply took a value from
    // the current state and not from the record, the checks below would see it.
    p.fx.rotary.on->set_plain(true);
    p.fx.slots[0].kind->set_plain(5);
    p.fx.reverb.pre->set_plain(0.1f);
    p.mod[7].via->set_plain(3);
    p.mod[7].byp->set_plain(true);
    auto list = r.apply(p, kNoPreset);
    // The record leaves the delay mix at 0, so the route to the delay time alone has to turn the
    // effect on.
    EXPECT_EQ(value_of(p, list, "fx_delay_on"), 1.0f);
    EXPECT_EQ(value_of(p, list, "fx_rotary_on"), 0.0f);
    EXPECT_EQ(value_of(p, list, "fx_reverb_on"), 0.0f);
    // The slot kind was set to 5 above, yet the list must bring it back to its default. The same
    // goes for the reverb pre-delay below.
    EXPECT_EQ(value_of(p, list, "fx_kind_1"), p.fx.slots[0].kind->default_normalized());
    EXPECT_EQ(value_of(p, list, "fx_reverb_pre"), p.fx.reverb.pre->default_normalized());
    // Index 7 in the array is the slot with the suffix _8. Its via was 3 and its bypass on, and
    // both must return to 0.
    EXPECT_EQ(value_of(p, list, "mod_via_8"), 0.0f);
    EXPECT_EQ(value_of(p, list, "mod_byp_8"), 0.0f);
    // The same record with two mixes above 0 must now turn both effects on, which shows that the
    // switches follow the mix and are worked out at each apply.
    r.effects.rotary_mix = 0.5f;
    r.effects.reverb_mix = 0.1f;
    list = r.apply(p, kNoPreset);
    EXPECT_EQ(value_of(p, list, "fx_rotary_on"), 1.0f);
    EXPECT_EQ(value_of(p, list, "fx_reverb_on"), 1.0f);

    // Factory sound 0 puts the default routes into the slots.
    list = FactoryPreset::sound(0).apply(p, 0);
    // The array index is one less than the number in the id, so mod[1] belongs to mod_src_2.
    EXPECT_EQ(value_of(p, list, "mod_src_2"), p.mod[1].src->plain_to_normalized(6));  // ModWheel
    EXPECT_EQ(value_of(p, list, "mod_dst_2"), p.mod[1].dst->plain_to_normalized(11)); // VibratoDepth
    // Goes through the amount parameter's mapping, because the list holds normalized values and
    // 0.5 is a plain amount.
    EXPECT_EQ(value_of(p, list, "mod_amt_2"), p.mod[1].amt->preview_normalized(0.5f));
}

// NaN and infinity are treated differently. A NaN has no place in a range, so the parameter gets
// its default, while an infinity goes to the end of the range on its side. The effect switches are
// worked out by comparison and must also come out as a definite on or off.
TEST(ApplySound, NonFiniteValuesNeverReachAParameter) {
    SynthParams p;
    PresetRecord r;
    r.rise = std::numeric_limits<float>::quiet_NaN();
    r.vowel_x = std::numeric_limits<float>::infinity();
    r.vowel_y = -std::numeric_limits<float>::infinity();
    r.routes[0].amount = std::numeric_limits<float>::quiet_NaN();
    r.effects.delay_mix = std::numeric_limits<float>::quiet_NaN();
    r.gain_db = std::numeric_limits<float>::quiet_NaN();
    const auto list = r.apply(p, kNoPreset);
    // Checks the whole list and not just the fields set above, so a bad input that leaks into
    // another change is caught too.
    for (const auto& c : list)
        EXPECT_TRUE(std::isfinite(c.normalized) && c.normalized >= 0.0f && c.normalized <= 1.0f);
    EXPECT_EQ(value_of(p, list, "rise"), p.rise->default_normalized());
    // Positive infinity lands on the top of the range and negative infinity on the bottom, which
    // is 1 and 0 in normalized form.
    EXPECT_EQ(value_of(p, list, "vx"), 1.0f);
    EXPECT_EQ(value_of(p, list, "vy"), 0.0f);
    // Route amounts follow the same rule as the sound's own fields: the NaN at index 0 becomes the
    // default of mod_amt_1.
    EXPECT_EQ(value_of(p, list, "mod_amt_1"), p.mod[0].amt->default_normalized());
    EXPECT_EQ(value_of(p, list, "gain"), p.gain->default_normalized());
    EXPECT_EQ(value_of(p, list, "fx_delay_on"), 0.0f); // NaN is not above 0
    // The gain passes through a conversion from decibels first, so its infinities are tried
    // separately. They must end at the two ends of the range, as for the other fields.
    r.gain_db = std::numeric_limits<float>::infinity();
    EXPECT_EQ(value_of(p, r.apply(p, kNoPreset), "gain"), 1.0f);
    r.gain_db = -std::numeric_limits<float>::infinity();
    EXPECT_EQ(value_of(p, r.apply(p, kNoPreset), "gain"), 0.0f);
}

} // namespace
} // namespace orvel::presets

namespace orvel::presets {
namespace {

// Changes a few slots of a fresh tree, takes a snapshot and compares it with the defaults and with
// the changes. The changes have to come before the snapshot is constructed, since the checks read
// its slots.
TEST(RouteSnapshot, SlotsFromTheParameters) {
    SynthParams p;
    p.mod[2].via->set_plain(5); // Velocity as the second source
    p.mod[2].flip->set_plain(true);
    p.mod[3].byp->set_plain(true);
    p.mod[4].amt->set_modulation_offset(0.5f); // host modulation is not the slot's value
    const RouteSnapshot s(p.mod);
    // The fields are amount, destination, via, source, flip and bypass. A via of 255 means that
    // there is no second source.
    EXPECT_EQ(s.slots[0], (RouteSlot{1.0f, 3, 255, 0, false, false}));
    // These are the default routes of slot 2: source 6 to destination 11 at 0.5, the same numbers
    // that factory sound 0 gives in the test above.
    EXPECT_EQ(s.slots[1], (RouteSlot{0.5f, 11, 255, 6, false, false}));
    // The parameter counts none as 0, so the sources start at 1 there, while the snapshot counts
    // them from 0. A plain value of 5 therefore becomes 4.
    EXPECT_EQ(s.slots[2].via, 4);
    EXPECT_TRUE(s.slots[2].flip);
    EXPECT_TRUE(s.slots[3].bypassed);
    // 0.2 is the amount without the offset of 0.5 set above.
    EXPECT_FLOAT_EQ(s.slots[4].amount, 0.2f);
    // A slot with amount 0 is still listed and keeps its source.
    EXPECT_EQ(s.slots[6], (RouteSlot{0.0f, 0, 255, 3, false, false}));
}

} // namespace
} // namespace orvel::presets
