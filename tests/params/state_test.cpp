// Saved state with the real tree, and the persisted-field reports.
#include <gtest/gtest.h>

#include <bit>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "framework/log.h"
#include "framework/state.h"
#include "src/params/synth_params.h"

namespace orvel {
namespace {

// Moves every parameter to a random value other than its default.
void randomise(SynthParams& p, uint32_t seed) {
    // The seed fixes the engine's output, so a failing seed can be run again. The distributions
    // may draw different values with another standard library.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const auto& e : p.param_map()) {
        switch (e.param.kind) {
        case fw::ParamKind::Float: {
            fw::FloatParam& f = *e.param.as_float();
            // Draws again until the stored value differs from the default. The test reads the
            // value back after the range mapping, because two normalized positions may land on the
            // same plain value. A parameter that could only hold its default would keep this loop
            // running forever.
            do
                f.set_normalized(unit(rng));
            while (f.unmodulated_value() == f.default_value());
            break;
        }
        case fw::ParamKind::Int:
        case fw::ParamKind::Enum: {
            fw::IntParam& i = *e.param.as_int();
            // Both bounds are inclusive, so the ends of the range are drawn too. A range with a
            // single value would never leave the loop below.
            std::uniform_int_distribution<int32_t> pick(i.range().min, i.range().max);
            do
                i.set_plain(pick(rng));
            while (i.value() == i.default_value());
            break;
        }
        case fw::ParamKind::Bool:
            // The opposite of the default is the only other value, so nothing is drawn from the
            // generator here.
            e.param.as_bool()->set_plain(!e.param.as_bool()->default_value());
            break;
        }
    }
}

// Randomises one tree, saves it and loads the text into a second, fresh tree. As no randomised
// value equals its default, a parameter that the load passed over shows up in the EXPECT_NE
// checks.
TEST(State, EveryParameterRoundTripsBitExact) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SynthParams saved;
        randomise(saved, seed);
        const std::string json = fw::save_state(saved, "0.1.0");

        SynthParams loaded;
        const auto result = fw::load_state(loaded, json);
        ASSERT_TRUE(result.ok) << result.error;
        // This count is fixed by hand and appears again in FreshInstanceEncodings. Adding or
        // removing a saved parameter means changing both.
        EXPECT_EQ(result.applied, 188);
        EXPECT_EQ(result.skipped, 0);

        // The two maps are walked with one index, which relies on both instances listing their
        // parameters in the same order.
        const auto a = saved.param_map(), b = loaded.param_map();
        for (size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(a[i].id);
            switch (a[i].param.kind) {
            case fw::ParamKind::Float:
                // Compares the bits because == would take -0.0 and +0.0 for the same value.
                EXPECT_EQ(std::bit_cast<uint32_t>(a[i].param.as_float()->unmodulated_value()),
                          std::bit_cast<uint32_t>(b[i].param.as_float()->unmodulated_value()));
                EXPECT_NE(b[i].param.as_float()->unmodulated_value(), b[i].param.as_float()->default_value());
                break;
            case fw::ParamKind::Int:
            case fw::ParamKind::Enum:
                EXPECT_EQ(a[i].param.as_int()->value(), b[i].param.as_int()->value());
                EXPECT_NE(b[i].param.as_int()->value(), b[i].param.as_int()->default_value());
                break;
            case fw::ParamKind::Bool:
                EXPECT_EQ(a[i].param.as_bool()->value(), b[i].param.as_bool()->value());
                EXPECT_NE(b[i].param.as_bool()->value(), b[i].param.as_bool()->default_value());
                break;
            }
        }
        // Saving the loaded tree must give the same text again, so the order of keys and the way
        // numbers are written are checked as well as the values.
        EXPECT_EQ(fw::save_state(loaded, "0.1.0"), json);
    }
}

// Each value is wrapped in an object with one key that names its type. Enums are stored by a text
// id and not by index, while the slot kinds are plain i32 numbers.
TEST(State, FreshInstanceEncodings) {
    SynthParams p;
    // The document is const, so operator[] may only be used with keys that exist.
    const auto doc = nlohmann::json::parse(fw::save_state(p, "0.1.0"));
    EXPECT_EQ(doc["version"], "0.1.0");
    const auto& params = doc["params"];
    EXPECT_EQ(params.size(), 188u);
    EXPECT_EQ(params["model"], nlohmann::json({{"string", "fof"}}));
    EXPECT_EQ(params["table"], nlohmann::json({{"string", "tenor"}}));
    EXPECT_EQ(params["preset"], nlohmann::json({{"string", "init"}}));
    EXPECT_EQ(params["mod_via_1"], nlohmann::json({{"string", "none"}}));
    EXPECT_EQ(params["mod_src_7"], nlohmann::json({{"string", "lfo2"}}));
    EXPECT_EQ(params["mod_dst_4"], nlohmann::json({{"string", "shift"}}));
    EXPECT_EQ(params["lfo1_sync"], nlohmann::json({{"string", "off"}}));
    EXPECT_EQ(params["fx_rotary_speed"], nlohmann::json({{"string", "slow"}}));
    EXPECT_EQ(params["bend"], nlohmann::json({{"i32", 2}}));
    EXPECT_EQ(params["fx_kind_3"], nlohmann::json({{"i32", 3}}));
    EXPECT_EQ(params["mod_flip_1"], nlohmann::json({{"bool", false}}));
    // The literal is a double. A float 0.71 widened to double is about 0.70999998 and would not
    // match, so the saved text must hold the short decimal 0.71.
    EXPECT_EQ(params["vx"], nlohmann::json({{"f32", 0.71}}));
    EXPECT_EQ(params["gain"], nlohmann::json({{"f32", 1.0}}));
    // empty() is also true for a JSON null, so the type is checked separately.
    EXPECT_TRUE(doc["fields"].is_object());
    EXPECT_TRUE(doc["fields"].empty());
    EXPECT_TRUE(p.serialize_fields().empty());
}

