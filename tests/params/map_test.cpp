// The host parameter map of the whole tree against the hand-written table, and the
// display and typed texts of the instrument's own parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "quillkit/src/params/enums.h"
#include "src/params/synth_params.h"

namespace orvel {
namespace {

// One-letter names keep the table rows short. They are separate from fw::ParamKind, and kind_of
// translates them.
enum Kind { F, I, B, E };
// Zero is a marker and not a factor: rows that carry it are checked for an unskewed range, and
// their factor is not compared.
constexpr double LIN = 0.0;         // linear range
constexpr double SK15 = 0.35355338; // 2^-1.5
using Style = fw::Smoothing::Style;
constexpr Style NONE = Style::None, LINEAR = Style::Linear, LOG = Style::Logarithmic;
constexpr uint32_t NA = fw::kFlagNotAutomatable;
// Flags are compared as a whole word, so a row needs the exact combination; a hidden parameter
// that is also not automatable must name both bits.
constexpr uint32_t HNA = fw::kFlagHidden | fw::kFlagNotAutomatable;

// One row describes one map entry. The rows are aggregates, so the order of these fields is the
// order of the columns, and moving a field means rewriting the table.
struct Golden {
    const char* id;
    Kind kind;
    const char* name;
    const char* group;
    // Doubles serve all four kinds: the test casts them to float or int32_t, and for a bool a
    // nonzero def means on. For an enum, max is the highest index, not the count.
    double def, min, max, skew;
    Style style;
    double ms;
    const char* unit;
    uint32_t flags;
};

constexpr Golden kGolden[] = {
#include "tests/params/golden_map.inc"
};

fw::ParamKind kind_of(Kind k) {
    switch (k) {
    case F:
        return fw::ParamKind::Float;
    case I:
        return fw::ParamKind::Int;
    case B:
        return fw::ParamKind::Bool;
    case E:
        return fw::ParamKind::Enum;
    }
    // The switch has no default, so a compiler can warn when a Kind is added without a case. This
    // return only serves values outside the enumeration.
    return fw::ParamKind::Float;
}

TEST(ParamMap, MatchesTheTableRowByRow) {
    SynthParams params;
    const auto map = params.param_map();
    // The count is fixed as a literal too, so dropping a parameter and its row together still
    // fails. The size check after it must stop the test, because the loop indexes the table by the
    // size of the map.
    ASSERT_EQ(std::size(kGolden), 188u);
    ASSERT_EQ(map.size(), std::size(kGolden));
    for (size_t i = 0; i < map.size(); ++i) {
        const Golden& g = kGolden[i];
        const fw::ParamMapEntry& e = map[i];
        SCOPED_TRACE("entry " + std::to_string(i + 1) + " " + g.id);
        EXPECT_EQ(e.id, g.id);
        EXPECT_EQ(e.group, g.group);
        // This has to be an assertion that stops: the casts below dereference what as_float,
        // as_int and as_enum return for this kind.
        ASSERT_EQ(e.param.kind, kind_of(g.kind));
        ASSERT_NE(e.param.param, nullptr);
        EXPECT_EQ(e.param->name(), g.name);
        EXPECT_EQ(e.param->unit(), g.unit);
        EXPECT_EQ(e.param->flags(), g.flags);
        switch (g.kind) {
        case F: {
            const fw::FloatParam& p = *e.param.as_float();
            EXPECT_FLOAT_EQ(p.default_value(), static_cast<float>(g.def));
            // A fresh tree must stand at its defaults, which a constructor that sets a value
            // afterwards would break.
            EXPECT_EQ(p.value(), p.default_value());
            EXPECT_FLOAT_EQ(p.range().min(), static_cast<float>(g.min));
            EXPECT_FLOAT_EQ(p.range().max(), static_cast<float>(g.max));
            EXPECT_EQ(p.range().is_skewed(), g.skew != LIN);
            // The factor means something only on a skewed range. The tolerance of 1e-7 allows for
            // the float behind it, while the table holds the constant as a double.
            if (g.skew != LIN) {
                EXPECT_NEAR(p.range().factor(), g.skew, 1e-7);
            }
            EXPECT_FALSE(p.range().is_reversed());
            EXPECT_FALSE(p.step_size());
            EXPECT_EQ(p.smoother().style().style, g.style);
            EXPECT_EQ(p.smoother().style().ms, static_cast<float>(g.ms));
            break;
        }
        case I:
        case E: {
            const fw::IntParam& p = *e.param.as_int();
            EXPECT_EQ(p.default_value(), static_cast<int32_t>(g.def));
            EXPECT_EQ(p.value(), p.default_value());
            EXPECT_EQ(p.range().min, static_cast<int32_t>(g.min));
            EXPECT_EQ(p.range().max, static_cast<int32_t>(g.max));
            if (g.kind == E) {
                const fw::EnumParam& en = *e.param.as_enum();
                // Indices start at 0, so a max of 12 needs 13 names, and each name needs an id.
                EXPECT_EQ(en.names().size(), static_cast<size_t>(g.max) + 1);
                EXPECT_EQ(en.ids().size(), en.names().size());
            }
            // Int, enum and bool parameters have no smoother to compare, so this checks the row
            // itself: its style column must stay NONE.
            EXPECT_EQ(g.style, NONE);
            break;
        }
        case B:
            EXPECT_EQ(e.param.as_bool()->default_value(), g.def != 0.0);
            EXPECT_EQ(g.style, NONE);
            break;
        }
    }
}

TEST(ParamMap, IdsUniqueAndRefsIntoTheTree) {
    SynthParams params;
    const auto map = params.param_map();
    std::set<std::string> ids;
    std::set<const fw::Param*> objects;
    for (const auto& e : map) {
        // insert returns false in .second when the id is already there, so the message names the
        // repeated entry. The same check on the addresses below catches one parameter listed under
        // two ids.
        EXPECT_TRUE(ids.insert(e.id).second) << e.id;
        EXPECT_TRUE(objects.insert(e.param.param).second) << e.id;
    }
    EXPECT_EQ(map[0].param.param, params.preset.get());
    EXPECT_EQ(map[9].param.param, params.formants[0].hz.get());
    EXPECT_EQ(map[41].param.param, params.mod[0].src.get());
    EXPECT_EQ(map[89].param.param, params.bend.get());
    // The effects begin at entry 92 and bring 94 entries, so they end at 185, and the gain at 187
    // closes the map. A parameter added to any group moves every anchor after it.
    EXPECT_EQ(map[92].param.param, params.fx.filter.on.get());
    EXPECT_EQ(map[187].param.param, params.gain.get());
    // A second map points at the same objects: the map holds no copies.
    EXPECT_EQ(params.param_map()[50].param.param, map[50].param.param);
}

// The audio thread reads the values again only after the tree's change count moved: every
// parameter of the map must count each way a host, the editor or a sound sets it, and a set
// that leaves a step where it was need not.
TEST(ParamMap, EveryChangeOfEveryParameterIsCounted) {
    SynthParams params;
    // The map is a temporary that the range-for keeps alive until the loop ends. Its entries point
    // into params, so the changes below act on the tree itself.
    for (const auto& e : params.param_map()) {
        fw::Param& p = *e.param.param;
        // The target is the end farther from the present value, so even a switch or a short list
        // is sure to change its step: a bool at 0 is sent to 1.
        const float n = p.normalized() < 0.5f ? 1.0f : 0.0f;
        uint64_t before = params.changes.get();
        p.set_normalized(n);
        EXPECT_GT(params.changes.get(), before) << e.id << " set_normalized";
        before = params.changes.get();
        p.set_host_normalized(1.0 - n);
        EXPECT_GT(params.changes.get(), before) << e.id << " set_host_normalized";
        if (fw::FloatParam* f = e.param.as_float()) {
            before = params.changes.get();
            // An offset leaves the plain value alone but must count all the same, or the audio
            // thread would go on using the unmodulated value.
            f->set_modulation_offset(0.25f);
            EXPECT_GT(params.changes.get(), before) << e.id << " set_modulation_offset";
            before = params.changes.get();
            // A parameter that started below the middle has just been sent to 0, so it already
            // stands at its minimum here. A float must count even then; only stepped parameters
            // may skip a set that changes nothing.
            f->set_plain(f->range().min());
            EXPECT_GT(params.changes.get(), before) << e.id << " set_plain";
        } else {
            before = params.changes.get();
            p.set_host_normalized(1.0 - n);
            EXPECT_EQ(params.changes.get(), before) << e.id << " the same step again";
        }
    }
}

TEST(ParamMap, PresetEnumerationIsTheFactoryList) {
    SynthParams params;
    // Stopping here protects the indexing below, which reaches up to the last entry, 99.
    ASSERT_EQ(params.preset->count(), 100);
    EXPECT_STREQ(params.preset->names()[0], "Init");
    EXPECT_STREQ(params.preset->ids()[0], "init");
    // Spot checks in the middle and at the end reveal an entry inserted or removed before them,
    // which would shift the number of every later preset.
    EXPECT_STREQ(params.preset->names()[17], "VOSIM Buzz Lead");
    EXPECT_STREQ(params.preset->ids()[99], "haunted_wind");
    // The preset choice is closed to automation but stays visible to the host, so the two flags
    // are independent.
    EXPECT_FALSE(params.preset->automatable());
    EXPECT_FALSE(params.preset->hidden());
}

TEST(InstrumentTexts, DisplayAndTypedText) {
    SynthParams p;
    EXPECT_EQ(p.rise->text(), "3.0 ms");
    EXPECT_EQ(p.rise->normalized_to_text(1.0f), "20 ms");
    EXPECT_EQ(p.rise->parse_text("5"), 5.0f);
    EXPECT_FALSE(p.rise->parse_text("5 ms")); // no unit text, no parser
    // The literal is split because a hex escape takes every hex digit that follows: joined, the 1
    // of "1.00" would become part of the escape.
    EXPECT_EQ(p.g_dec->text(), "\xC3\x97"
                               "1.00");
    EXPECT_EQ(p.glide->text(), "0 ms");
    // The glide is held in seconds and the text picks the unit, so 0 reads in ms and 1.5 in s.
    EXPECT_EQ(p.glide->value_text(1.5f), "1.50 s");
    EXPECT_EQ(p.vib_r->text(), "5.5 Hz");
    EXPECT_EQ(p.vib_d->text(), "15 ct");
    EXPECT_EQ(p.vib_d->parse_text("20 ct"), 20.0f);
    EXPECT_EQ(p.jitter->text(), "5%");
    EXPECT_EQ(p.formants[0].hz->text(), "+0");
    EXPECT_EQ(p.formants[4].db->value_text(-24.0f), "-24");
    EXPECT_EQ(p.vx->text(), "0.71");
    EXPECT_EQ(p.table->text(), "Tenor");
    EXPECT_TRUE(p.table->text_to_normalized("Tenor"));
    EXPECT_FALSE(p.table->text_to_normalized("tenor"));
    EXPECT_EQ(p.model->text(), "Fof");
    EXPECT_EQ(p.preset->text(), "Init");
    EXPECT_EQ(p.bend->text(), "2 st");
    EXPECT_EQ(p.width->text(), "100%");
    EXPECT_EQ(p.gain->text(), "0.00 dB");
    // On a range linear in dB, 0 dB would sit at 60 / 72 = 0.833 between -60 and 12. The lower
    // 0.794 shows that the mapping is curved.
    EXPECT_NEAR(p.gain->normalized(), 0.794, 5e-4);
    EXPECT_EQ(p.gain->normalized_to_text(1.0f), "12.00 dB");
    EXPECT_EQ(p.gain->normalized_to_text(0.0f), "-60.00 dB");
    // Index 6 is the slot shown to the user as number 7, since names count from one.
    EXPECT_EQ(p.mod[6].src->text(), "LFO 2");
    EXPECT_EQ(p.mod[6].dst->text(), "None");
    EXPECT_EQ(p.lfo1.sync->text(), "Hz");
    EXPECT_EQ(p.env1.atk->normalized_to_text(0.0f), "0.000 s");
    EXPECT_EQ(p.vel.curve->text(), "0.00");
}

TEST(InstrumentTexts, NonFiniteNeverReachesAParameter) {
    SynthParams p;
    // The C and C++ number parsers accept these words as valid input, so each text parser has to
    // refuse them itself. The parameters chosen differ in unit and text handling.
    for (const char* t : {"nan", "inf", "-inf", "NaN", "infinity"}) {
        EXPECT_FALSE(p.rise->parse_text(t)) << t;
        EXPECT_FALSE(p.jitter->parse_text(t)) << t;
        EXPECT_FALSE(p.fx.filter.cutoff->parse_text(t)) << t;
        EXPECT_FALSE(p.fx.reverb.pre->parse_text(t)) << t;
    }
    EXPECT_FALSE(p.gain->parse_text("nan"));
    EXPECT_FALSE(p.fx.filter.cutoff->parse_text("inf Hz"));
    p.vx->set_plain(0.2f);
    // The value was moved to 0.2 first, so 0.71 shows a return to the default and not a set that
    // was ignored.
    p.vx->set_normalized(NAN);
    EXPECT_EQ(p.vx->value(), 0.71f);
    p.table->set_normalized(NAN);
    EXPECT_EQ(p.table->value(), 1);
}

TEST(SynthParams, SharedRecordAndPresetAppliedFlag) {
    auto p = SynthParams::default_params();
    EXPECT_FALSE(p->preset_applied.load());
    p->mark_preset_applied();
    // exchange reads and clears the flag in one step, so a mark made at the same moment is either
    // seen now or kept for the next look; a load followed by a store could lose it.
    EXPECT_TRUE(p->preset_applied.exchange(false));
    EXPECT_FALSE(p->preset_applied.load());
    // The static form needs only the flag, so code that holds just the flag can mark it without
    // reaching the whole tree.
    SynthParams::mark_preset_applied(p->preset_applied);
    EXPECT_TRUE(p->preset_applied.load());
    EXPECT_TRUE(p->lfo1.sync_enabled && p->lfo1.delay_enabled && p->lfo2.sync_enabled &&
                p->lfo2.delay_enabled);
    EXPECT_EQ(p->fx.chain_order(), kDefaultEffectOrder);
}

} // namespace
} // namespace orvel
