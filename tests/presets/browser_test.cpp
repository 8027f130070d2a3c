// The browser model: search and filters, stepping, auditioning and going back, as
// message scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "quillkit/src/presets/preset_browser.h"
#include "quillkit/src/presets/unicode_text.h"
#include "src/params/synth_params.h"

namespace orvel::presets {
namespace {

using M = PresetBrowserMessage;

// Sets the filter fields directly on a fresh browser, without going through update. A mask of 0
// asks for no character and category 255 accepts every category, so the defaults leave only the
// search text at work.
std::vector<uint8_t> matching(const std::string& search, uint16_t mask = 0, uint8_t category = 255) {
    PresetBrowser b;
    b.search = search, b.character_mask = mask, b.category = category;
    return b.filtered();
}

std::string lower(std::string_view s) {
    return lower_case(s);
}

// The wanted matches are worked out again from the names, categories and character names, so the
// filter is checked against the preset data and not against a fixed list of ids.
TEST(PresetBrowserFilters, SearchPiecesAndTags) {
    // Every piece must occur in "name category tags", in any letter case.
    const auto pad_dark = matching("   PAD \t  dark   ");
    ASSERT_FALSE(pad_dark.empty());
    // Runs over all the ids, so a preset that is missing from the result fails as well as one that
    // should not be there.
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id) {
        const FactoryPreset p{id};
        // The parts are joined with spaces, so a piece cannot match across the end of one part and
        // the start of the next.
        std::string hay = lower(p.name()) + " " + lower(category_name(p.category()));
        for (auto n : character_names(p.characters()))
            hay += " " + lower(n);
        const bool want = hay.find("pad") != std::string::npos && hay.find("dark") != std::string::npos;
        EXPECT_EQ(std::count(pad_dark.begin(), pad_dark.end(), id) == 1, want) << int(id);
    }
    const auto bass = matching("bass");
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id) {
        // Character names are left out of this check, so it holds only as long as none of them
        // contains the word bass.
        const bool is_bass = FactoryPreset{id}.category() == PresetCategory::Bass ||
                             lower(FactoryPreset{id}.name()).find("bass") != std::string::npos;
        EXPECT_EQ(std::count(bass.begin(), bass.end(), id) == 1, is_bass) << int(id);
    }
    // Bright and Wide both required.
    for (uint8_t id : matching("", kBright | kWide))
        EXPECT_EQ(FactoryPreset{id}.characters() & (kBright | kWide), kBright | kWide);
    // These two rows depend on the factory data and need a new look when a preset's name or
    // characters change.
    EXPECT_EQ(matching("crystal", kBright | kWide), (std::vector<uint8_t>{51}));
    EXPECT_TRUE(matching("glass", kBright | kWide).empty()); // no Glass preset is both
    EXPECT_EQ(matching("xyzzy").size(), 0u);
    EXPECT_EQ(matching("").size(), 100u);
    // The em space counts as white space, so this search has no pieces and lets everything
    // through.
    EXPECT_EQ(matching("\xE2\x80\x83").size(), 100u);                   // only an em space
    // The em space splits the text into two pieces, sim and vo. Both occur inside vosim, so the
    // result is the same as for the whole word.
    EXPECT_EQ(matching("SIM\xE2\x80\x83VO"), matching("vosim"));        // pieces in any order
    EXPECT_EQ(matching("\xE2\x84\xAAoto"), (std::vector<uint8_t>{53})); // Kelvin sign lower-cases to k
    EXPECT_EQ(matching("", 0, static_cast<uint8_t>(PresetCategory::Percussion)).size(), 6u);

