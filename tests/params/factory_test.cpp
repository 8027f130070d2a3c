// The factory table and the factory sound's default routes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "quillkit/src/presets/factory.h"

namespace orvel::presets {
namespace {

using S = ModSource;
using D = ModDest;

// Pins the table at its ends and at a few rows between, then sweeps the whole range for
// uniqueness, character flags and category counts. Reordering rows breaks the indexed checks even
// when the contents stay the same.
TEST(FactoryTable, IdsNamesCategories) {
    const auto ids = factory_preset_ids();
    const auto names = factory_preset_names();
    // ASSERT rather than EXPECT: the checks below index up to 99, so a shorter table has to end
    // the test here.
    ASSERT_EQ(ids.size(), 100u);
    ASSERT_EQ(names.size(), 100u);
    EXPECT_STREQ(ids[0], "init");
    EXPECT_STREQ(names[0], "Init");
    EXPECT_STREQ(ids[11], "sub_octave");
    EXPECT_STREQ(names[11], "Sub-octave Drone");
    EXPECT_STREQ(names[27], "Boys' Choir");
    EXPECT_STREQ(ids[99], "haunted_wind");
    EXPECT_STREQ(names[99], "Haunted Wind");
    // Copying into std::string makes the sets compare text; sets of the raw C strings would
    // compare pointers and miss duplicates.
    std::set<std::string> unique_ids(ids.begin(), ids.end()), unique_names(names.begin(), names.end());
    EXPECT_EQ(unique_ids.size(), 100u);
    EXPECT_EQ(unique_names.size(), 100u);

    EXPECT_EQ(FactoryPreset{0}.category(), PresetCategory::Init);
    EXPECT_EQ(FactoryPreset{17}.category(), PresetCategory::Lead);
    EXPECT_EQ(FactoryPreset{79}.category(), PresetCategory::Percussion);
    EXPECT_EQ(category_name(FactoryPreset{99}.category()), "FX");
    EXPECT_EQ(FactoryPreset{17}.name(), "VOSIM Buzz Lead");
    EXPECT_EQ(FactoryPreset{200}.name(), "Init"); // out of range reads as Init
    EXPECT_EQ(FactoryPreset{0}.listed_characters(), 0);
    EXPECT_EQ(FactoryPreset{99}.listed_characters(), kDark | kSustained | kEvolving | kWide);
    // OR of the flags of all presets, so the final 0x3f means that each of the six low bits is
    // listed by at least one preset and no higher bit by any.
    uint16_t all = 0;
    size_t per_category[kPresetCategoryCount] = {};
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id) {
        all |= FactoryPreset{id}.listed_characters();
        ++per_category[static_cast<size_t>(FactoryPreset{id}.category())];
    }
    EXPECT_EQ(all, 0x3f); // never Inharmonic
    EXPECT_EQ(per_category[0], 1u);
    EXPECT_EQ(per_category[static_cast<size_t>(PresetCategory::Vocal)], 15u);
}

TEST(FactoryTable, RecordsCarryTheirRowsColumns) {
    const PresetRecord init = FactoryPreset::record(0);
    // Row 0 must equal a default-constructed record, so the literals below pin the struct's
    // defaults as well. Changing a default member value means changing this row too.
    EXPECT_EQ(init, PresetRecord{});
    EXPECT_EQ(init.effects, kFxDefaults);
    EXPECT_EQ(init.routes[0], (PresetRoute{1.0f, D::Amp, S::Env1}));
    // Float checks here are exact, so the f suffix matters: 0.71 as a double would not equal the
    // stored 0.71f.
    EXPECT_EQ(init.rise, 3.0f);
    EXPECT_EQ(init.vowel_x, 0.71f);
    EXPECT_EQ(init.attack, 0.08f);
    EXPECT_EQ(init.mod_env_attack, 0.005f);
    EXPECT_EQ(init.lfo_rate[1], 2.0f);
    EXPECT_EQ(init.lfo_shape[1], 1);
    EXPECT_EQ(init.vowel_table, static_cast<uint8_t>(VowelTable::Tenor));

    const PresetRecord robot = FactoryPreset::record(18);
    EXPECT_EQ(robot.model, static_cast<uint8_t>(SoundModel::Vosim));
    EXPECT_EQ(robot.routes[6], (PresetRoute{0.45f, D::VowelX, S::Lfo2}));
    EXPECT_EQ(robot.routes[7], (PresetRoute{-0.3f, D::VowelY, S::Lfo2}));
    EXPECT_EQ(FactoryPreset::record(2).vowel_table, static_cast<uint8_t>(VowelTable::Bass));

    // Source value an unused slot must still hold, indexed from zero like routes: an empty slot 3
    // (s = 2) has to carry source 4. Entry 0 is never read because the loop starts at s = 1.
    const uint8_t empty_sources[] = {0, 2, 4, 6, 1, 2, 3, 4}; // slot 1 is used
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id) {
        const PresetRecord r = FactoryPreset::record(id);
        EXPECT_EQ(r.routes[0], (PresetRoute{1.0f, D::Amp, S::Env1})) << int(id);
        EXPECT_EQ(r.lfo_sync[0], 0);
        EXPECT_EQ(r.lfo_sync[1], 0);
        for (size_t s = 1; s < kRouteCount; ++s) {
            if (r.routes[s].used()) continue;
            EXPECT_EQ(r.routes[s].amount, 0.0f) << int(id) << " slot " << s + 1;
            EXPECT_EQ(static_cast<uint8_t>(r.routes[s].source), empty_sources[s])
                << int(id) << " slot " << s + 1;
        }
    }
}