// Changes one slot kind and one pad, then expects both in a fresh instance after a save and load.
TEST(State, HiddenSlotsAndPadsAreSavedAndRestored) {
    SynthParams a;
    a.fx.slots[0].kind->set_plain(8);
    a.fx.pads[3].y->set_plain(6);
    SynthParams b;
    ASSERT_TRUE(fw::load_state(b, fw::save_state(a, "0.1.0")).ok);
    EXPECT_EQ(b.fx.slots[0].kind->value(), 8);
    EXPECT_EQ(b.fx.pads[3].y->value(), 6);
}

// ---------------------------------------------------------------- persisted fields

struct Captured {
    // Holds copies of the text, so the lines stay readable after the log call that passed the view
    // has returned.
    std::vector<std::pair<fw::log::Level, std::string>> lines;
};

// The user pointer must be the Captured object that was registered together with this function.
void capture(fw::log::Level level, std::string_view message, void* user) {
    static_cast<Captured*>(user)->lines.emplace_back(level, std::string(message));
}

const std::string kTail = " (this may not be accurate when using nested param structs)";

class FieldReports : public ::testing::Test {
  protected:
    void SetUp() override { fw::log::set_sink_for_testing(capture, &captured_); }
    // The sink points into this fixture, so it has to be removed before captured_ is destroyed.
    void TearDown() override { fw::log::set_sink_for_testing(nullptr, nullptr); }

    // The lines reported for a state carrying `fields`, every one at trace level; the
    // parameters stay as they were.
    std::vector<std::string> reported(const fw::FieldMap& fields) {
        // Starts from a real save, so the parameter part is valid and the added fields are the
        // only difference.
        nlohmann::json doc = nlohmann::json::parse(fw::save_state(params_, "0.1.0"));
        for (const auto& [k, v] : fields)
            doc["fields"][k] = v;
        const std::string before = fw::save_state(params_, "0.1.0");
        // Cleared after both saves, so that only lines from the load below are collected.
        captured_.lines.clear();
        EXPECT_TRUE(fw::load_state(params_, doc.dump()).ok);
        EXPECT_EQ(fw::save_state(params_, "0.1.0"), before) << "a field changed a parameter";
        std::vector<std::string> lines;
        for (const auto& [level, line] : captured_.lines) {
            EXPECT_EQ(level, fw::log::Level::Trace) << line;
            lines.push_back(line);
        }
        return lines;
    }

    SynthParams params_;
    Captured captured_;
};

using Lines = std::vector<std::string>;

TEST_F(FieldReports, OneLineWhateverTheNumberOfKeys) {
    EXPECT_EQ(reported({}), Lines{});
    EXPECT_EQ(reported({{"env1_x", "1"}}), Lines{"Unknown serialized field name: env1_x" + kTail});
    // Nested prefixes no longer report the same key again at each level.
    EXPECT_EQ(reported({{"mod_a_2", ""}, {"fx_foo_3", ""}}),
              Lines{"Unknown serialized field names: 2, first fx_foo_3, mod_a_2" + kTail});
    // A state full of unknown keys: their count and the first five in key order.
    fw::FieldMap many;
    // Starting at 100000 gives every key six digits, so text order equals number order. With bare
    // counters k10 would sort before k2.
    for (int i = 0; i < 20000; ++i)
        many.emplace("k" + std::to_string(100000 + i), "v");
    EXPECT_EQ(reported(many),
              Lines{"Unknown serialized field names: 20000, first k100000, k100001, k100002, k100003, "
                    "k100004" +
                    kTail});
}

TEST_F(FieldReports, ALongKeyIsCut) {
    const std::string key(5000, 'q');
    // Of the 5000 characters 64 are kept, followed by an ellipsis in UTF-8, and the usual tail
    // still ends the line.
    EXPECT_EQ(reported({{key, ""}}),
              Lines{"Unknown serialized field name: " + std::string(64, 'q') + "\xe2\x80\xa6" + kTail});
}

TEST_F(FieldReports, LoadingAnOwnStateReportsNothing) {
    captured_.lines.clear();
    SynthParams other;
    ASSERT_TRUE(fw::load_state(other, fw::save_state(params_, "0.1.0")).ok);
    // Looks only for the unknown-field report, so other log lines from the load do not fail the
    // test.
    for (const auto& [level, line] : captured_.lines)
        EXPECT_EQ(line.find("Unknown serialized"), std::string::npos);
}

} // namespace
} // namespace orvel
