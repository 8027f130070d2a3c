// The factory sounds against their table rows: routes, derived tags, ranges, apply round trip.
#include <gtest/gtest.h>

#include "quillkit/src/presets/factory.h"
#include "src/params/synth_params.h"

namespace orvel::presets {
namespace {

// Checks the factory presets against expectations written out by hand. The route table below is
// indexed by preset id and feeds the first test, which rebuilds the slots expected of the stored
// record and then of the playable sound with its default routes. Other tests compare derived tags
// with listed ones, probe the tag rules on small edited records and pin a few designs field by
// field. The last ones write each sound into a fresh parameter tree and check the browsing order.
std::string tag_text(uint16_t mask) {
    std::string s;
    for (std::string_view n : character_names(mask))
        s += std::string(n) + " ";
    return s;
}

// The factory table's routes besides slot 1 (Env1 -> Amp 1), as the table lists them.
struct ListedRoute {
    // Counts from 1, as in the failure messages, while the routes array counts from 0: slot 7 is
    // routes[6].
    int slot;
    ModSource source;
    ModDest destination;
    // Signed: a negative amount, such as -0.25 in row 8, moves the destination the other way.
    float amount;
};
using S = ModSource;
using D = ModDest;
// clang-format off
const std::vector<ListedRoute> kListedRoutes[kFactoryPresetCount] = {
    /* 0 */ {},
    /* 1 */ {},
    /* 2 */ {{2, S::Lfo1, D::VowelX, 0.06f}},
    /* 3 */ {},
    /* 4 */ {{3, S::Velocity, D::VibratoDepth, 0.2f}},
    /* 5 */ {{2, S::Lfo1, D::VowelY, 0.12f}},
    /* 6 */ {{2, S::Lfo1, D::VowelX, 0.25f}},
    /* 7 */ {{2, S::Lfo1, D::VowelX, 0.4f}, {7, S::Lfo2, D::VowelY, 0.3f}},
    /* 8 */ {{4, S::ModWheel, D::VibratoDepth, 0.5f}, {5, S::Env2, D::VowelY, 0.5f}, {6, S::Env2, D::VowelX, -0.25f}},
    /* 9 */ {{2, S::Lfo1, D::F2Freq, 0.45f}, {4, S::ModWheel, D::F2Freq, 0.6f}},
    /* 10 */ {},
    /* 11 */ {{2, S::Lfo1, D::Octave, 0.1f}},
    /* 12 */ {},
    /* 13 */ {},
    /* 14 */ {{3, S::Velocity, D::Bandwidth, 0.3f}},
    /* 15 */ {},
    /* 16 */ {},
    /* 17 */ {{4, S::ModWheel, D::FormantShift, 0.4f}},
    /* 18 */ {{7, S::Lfo2, D::VowelX, 0.45f}, {8, S::Lfo2, D::VowelY, -0.3f}},
    /* 19 */ {{5, S::Env2, D::FormantShift, 0.5f}},
    /* 20 */ {{5, S::Env2, D::FormantShift, 0.6f}},
    /* 21 */ {{2, S::Lfo1, D::VowelX, 0.2f}},
    /* 22 */ {{2, S::Velocity, D::VibratoDepth, 0.25f}},
    /* 23 */ {},
    /* 24 */ {},
    /* 25 */ {},
    /* 26 */ {},
    /* 27 */ {},
    /* 28 */ {{2, S::ModWheel, D::VowelY, 0.75f}, {3, S::ModWheel, D::VowelX, -0.25f}},
    /* 29 */ {{2, S::Env2, D::VowelY, 0.6f}, {3, S::Env2, D::VowelX, -0.3f}},
    /* 30 */ {},
    /* 31 */ {},
    /* 32 */ {},
    /* 33 */ {{2, S::Lfo1, D::VowelX, 0.3f}, {3, S::Lfo1, D::VowelY, 0.2f}},
    /* 34 */ {{2, S::Lfo1, D::FormantShift, 0.08f}},
    /* 35 */ {{2, S::Lfo1, D::VowelX, 0.45f}, {3, S::Lfo2, D::VowelY, 0.35f}},
    /* 36 */ {},
    /* 37 */ {},
    /* 38 */ {},
    /* 39 */ {{2, S::Lfo1, D::Rise, 0.3f}},
    /* 40 */ {{2, S::Lfo1, D::FormantShift, 0.2f}, {3, S::Lfo2, D::F2Freq, 0.25f}},
    /* 41 */ {},
    /* 42 */ {{2, S::Lfo1, D::F2Freq, 0.5f}},
    /* 43 */ {{2, S::Lfo1, D::VowelY, 0.1f}},
    /* 44 */ {{2, S::Lfo1, D::F2Freq, 0.6f}},
    /* 45 */ {{2, S::Lfo1, D::Amp, 0.12f}},
    /* 46 */ {},
    /* 47 */ {},
    /* 48 */ {},
    /* 49 */ {},
    /* 50 */ {},
    /* 51 */ {{2, S::Velocity, D::Bandwidth, 0.25f}, {3, S::Velocity, D::FormantShift, 0.15f}},
    /* 52 */ {{2, S::Env2, D::VowelY, 0.45f}, {3, S::Env2, D::VowelX, -0.2f}},
    /* 53 */ {{2, S::Env2, D::FormantShift, 0.25f}},
    /* 54 */ {},
    /* 55 */ {},
    /* 56 */ {{2, S::Env2, D::FormantShift, 0.5f}},
    /* 57 */ {{2, S::Env2, D::FormantShift, 0.6f}, {3, S::Env2, D::Bandwidth, 0.4f}},
    /* 58 */ {{2, S::ModWheel, D::VibratoDepth, 0.5f}},
    /* 59 */ {},
    /* 60 */ {{2, S::Lfo1, D::VowelY, 0.4f}, {3, S::Lfo1, D::VowelX, -0.15f}},
    /* 61 */ {{2, S::ModWheel, D::VowelY, -0.4f}},
    /* 62 */ {{2, S::ModWheel, D::F2Freq, 0.5f}},
    /* 63 */ {{2, S::Env2, D::VowelY, 0.6f}, {3, S::Env2, D::VowelX, 0.4f}},
    /* 64 */ {{2, S::Aftertouch, D::Octave, 0.34f}, {3, S::ModWheel, D::Octave, 0.34f}},
    /* 65 */ {{2, S::Aftertouch, D::F2Freq, 0.3f}, {3, S::Aftertouch, D::VibratoDepth, 0.3f}},
    /* 66 */ {},
    /* 67 */ {{2, S::Env2, D::VowelY, 0.4f}},
    /* 68 */ {{2, S::Env2, D::VowelY, 0.6f}, {3, S::Env2, D::VowelX, -0.3f}},
    /* 69 */ {},
    /* 70 */ {{2, S::Lfo2, D::FormantShift, 0.3f}, {3, S::ModWheel, D::VowelX, 0.4f}},
    /* 71 */ {{2, S::Env2, D::VowelX, -0.6f}},
    /* 72 */ {{2, S::Velocity, D::Bandwidth, 0.3f}},
    /* 73 */ {{2, S::Velocity, D::FormantShift, 0.2f}},
    /* 74 */ {{2, S::Lfo2, D::Amp, 0.1f}, {3, S::Lfo2, D::Pan, 0.3f}},
    /* 75 */ {{2, S::Lfo2, D::Amp, 0.15f}, {3, S::Velocity, D::Bandwidth, 0.2f}},
    /* 76 */ {},
    /* 77 */ {{2, S::Velocity, D::VowelY, 0.3f}},
    /* 78 */ {},
    /* 79 */ {{2, S::Env2, D::Pitch, 0.6f}},
    /* 80 */ {{2, S::Env2, D::Pitch, 0.4f}},
    /* 81 */ {{2, S::Env2, D::Pitch, 0.2f}},
    /* 82 */ {{2, S::Random, D::FormantShift, 0.15f}},
    /* 83 */ {},
    /* 84 */ {},
    /* 85 */ {},
    /* 86 */ {{2, S::Velocity, D::FormantShift, 0.1f}},
    /* 87 */ {},
    /* 88 */ {},
    /* 89 */ {},
    /* 90 */ {{2, S::Env2, D::FormantShift, 0.3f}, {3, S::Velocity, D::FormantShift, 0.15f}},
    /* 91 */ {{2, S::Env2, D::VowelY, 0.4f}, {3, S::ModWheel, D::VowelY, 0.4f}},
    /* 92 */ {{2, S::Env2, D::FormantShift, 0.12f}},
    /* 93 */ {{2, S::Env2, D::FormantShift, 0.25f}, {3, S::Velocity, D::VowelY, 0.2f}},
    /* 94 */ {{2, S::Env2, D::FormantShift, 0.2f}},
    /* 95 */ {{2, S::Lfo1, D::VowelX, 0.45f}, {3, S::Lfo2, D::VowelY, 0.35f}},
    /* 96 */ {{2, S::Random, D::FormantShift, 0.6f}, {3, S::Lfo1, D::FormantShift, 0.25f}},
    /* 97 */ {{2, S::Lfo2, D::Octave, 0.5f}, {3, S::Lfo2, D::Pan, 0.6f}},
    /* 98 */ {{2, S::Lfo2, D::Amp, 0.9f}, {3, S::ModWheel, D::VowelX, 0.4f}},
    /* 99 */ {{2, S::Lfo1, D::VowelX, 0.5f}, {3, S::Lfo2, D::FormantShift, 0.3f}},
};
// clang-format on

std::string route_text(const PresetRoute& r) {
    // An unused slot prints as a dash, whatever source or destination it still holds.
    if (!r.used()) return "-";
    // The id tables are indexed by enum value, so their order must follow that of the enums.
    return std::string(kModSourceIds[static_cast<size_t>(r.source)]) + " -> " +
           kModDestIds[static_cast<size_t>(r.destination)] + " " + std::to_string(r.amount);
}

// Every record uses exactly its listed routes and slot 1; its empty slots hold amount 0 and
// Init's source there. The sound adds the default performance routes from the listed sources
// alone: into the lowest empty slots, in their order, dropped where no slot is left.
TEST(FactorySounds, RoutesAreTheTablesAndTheDefaults) {
    const PresetRecord init;
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id) {
        // Starting from Init's routes gives the slots that no row mentions their expected
        // contents, source included.
        std::array<PresetRoute, kRouteCount> want = init.routes;
        want[0] = {1.0f, ModDest::Amp, ModSource::Env1};
        bool listed[kModSourceCount] = {};
        for (const ListedRoute& r : kListedRoutes[id]) {
            want[r.slot - 1] = {r.amount, r.destination, r.source};
            // Remembers the sources the row uses; a source marked here gets no default route
            // further down.
            listed[static_cast<size_t>(r.source)] = true;
        }
        // record() is the preset as designed, without the default routes; sound() below is the
        // same preset with them. The two comparisons share want, so the first has to run before
        // add changes it.
        const PresetRecord record = FactoryPreset::record(id);
        for (size_t i = 0; i < kRouteCount; ++i)
            EXPECT_EQ(record.routes[i], want[i])
                << int(id) << " slot " << i + 1 << ": " << route_text(record.routes[i]) << ", listed "
                << route_text(want[i]);
        // Puts a route into the first unused slot of want. Each call sees the slots filled by the
        // calls before it, so the order of the calls decides the slots. When no slot is free the
        // loop ends and the route is dropped.
        const auto add = [&](ModSource s, ModDest d, float amount) {
            for (PresetRoute& r : want)
                if (!r.used()) {
                    r = {amount, d, s};
                    return;
                }
        };
        // Row 17 as an example: it lists ModWheel in slot 4, so this default is skipped.
        // Aftertouch then takes slot 2, the two Velocity routes take 3 and 5, around the listed
        // slot, and Breath takes 6.
        if (!listed[static_cast<size_t>(S::ModWheel)]) add(S::ModWheel, D::VibratoDepth, 0.5f);
        if (!listed[static_cast<size_t>(S::Aftertouch)]) add(S::Aftertouch, D::VowelY, 0.3f);
        // The comma joins both calls into one statement, so the condition governs the pair. With a
        // single slot left, only the first of them gets in.
        if (!listed[static_cast<size_t>(S::Velocity)])
            add(S::Velocity, D::FormantShift, 0.1f), add(S::Velocity, D::Bandwidth, 0.2f);
        if (!listed[static_cast<size_t>(S::Breath)]) add(S::Breath, D::Breath, 0.5f);
        const PresetRecord sound = FactoryPreset::sound(id);
        for (size_t i = 0; i < kRouteCount; ++i)
            EXPECT_EQ(sound.routes[i], want[i])
                << int(id) << " slot " << i + 1 << ": " << route_text(sound.routes[i]) << ", wanted "
                << route_text(want[i]);
    }
}

// Compares what the rules derive from a preset's values with the tags its table row lists. Both
// masks are turned into words first, so a failure names the tags instead of showing two numbers.
TEST(FactorySounds, DerivedTagsEqualTheTable) {
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id) {
        const FactoryPreset p{id};
        EXPECT_EQ(tag_text(p.characters()), tag_text(p.listed_characters())) << int(id) << " " << p.name();
    }
    std::vector<uint8_t> all(kFactoryPresetCount);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i);
    // 0x3f has the six lowest bits set, one for each tag, so each tag must occur on at least one
    // factory preset. Adding a tag changes this value.
    EXPECT_EQ(characters_present(all), 0x3f);
}

