// The factory sounds against their table rows: derived tags, ranges, apply round trip.
#include <gtest/gtest.h>

#include "quillkit/src/presets/factory.h"
#include "src/params/synth_params.h"

namespace orvel::presets {
namespace {

std::string tag_text(uint16_t mask) {
    std::string s;
    for (std::string_view n : character_names(mask))
        s += std::string(n) + " ";
    return s;
}

TEST(FactorySounds, DerivedTagsEqualTheTable) {
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id) {
        const FactoryPreset p{id};
        EXPECT_EQ(tag_text(p.characters()), tag_text(p.listed_characters())) << int(id) << " " << p.name();
    }
    std::vector<uint8_t> all(kFactoryPresetCount);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(characters_present(all), 0x3f);
}

TEST(FactorySounds, CharacterRulesAtTheirEdges) {
    PresetRecord r;
    EXPECT_EQ(derive_characters(r), 0);
    r.vowel_x = 0.35f;
    EXPECT_EQ(derive_characters(r), kBright);
    r.formant_db = {0, 0, -8, -8, -8}; // S = -24 is not above -24
    EXPECT_EQ(derive_characters(r), 0);
    r.formant_db = {0, 0, -12, -12, -12}; // S = -36
    EXPECT_EQ(derive_characters(r), kDark);
    r = PresetRecord{};
    r.model = static_cast<uint8_t>(SoundModel::Vosim);
    r.vowel_x = 0.79f;
    EXPECT_EQ(derive_characters(r), kBright);
    r.vowel_x = 0.85f;
    r.vowel_y = 0.3f;
    EXPECT_EQ(derive_characters(r), kDark);
    r = PresetRecord{};
    r.sustain = 0.05f, r.release = 1.2f;
    EXPECT_EQ(derive_characters(r), kShort);
    r.sustain = 0.5f, r.release = 1.0f;
    EXPECT_EQ(derive_characters(r), kSustained);
    r = PresetRecord{};
    r.routes[1] = {0.5f, ModDest::Pitch, ModSource::Env2}; // pitch sweeps do not evolve
    EXPECT_EQ(derive_characters(r), 0);
    r.routes[1].destination = ModDest::Pan;
    EXPECT_EQ(derive_characters(r), kEvolving);
    r = PresetRecord{};
    r.effects.chorus_mix = 0.3f;
    EXPECT_EQ(derive_characters(r), kWide);
    EXPECT_EQ(character_names(0x12), (std::vector<std::string_view>{"Dark", "Evolving"}));
    EXPECT_TRUE(character_names(0).empty());
}

TEST(FactorySounds, GivenDesignsAreExact) {
    PresetRecord want17;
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
    EXPECT_EQ(FactoryPreset::record(0), PresetRecord{});
}

TEST(FactorySounds, ApplyingEachSoundLeavesNoDifference) {
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id) {
        SynthParams params;
        const PresetRecord sound = FactoryPreset::sound(id);
        const auto changes = sound.apply(params, id);
        ASSERT_EQ(changes.size(), 169u);
        EXPECT_TRUE(differs_from_params(changes) || id == 0) << int(id); // a fresh tree is Init
        for (const fw::ParamChange& c : changes)
            c.param->set_normalized(c.normalized);
        EXPECT_FALSE(differs_from_params(changes)) << int(id);
        EXPECT_FALSE(differs_from_params(sound.apply(params, id))) << int(id);
        // Every stored value lies in its parameter's range: reading the plain values back
        // gives the record (no clamping hid a design error).
        for (const fw::ParamChange& c : changes) {
            if (fw::FloatParam* f = c.param.as_float()) {
                const float plain = f->unmodulated_value();
                EXPECT_GE(plain, f->range().min()) << int(id) << " " << f->name();
                EXPECT_LE(plain, f->range().max()) << int(id) << " " << f->name();
            }
        }
        EXPECT_EQ(params.preset->value(), id);
    }
}

TEST(FactorySounds, BrowseOrderGroupsByCategory) {
    const std::vector<uint8_t> order = browse_order();
    ASSERT_EQ(order.size(), kFactoryPresetCount);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 19); // the first Bass preset
    for (size_t i = 1; i < order.size(); ++i) {
        const auto a = FactoryPreset{order[i - 1]}, b = FactoryPreset{order[i]};
        EXPECT_TRUE(a.category() < b.category() || (a.category() == b.category() && order[i - 1] < order[i]));
    }
    const uint8_t cats[] = {12, 1};
    const uint8_t ids[] = {99, 19, 18, 5};
    EXPECT_EQ(grouped_by_category(cats, ids), (std::vector<uint8_t>{99, 18, 19}));
}

} // namespace
} // namespace orvel::presets