    PresetBrowser b;
    EXPECT_TRUE(b.filters_empty());
    // A search of nothing but spaces does not count as a filter.
    b.update(M::search("   "), 0);
    EXPECT_TRUE(b.filters_empty());
    b.update(M::toggle_character(1), 0);
    EXPECT_FALSE(b.filters_empty());
    // The second toggle takes the character out again, so the category set next is the only filter
    // left for the check after it.
    b.update(M::toggle_character(1), 0);
    b.update(M::set_category(2), 0);
    EXPECT_FALSE(b.filters_empty());
    b.update(M::clear_filters(), 0);
    EXPECT_TRUE(b.filters_empty());
    EXPECT_EQ(b.filtered_any_category(b.ids).size(), 100u);
}

// One message with the id of the sound playing at that moment. A want_load of 255 means that the
// update asks for nothing to be loaded.
struct Step {
    M message;
    uint8_t current;
    uint8_t want_load;
};

// The search and category are in place before the first message. The steps share one browser, and
// open_after is checked after the last of them.
struct Script {
    const char* name;
    std::string search;
    uint8_t category;
    std::vector<Step> steps;
    bool open_after;
};

TEST(PresetBrowserUpdate, Scripts) {
    // The lists come from the browser itself, so the scripts need no fixed ids for the order of
    // presets.
    PresetBrowser probe;
    const std::vector<uint8_t> order = probe.ids;
    const uint8_t lead = static_cast<uint8_t>(PresetCategory::Lead);
    probe.category = lead;
    const std::vector<uint8_t> leads = probe.filtered();
    // With three or more leads the first, second and last are different presets, so a wrong step
    // cannot load the right one by chance.
    ASSERT_GE(leads.size(), 3u);
    // In the first script the browser opens on 7, select asks for 12, and going back asks for 7
    // again. From a sound outside the filtered list a step in either direction goes to the first
    // match. If nothing matches, steps walk the full browse order and wrap at its ends.
    const Script scripts[] = {
        {"open, audition, go back",
         "",
         255,
         {{M::toggle(7), 7, 255}, {M::select(12), 7, 12}, {M::go_back(), 12, 7}},
         false},
        {"go back to the current one loads nothing",
         "",
         255,
         {{M::toggle(7), 7, 255}, {M::go_back(), 7, 255}},
         false},
        {"nothing to go back to",
         "",
         255,
         {{M::toggle(255), 3, 255}, {M::select(5), 3, 5}, {M::go_back(), 5, 255}},
         false},
        {"toggle twice closes", "", 255, {{M::toggle(4), 4, 255}, {M::toggle(4), 4, 255}}, false},
        {"select keeps it open", "", 255, {{M::toggle(4), 4, 255}, {M::select(9), 4, 9}}, true},
        {"reload", "", 255, {{M::reload(), 42, 42}}, false},
        {"next wraps", "", lead, {{M::step(true), leads.back(), leads.front()}}, false},
        {"previous wraps", "", lead, {{M::step(false), leads.front(), leads.back()}}, false},
        {"next inside", "", lead, {{M::step(true), leads[0], leads[1]}}, false},
        {"outside the list",
         "",
         lead,
         {{M::step(true), 0, leads.front()}, {M::step(false), 0, leads.front()}},
         false},
        {"no match walks the browse order",
         "xyzzy",
         255,
         {{M::step(true), order.back(), order.front()}, {M::step(false), 0, order.back()}},
         false},
        {"confirm with current passing",
         "",
         lead,
         {{M::toggle(leads[1]), leads[1], 255}, {M::confirm(), leads[1], 255}},
         false},
        {"confirm loads the first passing",
         "",
         lead,
         {{M::toggle(0), 0, 255}, {M::confirm(), 0, leads.front()}},
         false},
        {"confirm with nothing passing",
         "xyzzy",
         255,
         {{M::toggle(0), 0, 255}, {M::confirm(), 0, 255}},
         false},
        {"confirm while closed does nothing", "", lead, {{M::confirm(), 0, 255}}, false},
        {"close", "", 255, {{M::toggle(3), 3, 255}, {M::close(), 3, 255}}, false},
    };
    for (const Script& s : scripts) {
        // A new browser for each script, so nothing carries over from the one before.
        PresetBrowser b;
        b.search = s.search, b.category = s.category;
        for (size_t i = 0; i < s.steps.size(); ++i) {
            // No capture function is passed here, so going back can only load a preset by its id
            // and restore must stay empty.
            const PresetBrowserResult r = b.update(s.steps[i].message, s.steps[i].current);
            EXPECT_EQ(r.load, s.steps[i].want_load) << s.name << " step " << i;
            // The search field gets the focus only from a toggle that opens the browser, not from
            // the one that closes it.
            EXPECT_EQ(r.focus_search, s.steps[i].message.kind == M::Kind::Toggle && b.open) << s.name;
            EXPECT_TRUE(r.restore.empty()) << s.name;
        }
        EXPECT_EQ(b.open, s.open_after) << s.name;
    }
}