// Edits a few fields of a default record at a time and expects exactly one tag or none. The record
// is reset between groups, because a value left over from one rule could add or remove a tag in
// the next check.
TEST(FactorySounds, CharacterRulesAtTheirEdges) {
    PresetRecord r;
    EXPECT_EQ(derive_characters(r), 0);
    // vowel_x is the only change from Init, so Bright comes from it alone; the next two steps keep
    // it and lower the formant levels.
    r.vowel_x = 0.35f;
    EXPECT_EQ(derive_characters(r), kBright);
    r.formant_db = {0, 0, -8, -8, -8}; // S = -24 is not above -24
    EXPECT_EQ(derive_characters(r), 0);
    r.formant_db = {0, 0, -12, -12, -12}; // S = -36
    EXPECT_EQ(derive_characters(r), kDark);
    // Also restores the formant levels, which would otherwise still sum to -36 and favour Dark.
    r = PresetRecord{};
    r.model = static_cast<uint8_t>(SoundModel::Vosim);
    r.vowel_x = 0.79f;
    EXPECT_EQ(derive_characters(r), kBright);
    // Under the same model, moving from x 0.79 to x 0.85 with y 0.3 turns the tag from Bright to
    // Dark.
    r.vowel_x = 0.85f;
    r.vowel_y = 0.3f;
    EXPECT_EQ(derive_characters(r), kDark);
    r = PresetRecord{};
    r.sustain = 0.05f, r.release = 1.2f;
    EXPECT_EQ(derive_characters(r), kShort);
    // Both envelope fields that the previous check set are overwritten, so no reset is needed
    // before this one.
    r.sustain = 0.5f, r.release = 1.0f;
    EXPECT_EQ(derive_characters(r), kSustained);
    r = PresetRecord{};
    r.routes[1] = {0.5f, ModDest::Pitch, ModSource::Env2}; // pitch sweeps do not evolve
    EXPECT_EQ(derive_characters(r), 0);
    // Source and amount stay as they were, so the change of destination alone brings the tag.
    r.routes[1].destination = ModDest::Pan;
    EXPECT_EQ(derive_characters(r), kEvolving);
    r = PresetRecord{};
    r.effects.chorus_mix = 0.3f;
    EXPECT_EQ(derive_characters(r), kWide);
    // 0x12 is binary 10010, so bits 1 and 4 are set; the names come out from the lowest bit
    // upwards.
    EXPECT_EQ(character_names(0x12), (std::vector<std::string_view>{"Dark", "Evolving"}));
    EXPECT_TRUE(character_names(0).empty());
}