// Defaults are tried in a fixed order, ModWheel, Aftertouch, two for Velocity, then Breath, and
// each takes the lowest free slot. A source the preset already routes loses all its defaults.
TEST(FactorySound, DefaultRoutes) {
    const PresetRecord s0 = FactoryPreset::sound(0);
    const PresetRoute want0[] = {
        {1.0f, D::Amp, S::Env1},           {0.5f, D::VibratoDepth, S::ModWheel},
        {0.3f, D::VowelY, S::Aftertouch},  {0.1f, D::FormantShift, S::Velocity},
        {0.2f, D::Bandwidth, S::Velocity}, {0.5f, D::Breath, S::Breath},
        {0.0f, D::None, S::Lfo2},          {0.0f, D::None, S::Velocity},
    };
    for (size_t i = 0; i < kRouteCount; ++i)
        EXPECT_EQ(s0.routes[i], want0[i]) << "slot " << i + 1;

    // A ModWheel route in slot 4: no ModWheel default; the others fill 2, 3, 5, 6.
    const PresetRecord s17 = FactoryPreset::sound(17);
    EXPECT_EQ(s17.routes[1], (PresetRoute{0.3f, D::VowelY, S::Aftertouch}));
    EXPECT_EQ(s17.routes[2], (PresetRoute{0.1f, D::FormantShift, S::Velocity}));
    // The preset's own route aims ModWheel at FormantShift, not at the default's VibratoDepth, yet
    // the default is still withheld: the match is on source alone. The Velocity default to
    // FormantShift stays, so a shared destination blocks nothing.
    EXPECT_EQ(s17.routes[3], (PresetRoute{0.4f, D::FormantShift, S::ModWheel}));
    EXPECT_EQ(s17.routes[4], (PresetRoute{0.2f, D::Bandwidth, S::Velocity}));
    EXPECT_EQ(s17.routes[5], (PresetRoute{0.5f, D::Breath, S::Breath}));
    EXPECT_FALSE(s17.routes[6].used());

    // A Velocity route in slot 3: ModWheel in 2, Aftertouch in 4, Breath in 5, no Velocity.
    const PresetRecord s4 = FactoryPreset::sound(4);
    EXPECT_EQ(s4.routes[1], (PresetRoute{0.5f, D::VibratoDepth, S::ModWheel}));
    EXPECT_EQ(s4.routes[2], (PresetRoute{0.2f, D::VibratoDepth, S::Velocity}));
    EXPECT_EQ(s4.routes[3], (PresetRoute{0.3f, D::VowelY, S::Aftertouch}));
    // Both Velocity defaults drop out together, so Breath moves up to slot 5 from the slot 6 it
    // has in preset 0.
    EXPECT_EQ(s4.routes[4], (PresetRoute{0.5f, D::Breath, S::Breath}));
    EXPECT_FALSE(s4.routes[5].used());
}

TEST(FactorySound, FullSlotsDropRoutesAndUnusedSourcesDoNotCount) {
    PresetRecord r;
    for (auto& route : r.routes)
        route = {0.1f, D::Pitch, S::Random};
    // Leaves exactly one free slot. If this leftover ModWheel counted as a use, its default would
    // be withheld and Aftertouch would land here instead.
    r.routes[7] = {0.0f, D::None, S::ModWheel}; // empty: its source does not count as used
    const PresetRecord s = with_default_routes(r);
    // ModWheel comes first in the order and takes the last slot; the remaining defaults are
    // dropped without displacing the seven Random routes.
    EXPECT_EQ(s.routes[7], (PresetRoute{0.5f, D::VibratoDepth, S::ModWheel}));
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(s.routes[i], r.routes[i]);
}

} // namespace
} // namespace orvel::presets