TEST(PresetBrowserUpdate, GoingBackRestoresAnEditedSound) {
    SynthParams params;
    // Writes the changes to the parameters, since update only returns what should be loaded or
    // restored.
    auto apply = [&](const std::vector<fw::ParamChange>& list) {
        for (const fw::ParamChange& c : list)
            c.param->set_normalized(c.normalized);
    };
    apply(FactoryPreset::sound(7).apply(params, 7));
    params.vx->set_plain(0.123f);        // an edit
    params.mod[3].flip->set_plain(true); // one the sound record does not even hold
    // Reads the parameters when it is called, not when it is created. The result therefore depends
    // on the moment at which update calls it.
    const PresetBrowser::Capture capture = [&] { return capture_sound(params, true); };

    // The bar of a modified sound toggles with 255; the capture keeps the edits.
    PresetBrowser b;
    // A modified sound is no longer preset 7, so the bar carries 255 and going back has to use the
    // captured values.
    const PresetHeader h = PresetBrowser::header(7, true, std::nullopt);
    EXPECT_EQ(h.bar.value, 255);
    b.update(h.bar, 7, capture);
    // update runs before the new sound is written, so a capture taken here still sees the edits.
    apply(FactoryPreset::sound(12).apply(params, b.update(M::select(12), 7, capture).load));
    const PresetBrowserResult back = b.update(M::go_back(), 12, capture);
    // An edited sound comes back as a list of changes and not as a preset to load. Loading preset
    // 7 would lose the edits.
    EXPECT_EQ(back.load, 255);
    ASSERT_FALSE(back.restore.empty());
    apply(back.restore);
    EXPECT_EQ(params.preset->value(), 7);
    EXPECT_FLOAT_EQ(params.vx->unmodulated_value(), 0.123f);
    EXPECT_TRUE(params.mod[3].flip->value());
    // Going back uses up the stored sound.
    EXPECT_FALSE(b.backup().has_value());

    // Stepping from the bar while closed keeps a way back as well.
    PresetBrowser c;
    const uint8_t to = c.update(M::step(true), 7, capture).load;
    EXPECT_NE(to, 7);
    apply(FactoryPreset::sound(to).apply(params, to));
    // By now the capture would describe the stepped sound. The restore below must still bring back
    // the one from before the first step.
    c.update(M::step(true), to, capture);
    const PresetBrowserResult back2 = c.update(M::go_back(), to, capture);
    ASSERT_FALSE(back2.restore.empty());
    apply(back2.restore);
    EXPECT_FLOAT_EQ(params.vx->unmodulated_value(), 0.123f);

    // Opening and going back without an audition changes nothing.
    PresetBrowser d;
    // The sound is edited, but no other was loaded in between, so there is nothing to restore.
    d.update(M::toggle(255), 7, capture);
    const PresetBrowserResult none = d.update(M::go_back(), 7, capture);
    EXPECT_EQ(none.load, 255);
    EXPECT_TRUE(none.restore.empty());
}