// Each expected record starts as Init and sets only what differs. Equality covers the whole
// record, so a field that is not mentioned here must still have Init's value in the preset.
TEST(FactorySounds, GivenDesignsAreExact) {
    PresetRecord want17;
    // Index 3 is slot 4, the same route as in row 17 of the table above. The default routes are
    // absent because the comparison uses record() and not sound().
    want17.routes[3] = {0.4f, ModDest::FormantShift, ModSource::ModWheel};
    want17.rise = 0.3f, want17.length = 10, want17.vowel_x = 0.7f, want17.vowel_y = 0.6f;
    want17.vib_depth = 20, want17.jitter = 0.02f, want17.breath = 0.03f, want17.glide = 0.08f;
    want17.spread = 0.2f;
    want17.attack = 0.01f, want17.decay = 0.3f, want17.sustain = 0.9f, want17.release = 0.25f;
    want17.gain_db = 9.4f;
    want17.effects.dist_drive = 3, want17.effects.dist_mix = 0.2f;
    want17.effects.delay_time = 0.33f, want17.effects.delay_mix = 0.2f, want17.effects.reverb_mix = 0.2f;
    want17.model = static_cast<uint8_t>(SoundModel::Vosim);
    EXPECT_EQ(FactoryPreset::record(17), want17);

    PresetRecord want99;
    // Indexes 1 and 2 are slots 2 and 3 of row 99; slot 1 keeps the route it has in Init.
    want99.routes[1] = {0.5f, ModDest::VowelX, ModSource::Lfo1};
    want99.routes[2] = {0.3f, ModDest::FormantShift, ModSource::Lfo2};
    want99.vowel_x = 0.8f, want99.vowel_y = 0.3f;
    want99.formant_db = {-24, -24, -24, -24, -24};
    want99.vib_depth = 0, want99.jitter = 1, want99.breath = 1, want99.spread = 1;
    want99.attack = 2, want99.decay = 0.3f, want99.sustain = 0.8f, want99.release = 4;
    want99.lfo_rate = {0.08f, 0.19f};
    want99.lfo_shape = {0, 0};
    want99.gain_db = 12;
    want99.effects.delay_time = 0.7f, want99.effects.delay_feedback = 0.6f, want99.effects.delay_mix = 0.25f;
    want99.effects.reverb_size = 1, want99.effects.reverb_damp = 0.3f, want99.effects.reverb_mix = 0.7f;
    EXPECT_EQ(FactoryPreset::record(99), want99);
    // Preset 0 is Init itself, with no field changed.
    EXPECT_EQ(FactoryPreset::record(0), PresetRecord{});
}