// Steps taken from an edited sound while the browser is closed: opening the browser (whose
// bar now toggles with the stepped, unmodified preset) still goes back to the edited sound,
// until a sound is kept or the stepped sound is edited.
TEST(PresetBrowserUpdate, StepsFromAnEditedSoundStayReachableThroughTheBrowser) {
    struct Case {
        const char* name;
        std::function<void(PresetBrowser&, uint8_t)> between; // after the steps, before opening
        // Tells whether going back should bring the edited sound again. If not, the stepped preset
        // stays.
        bool restores;
    };
    const std::vector<Case> cases = {
        {"opened right away", [](PresetBrowser&, uint8_t) {}, true},
        {"opened, closed by the bar, opened",
         [](PresetBrowser& b, uint8_t at) {
             // Closing the browser with the bar keeps the stepped sound, so the older one is
             // dropped and the second opening starts afresh.
             b.update(M::toggle(at), at);
             b.update(M::toggle(at), at);
         },
         false},
        {"kept with Enter",
         [](PresetBrowser& b, uint8_t at) {
             b.update(M::toggle(at), at);
             // No filter is set, so the current sound passes and confirm loads nothing, but it
             // still counts as keeping the sound.
             b.update(M::confirm(), at);
         },
         false},
        {"the stepped sound edited", [](PresetBrowser& b, uint8_t) { b.sound_edited(); }, false},
    };
    for (const Case& c : cases) {
        SynthParams params;
        auto apply = [&](const std::vector<fw::ParamChange>& list) {
            for (const fw::ParamChange& ch : list)
                ch.param->set_normalized(ch.normalized);
        };
        params.vx->set_plain(0.123f); // Init, edited
        bool modified = true;
        // Holds modified by reference, so the first step is captured as edited and the later calls
        // are not.
        const PresetBrowser::Capture capture = [&] { return capture_sound(params, modified); };
        PresetBrowser b;
        uint8_t at = 0;
        // The second step starts from an unmodified preset and must not replace the way back
        // stored by the first.
        for (int i = 0; i < 2; ++i) {
            at = b.update(M::step(true), at, capture).load;
            apply(FactoryPreset::sound(at).apply(params, at));
            modified = false;
        }
        c.between(b, at);
        b.update(PresetBrowser::header(at, false, std::nullopt).bar, at, capture);
        ASSERT_TRUE(b.open) << c.name;
        const PresetBrowserResult back = b.update(M::go_back(), at, capture);
        EXPECT_FALSE(b.open) << c.name;
        // In the cases that do not restore, the list is empty and applying it below changes
        // nothing, so the preset stays at the last step.
        EXPECT_EQ(!back.restore.empty(), c.restores) << c.name;
        apply(back.restore);
        EXPECT_EQ(params.preset->value(), c.restores ? 0 : at) << c.name;
        if (c.restores) {
            EXPECT_FLOAT_EQ(params.vx->unmodulated_value(), 0.123f) << c.name;
        }
    }
}

TEST(PresetBrowserHeader, Model) {
    const PresetHeader h = PresetBrowser::header(17, false, std::nullopt);
    EXPECT_EQ(h.name, "VOSIM Buzz Lead");
    EXPECT_EQ(h.detail_text, "Lead");
    EXPECT_EQ(h.detail, PresetHeader::Detail::Category);
    EXPECT_EQ(h.bar.kind, M::Kind::Toggle);
    EXPECT_EQ(h.bar.value, 17);
    EXPECT_FALSE(h.previous.next);
    EXPECT_TRUE(h.next.next);
    // There are 100 factory presets, so 200 is out of range and falls back to the name Init. The
    // status takes the place of the category text, and its true flag marks it as an error.
    const PresetHeader e = PresetBrowser::header(200, true, PresetStatus{"clipboard is empty", true});
    EXPECT_EQ(e.name, "Init");
    EXPECT_TRUE(e.modified);
    EXPECT_EQ(e.detail, PresetHeader::Detail::ErrorStatus);
    EXPECT_EQ(e.detail_text, "clipboard is empty");
    EXPECT_EQ(browser_search_message("abc").text, "abc");
}

} // namespace
} // namespace orvel::presets