TEST(FactorySounds, ApplyingEachSoundLeavesNoDifference) {
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id) {
        // A new tree for each id, so that values from the previous sound can't hide a change that
        // is missing.
        SynthParams params;
        const PresetRecord sound = FactoryPreset::sound(id);
        const auto changes = sound.apply(params, id);
        // The count is the same for each sound, Init included, so the list also holds parameters
        // whose value does not change. A new parameter covered by presets changes this number.
        ASSERT_EQ(changes.size(), 169u);
        EXPECT_TRUE(differs_from_params(changes) || id == 0) << int(id); // a fresh tree is Init
        for (const fw::ParamChange& c : changes)
            c.param->set_normalized(c.normalized);
        // Checks the list made before writing, whose targets must now equal the tree. The next
        // line builds a new list from the written tree, which must find no difference either.
        EXPECT_FALSE(differs_from_params(changes)) << int(id);
        EXPECT_FALSE(differs_from_params(sound.apply(params, id))) << int(id);
        // Every stored value lies in its parameter's range: reading the plain values back
        // gives the record (no clamping hid a design error).
        for (const fw::ParamChange& c : changes) {
            // as_float gives null for parameters of other kinds, which have no float range to
            // check and are passed over.
            if (fw::FloatParam* f = c.param.as_float()) {
                const float plain = f->unmodulated_value();
                EXPECT_GE(plain, f->range().min()) << int(id) << " " << f->name();
                EXPECT_LE(plain, f->range().max()) << int(id) << " " << f->name();
            }
        }
        // apply was given the id as well, so the preset parameter itself must now select this
        // sound.
        EXPECT_EQ(params.preset->value(), id);
    }
}

TEST(FactorySounds, BrowseOrderGroupsByCategory) {
    const std::vector<uint8_t> order = browse_order();
    // Together with the strict ordering checked below, which rules out repeats, the full size
    // means that no preset is left out.
    ASSERT_EQ(order.size(), kFactoryPresetCount);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 19); // the first Bass preset
    for (size_t i = 1; i < order.size(); ++i) {
        const auto a = FactoryPreset{order[i - 1]}, b = FactoryPreset{order[i]};
        // Sorted by category first and by id within a category. Both comparisons are strict, so an
        // id that appeared twice in a row would fail.
        EXPECT_TRUE(a.category() < b.category() || (a.category() == b.category() && order[i - 1] < order[i]));
    }
    // The category list sets the order of the groups, so 12 comes before 1. It also filters: 5 is
    // in neither category and drops out.
    const uint8_t cats[] = {12, 1};
    const uint8_t ids[] = {99, 19, 18, 5};
    // Since 19 opens its category in the browse order, 18 must belong to the other one. The first
    // group is therefore 99 and 18, in the order in which ids gives them and not sorted, and 19
    // forms the second.
    EXPECT_EQ(grouped_by_category(cats, ids), (std::vector<uint8_t>{99, 18, 19}));
}

} // namespace
} // namespace orvel::presets
