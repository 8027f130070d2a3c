/*
 * Checks that parameter state survives a trip through its JSON record and that a damaged record
 * does as little harm as possible. save_state writes a TestParams, load_state reads the text into
 * another one, and values() compares the two bit by bit while LogCapture collects what was logged.
 * The load tests hold to two levels of failure: a document that is broken as a whole changes
 * nothing, while a bad entry in a sound document is skipped and logged and its neighbours still
 * apply. The last tests cover the optional host values saved beside the parameters.
 */
#include "framework/log.h"
#include "framework/state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace fw;
using nlohmann::json;

constexpr float kMax = std::numeric_limits<float>::max();
const char* const kNames[] = {"Sine", "Triangle", "Saw"};
// The ids are what a record stores. "tri" is not just "Triangle" in lower case, so a save that
// wrote the name instead would be noticed.
const char* const kIds[] = {"sine", "tri", "saw"};

// One parameter of each kind, plus a float wide enough for any finite positive float.
struct TestParams final : Params {
    FloatParam wide{"Wide", 0.5f, FloatRange::linear(0.0f, kMax)};
    // Reaches below zero, so negative values and -0.0 can be stored, which wide cannot hold.
    FloatParam amount{"Amount", 0.25f, FloatRange::linear(-2.0f, 2.0f)};
    IntParam count{"Count", 2, IntRange{0, 24}};
    BoolParam on{"On", false};
    EnumParam mode{"Mode", 1, kNames, kIds};
    // What the next save writes as fields; a test fills it beforehand.
    FieldMap fields_out;
    // Gets one element for each deserialize_fields call, so a test can tell a call with an empty
    // map from no call at all.
    std::vector<FieldMap> fields_in;

    // The entries refer to the members themselves, so a load writes straight into this object. The
    // "G" on amount does not show in the saved record.
    std::vector<ParamMapEntry> param_map() override {
        return {{"wide", wide, ""},
                {"amount", amount, "G"},
                {"count", count, ""},
                {"on", on, ""},
                {"mode", mode, ""}};
    }
    FieldMap serialize_fields() const override { return fields_out; }
    void deserialize_fields(const FieldMap& m) override { fields_in.push_back(m); }

    // Every value as bits, so that a comparison catches any change at all.
    std::vector<uint32_t> values() const {
        // Bits tell -0.0 from 0.0, which compare equal as floats. The normalised value of wide is
        // included so that a load that updated only the plain side is caught. Index 3 is count,
        // which a test below relies on.
        return {std::bit_cast<uint32_t>(wide.unmodulated_value()),
                std::bit_cast<uint32_t>(amount.unmodulated_value()),
                std::bit_cast<uint32_t>(wide.normalized()),
                uint32_t(count.value()),
                uint32_t(on.value()),
                uint32_t(mode.value())};
    }
    // Non-default values, so that a load that fell back to defaults shows too.
    void set_non_defaults() {
        // Each value also differs from zero or false, so a load that cleared the parameters shows
        // as well.
        wide.set_plain(7.0f);
        amount.set_plain(-1.5f);
        count.set_plain(11);
        on.set_plain(true);
        mode.set_plain(2);
    }
};

// Captures log lines for the life of the object.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        // The sink is a plain function, so the object travels as the void pointer. The line is
        // copied because a string_view does not own its text.
        log::set_sink_for_testing([](log::Level, std::string_view m,
                                     void* self) { static_cast<LogCapture*>(self)->lines.emplace_back(m); },
                                  this);
    }
    // Sets no sink rather than the previous one, so two captures must not be alive at once.
    ~LogCapture() { log::set_sink_for_testing(nullptr, nullptr); }
};

TEST(SaveState, RecordShape) {
    TestParams p;
    p.fields_out = {{"k", "v"}};
    // Parsed before comparing, so key order and spacing do not matter here.
    const json doc = json::parse(save_state(p, "0.1.0"));
    const json want = {{"version", "0.1.0"},
                       {"params",
                        {{"wide", {{"f32", 0.5}}},
                         {"amount", {{"f32", 0.25}}},
                         {"count", {{"i32", 2}}},
                         {"on", {{"bool", false}}},
                         {"mode", {{"string", "tri"}}}}},
                       {"fields", {{"k", "v"}}}};
    EXPECT_EQ(doc, want);
    // Text that is not UTF-8 is replaced rather than failing the save.
    p.fields_out = {{"bad\xff", "v\xc3"}};
    // nlohmann::json throws by default when it writes invalid UTF-8, so the save has to ask for
    // replacement. The replaced text itself is not checked.
    EXPECT_TRUE(json::parse(save_state(p, "0.1.0"))["fields"].is_object());
    // Floats are written short, not as their widened double digits.
    p.wide.set_plain(0.1f);
    // Widened to double, 0.1f would print as 0.10000000149011612. The closing brace in the pattern
    // makes sure that no digits follow.
    EXPECT_NE(save_state(p, "0.1.0").find("\"f32\":0.1}"), std::string::npos);
}

TEST(SaveState, FloatsRoundTripBitExact) {
    // Chosen where short decimals go wrong first: thirds, the smallest denormal, neighbours one
    // float step apart and the top of the range.
    const float wide_values[] = {1.0f / 3.0f,
                                 std::numeric_limits<float>::denorm_min(),
                                 1e-38f,
                                 std::nextafter(1e-38f, 0.0f),
                                 kMax,
                                 0.1f,
                                 std::nextafter(1.0f, 2.0f),
                                 16777215.0f,
                                 3.4028233e38f,
                                 0.0f};
    const float amount_values[] = {-1.0f / 3.0f, -0.0f, 2.0f, -2.0f,
                                   -std::numeric_limits<float>::denorm_min()};
    // The ten wide values set the count, and the five amounts wrap round so that each is used
    // twice.
    for (size_t k = 0; k < std::size(wide_values); ++k) {
        TestParams a;
        a.wide.set_plain(wide_values[k]);
        a.amount.set_plain(amount_values[k % std::size(amount_values)]);
        a.count.set_plain(int32_t(k));
        a.on.set_plain(k % 2);
        a.mode.set_plain(int32_t(k % 3));
        // The source must hold exactly the value meant; otherwise the comparison below would only
        // prove that two altered values agree.
        ASSERT_EQ(a.wide.unmodulated_value(), wide_values[k]);
        const std::string saved = save_state(a, "0.1.0");
        TestParams b;
        LogCapture log;
        const StateLoadResult r = load_state(b, saved);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.applied, 5);
        EXPECT_EQ(r.skipped, 0);
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(b.values(), a.values()) << saved;
    }
    // The double may differ from the widened float as long as it narrows to the same bits.
    // Negative values and denormals have to pass too.
    for (float f : {1.0f / 3.0f, 1e-45f, 1e-38f, kMax, -kMax, 0.1f, 123456.789f}) {
        const double d = float_to_json_double(f);
        EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(d)), std::bit_cast<uint32_t>(f)) << f;
    }
}

// Documents that must fail as a whole and leave every value as it was.
TEST(LoadState, HostileDocumentsFailAndChangeNothing) {
    // Left at its defaults, which differ from the values set before each load, so even half of
    // this record would show if it were applied.
    TestParams fresh;
    const std::string valid = save_state(fresh, "0.1.0");
    // Several documents hold a good count entry beside the fault, which shows that nothing is
    // applied until the whole text has been accepted. The deep ones nest 100000 levels, where a
    // parser or destructor that calls itself per level could run out of stack. The binary one
    // passes its length, since it starts with a zero byte.
    std::vector<std::pair<std::string, std::string>> docs = {
        {"empty", ""},
        {"garbage", "garbage"},
        {"binary", std::string("\x00\xff\xfe{", 4)},
        {"open brace", "{"},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"truncated by one", valid.substr(0, valid.size() - 1)},
        {"top-level array", "[]"},
        {"top-level number", "42"},
        {"top-level string", "\"params\""},
        {"null", "null"},
        {"params as array", R"({"version":"0.1.0","params":[{"count":{"i32":5}}]})"},
        {"params as number", R"({"params":5})"},
        {"params null", R"({"params":null})"},
        {"no params", R"({"version":"0.1.0","fields":{}})"},
        {"version a number", R"({"version":1,"params":{"count":{"i32":5}}})"},
        {"fields an array", R"({"params":{"count":{"i32":5}},"fields":[]})"},
        {"trailing garbage", R"({"params":{"count":{"i32":5}}} x)"},
        {"number overflow", R"({"params":{"count":{"i32":5},"wide":{"f32":1e400}}})"},
        {"negative overflow", R"({"params":{"amount":{"f32":-1e99999}}})"},
        {"bare NaN", R"({"params":{"amount":{"f32":NaN}}})"},
        {"bare Infinity", R"({"params":{"amount":{"f32":Infinity}}})"},
        {"bad escape", R"({"params":{"co\qunt":{"i32":5}}})"},
        {"invalid utf-8", "{\"params\":{\"count\xc3\x28\":{\"i32\":5}}}"},
        {"deep arrays", std::string(100000, '[') + std::string(100000, ']')},
        {"deep in params",
         R"({"params":{"count":{"i32":5},"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}}"},
        {"deep objects",
         [] {
             std::string s;
             for (int i = 0; i < 100000; ++i)
                 s += "{\"a\":";
             // Every opened object is closed again, so the text is valid JSON and has to be
             // refused for its depth or shape.
             return s + "1" + std::string(100000, '}');
         }()},
        {"10 MB array", "[" +
                            [] {
                                std::string s;
                                s.reserve(10 << 20);
                                // Four bytes at a time reach exactly 10485760; the "2]" added
                                // afterwards ends the array without a dangling comma.
                                while (s.size() < (10u << 20))
                                    s += "1.5,";
                                return s;
                            }() +
                            "2]"},
    };
    for (const auto& [what, doc] : docs) {
        SCOPED_TRACE(what);
        TestParams p;
        // Set to values that neither a reset to defaults nor the documents' own entries would
        // give.
        p.set_non_defaults();
        const auto before = p.values();
        const StateLoadResult r = load_state(p, doc);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(r.applied, 0);
        EXPECT_EQ(p.values(), before);
        EXPECT_TRUE(p.fields_in.empty()); // fields are not handed on either
    }
}

// Entries that are skipped one by one: exactly one log line each, the value kept.
TEST(LoadState, BadEntriesAreSkippedWithOneLogLineEach) {
    const char* const entries[] = {
        R"("nope":{"f32":1})",
        R"("":{"i32":1})",
        R"("Count":{"i32":1})",
        R"("wide":{"i32":1})",
        R"("wide":{"f32":"nan"})",
        R"("wide":{"f32":"1.0"})",
        R"("wide":{"f32":null})",
        R"("wide":{"f32":[1]})",
        R"("wide":5)",
        R"("wide":{})",
        R"("wide":{"f32":1,"i32":2})",
        R"("wide":null)",
        R"("count":{"i32":1.5})",
        R"("count":{"f32":3})",
        R"("count":{"i32":"3"})",
        R"("count":{"i32":true})",
        R"("count":{"i32":1e30})",
        R"("count":{"i32":123456789012345678901234567890})",
        R"("on":{"bool":1})",
        R"("on":{"bool":"true"})",
        R"("on":{"i32":0})",
        R"("mode":{"string":"bogus"})",
        R"("mode":{"string":"Tri"})",
        R"("mode":{"string":null})",
        R"("mode":{"i32":0})",
        R"("mode":{"string":"tri\u0000"})",
    };
    for (const char* entry : entries) {
        SCOPED_TRACE(entry);
        TestParams p;
        p.set_non_defaults();
        // The good entry below names a different parameter from the bad one, since the same key
        // twice in an object would leave only one of them. It repeats the value already held, 7 or
        // 11, so the whole set must come out unchanged.
        const auto before = p.values();
        // Beside one good entry that sets what the parameter already holds.
        const char* good = std::strstr(entry, "\"count\"") ? R"("wide":{"f32":7})" : R"("count":{"i32":11})";
        LogCapture log;
        const StateLoadResult r =
            load_state(p, std::string(R"({"version":"0.1.0","params":{)") + entry + "," + good + "}}");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.skipped, 1);
        EXPECT_EQ(r.applied, 1);
        EXPECT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(p.values(), before);
    }
}

// However many entries a record skips: one log line per kind, with the count and the first
// five keys.
TEST(LoadState, SkippedEntriesLogOneLinePerKind) {
    // One entry is good and three are bad in two different ways; with the 20000 unknown ids added
    // below, that makes 20003 skipped.
    std::string doc = R"({"params":{"count":{"i32":3},"wide":{},"on":5,"mode":{"i32":1})";
    // All the numbers have six digits, so the ids sort the same as text and as numbers, and the
    // first five are certain.
    for (int k = 0; k < 20000; ++k)
        doc += ",\"u" + std::to_string(100000 + k) + "\":{\"f32\":1}";
    doc += R"(},"fields":{"a":1,"b":[],"c":"kept"}})";
    TestParams p;
    LogCapture log;
    const StateLoadResult r = load_state(p, doc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.applied, 1);
    // The two fields that are not strings are logged but not counted here.
    EXPECT_EQ(r.skipped, 20003);
    EXPECT_EQ(p.count.value(), 3);
    ASSERT_EQ(p.fields_in.size(), 1u);
    EXPECT_EQ(p.fields_in[0], (FieldMap{{"c", "kept"}}));
    const std::vector<std::string> want = {
        "state: skipped 20000 entries (unknown parameter id): \"u100000\", \"u100001\", \"u100002\", "
        "\"u100003\", \"u100004\" and 19995 more",
        "state: skipped 1 entry (expected a \"string\" variant id): \"mode\"",
        "state: skipped 2 entries (value is not a one-key object): \"on\", \"wide\"",
        "state: skipped 2 entries (field not a string): \"a\", \"b\""};
    std::vector<std::string> got = log.lines;
    // Sorting both lists leaves the order of the kinds open and checks only the lines themselves.
    std::sort(got.begin(), got.end());
    std::vector<std::string> sorted = want;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(got, sorted);
}

// A record of which no entry can be used, or one larger than any state, is refused: the
// values stay, and the fields are not handed on.
TEST(LoadState, UnusableAndOversizedRecordsAreRefused) {
    TestParams fresh;
    // Padded with spaces below. White space after the document is valid JSON, so the two padded
    // cases differ in length alone.
    const std::string valid = save_state(fresh, "0.1.0");
    struct Case {
        const char* what;
        std::string doc;
        bool ok;
        size_t log_lines; // what was skipped; the refusal itself is the caller's to log
    };
    // The limit is inclusive. An empty params object is accepted because nothing in it failed,
    // whereas a record whose entries all failed is refused even though its JSON is sound.
    const Case cases[] = {
        {"every value an empty object",
         R"({"params":{"wide":{},"amount":{},"count":{},"on":{},"mode":{}},"fields":{"k":"v"}})", false, 1},
        {"only unknown ids", R"({"params":{"x":{"f32":1},"y":{"i32":2}}})", false, 1},
        {"one byte over the limit", valid + std::string(kMaxStateBytes + 1 - valid.size(), ' '), false, 0},
        {"at the limit", valid + std::string(kMaxStateBytes - valid.size(), ' '), true, 0},
        {"no entry at all", R"({"params":{}})", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestParams p;
        p.set_non_defaults();
        const auto before = p.values();
        LogCapture log;
        const StateLoadResult r = load_state(p, c.doc);
        EXPECT_EQ(log.lines.size(), c.log_lines);
        EXPECT_EQ(r.ok, c.ok) << r.error;
        // Accepted records need only the outcome and the log count; the checks below are about
        // refusal.
        if (c.ok) continue;
        EXPECT_NE(r.error, "");
        EXPECT_EQ(r.applied, 0);
        EXPECT_EQ(p.values(), before);
        EXPECT_TRUE(p.fields_in.empty());
    }
}

TEST(LoadState, GoodEntriesApplyBesideSkippedOnes) {
    TestParams p;
    p.set_non_defaults();
    LogCapture log;
    const StateLoadResult r = load_state(p, R"({"params":{
        "wide":{"f32":"x"}, "count":{"i32":5}, "zzz":{"bool":true},
        "mode":{"string":"saw"}, "on":{"bool":0}, "amount":{"f32":1}},
        "fields":{"a":"1","b":2}})");
    ASSERT_TRUE(r.ok) << r.error;
    // count, mode and amount apply; wide, zzz and on are skipped, each for a reason of its own, so
    // none of their log lines are merged.
    EXPECT_EQ(r.applied, 3);
    EXPECT_EQ(r.skipped, 3);
    EXPECT_EQ(log.lines.size(), 4u); // three entries and the non-text field
    // A skipped entry leaves the value from before the load, 7 and not the default 0.5. The same
    // goes for on further down.
    EXPECT_EQ(p.wide.unmodulated_value(), 7.0f);
    EXPECT_EQ(p.count.value(), 5);
    EXPECT_EQ(p.mode.value(), 2);
    EXPECT_TRUE(p.on.value());
    EXPECT_EQ(p.amount.unmodulated_value(), 1.0f);
    ASSERT_EQ(p.fields_in.size(), 1u);
    EXPECT_EQ(p.fields_in[0], (FieldMap{{"a", "1"}}));
}

TEST(LoadState, OutOfRangeValuesClampWithoutLogging) {
    struct Case {
        const char* entry;
        float wide, amount;
        int count;
    };
    // Each row lists all three results, so a change to a neighbour shows too. 18446744073709551615
    // is the largest unsigned 64-bit number: read as signed it would be -1 and clamp to 0 instead
    // of 24. 1e300 does not fit a float and has to be clamped as a double, while 1e-400 is simply
    // read as 0.
    const Case cases[] = {
        {R"("amount":{"f32":5})", 7.0f, 2.0f, 11},
        {R"("amount":{"f32":-1e300})", 7.0f, -2.0f, 11},
        {R"("wide":{"f32":1e300})", kMax, -1.5f, 11},
        {R"("wide":{"f32":3.4028236e38})", kMax, -1.5f, 11},
        {R"("wide":{"f32":-1})", 0.0f, -1.5f, 11},
        {R"("wide":{"f32":1e-300})", 0.0f, -1.5f, 11},
        {R"("count":{"i32":99})", 7.0f, -1.5f, 24},
        {R"("count":{"i32":-5})", 7.0f, -1.5f, 0},
        {R"("count":{"i32":9223372036854775807})", 7.0f, -1.5f, 24},
        {R"("count":{"i32":-9223372036854775808})", 7.0f, -1.5f, 0},
        {R"("count":{"i32":18446744073709551615})", 7.0f, -1.5f, 24},
        {R"("amount":{"f32":1e-400})", 7.0f, 0.0f, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        TestParams p;
        p.set_non_defaults();
        LogCapture log;
        const StateLoadResult r = load_state(p, std::string(R"({"params":{)") + c.entry + "}}");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.applied, 1);
        // Clamping counts as applied, not as skipped, so it leaves no trace in the log.
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(p.wide.unmodulated_value(), c.wide);
        EXPECT_EQ(p.amount.unmodulated_value(), c.amount);
        EXPECT_EQ(p.count.value(), c.count);
        // The normalised value must follow the clamped plain one, not the number in the record.
        EXPECT_EQ(p.wide.normalized(), p.wide.range().normalize(c.wide));
    }
}

TEST(LoadState, MissingIdsKeepTheirValues) {
    TestParams p;
    p.set_non_defaults();
    auto want = p.values();
    ASSERT_TRUE(load_state(p, R"({"params":{"count":{"i32":5}}})").ok);
    // Slot 3 of values() is count; everything else must stay as it was before the load.
    want[3] = 5;
    EXPECT_EQ(p.values(), want);
    ASSERT_TRUE(load_state(p, R"({"params":{}})").ok);
    EXPECT_EQ(p.values(), want);
    // Each accepted load hands on its fields exactly once, and a record without any hands on an
    // empty map.
    ASSERT_EQ(p.fields_in.size(), 2u);
    EXPECT_TRUE(p.fields_in[1].empty());
}

TEST(LoadState, LogLinesOfHostileIdsStayShortAndSingle) {
    // A valid record of half a megabyte: one unknown id of that length, one with line breaks.
    const std::string long_id(512u << 10, 'x');
    // Inside the raw string the \n and \r are JSON escapes, which the parser turns into real line
    // breaks. A log line that copied the id as it is would be split in two.
    const std::string doc =
        R"({"params":{")" + long_id + R"(":{"f32":1},"a\nb\r[orvel ERROR] c":{"f32":1},"count":{"i32":3}}})";
    TestParams p;
    p.set_non_defaults();
    LogCapture log;
    const StateLoadResult r = load_state(p, doc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(p.count.value(), 3);
    // Both ids are unknown, so they share one line. It has to shorten an id of 524288 characters
    // and show the breaks in some other form.
    ASSERT_EQ(log.lines.size(), 1u);
    for (const std::string& line : log.lines) {
        EXPECT_LT(line.size(), 200u);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\r'), std::string::npos);
    }
}

// What a host read of a stepped parameter between two steps comes back to the bit with the
// step, for that host's API only; a state without it (an older one) gives every step's own
// value, whatever the host sent before.
TEST(State, HostValuesBetweenStepsComeBack) {
    NormalizedHostValues vst3("vst3"), clap("clap");
    TestParams a;
    a.set_non_defaults();
    // set_non_defaults uses the plain setters, which keep no host value, so the key must be left
    // out altogether.
    ASSERT_EQ(json::parse(save_state(a, "0.1.0", &vst3)).count("host_values"), 0u) << "nothing between steps";
    // These denote the steps already held: 11.4 rounds to 11, 0.5000001 is just over the boolean's
    // threshold and 0.8 * 2 = 1.6 rounds to index 2.
    const double count = 11.4 / 24.0, on = 0.5000001, mode = 0.8;
    a.count.set_host_normalized(count);
    a.on.set_host_normalized(on);
    a.mode.set_host_normalized(mode);
    // A float has no steps to fall between, so nothing is kept for it and amount must be missing
    // from host_values below.
    a.amount.set_host_normalized(0.3);
    const std::string saved = save_state(a, "0.1.0", &vst3);
    const json doc = json::parse(saved);
    EXPECT_EQ(doc["host_values"], (json{{"vst3", {{"count", count}, {"on", on}, {"mode", mode}}}}));
    const std::string plain = save_state(a, "0.1.0");
    EXPECT_EQ(json::parse(plain).count("host_values"), 0u);
    EXPECT_EQ(doc["params"], json::parse(plain)["params"]) << "the steps are saved as ever";

    // Reads every parameter as a host would, in double precision.
    const auto host_reads = [](const TestParams& p) {
        return std::vector<double>{p.wide.host_normalized(), p.amount.host_normalized(),
                                   p.count.host_normalized(), p.on.host_normalized(),
                                   p.mode.host_normalized()};
    };
    // Starts with host values of its own, so the load has to replace them rather than fill gaps.
    TestParams b;
    b.count.set_host_normalized(0.47); // step 11 too: ended by the load all the same
    b.on.set_host_normalized(0.9);
    LogCapture log;
    ASSERT_TRUE(load_state(b, saved, &vst3).ok);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(b.values(), a.values());
    EXPECT_EQ(host_reads(b), host_reads(a));
    // Saving the loaded copy gives the same text, so nothing is lost or added on a second trip.
    EXPECT_EQ(save_state(b, "0.1.0", &vst3), saved);

    // Another API's values, none at all, or a reader that does not know them: the steps' own.
    for (HostValues* host : {static_cast<HostValues*>(&clap), static_cast<HostValues*>(nullptr)}) {
        // Crosses both readers with both records. None of the four combinations may restore a host
        // value, and none may fail because of one.
        for (const std::string& state : {saved, plain}) {
            TestParams c;
            // 0.47 and 0.9 denote the very steps that the record holds, so only an explicit forget
            // in the load can clear them.
            c.count.set_host_normalized(0.47);
            c.mode.set_host_normalized(0.9);
            ASSERT_TRUE(load_state(c, state, host).ok);
            EXPECT_EQ(c.values(), a.values());
            EXPECT_EQ(c.count.host_normalized(), 11.0 / 24.0);
            EXPECT_EQ(c.on.host_normalized(), 1.0);
            EXPECT_EQ(c.mode.host_normalized(), 1.0);
        }
    }
    EXPECT_TRUE(log.lines.empty());
}

// Host values that cannot be kept are skipped with one log line each; the sound loads.
TEST(State, BadHostValuesAreSkippedWithOneLogLineEach) {
    // The wrong shapes come first, then an unknown id, a float parameter, a string and two numbers
    // outside 0..1. The last two are valid numbers for another step: 0.7 means true while on is
    // loaded as false, and 0.9 * 24 = 21.6 means 22 rather than 3.
    const char* const entries[] = {
        R"("host_values":5)",
        R"("host_values":{"vst3":[1]})",
        R"("host_values":{"vst3":{"nope":0.4}})",
        R"("host_values":{"vst3":{"amount":0.4}})",
        R"("host_values":{"vst3":{"on":"0.4"}})",
        R"("host_values":{"vst3":{"on":1.5}})",
        R"("host_values":{"vst3":{"on":-0.1}})",
        R"("host_values":{"vst3":{"on":0.7}})",
        R"("host_values":{"vst3":{"count":0.9}})",
    };
    NormalizedHostValues vst3("vst3");
    for (const char* entry : entries) {
        SCOPED_TRACE(entry);
        TestParams p;
        LogCapture log;
        const StateLoadResult r = load_state(
            p, std::string(R"({"params":{"count":{"i32":3},"on":{"bool":false}},)") + entry + "}", &vst3);
        ASSERT_TRUE(r.ok) << r.error;
        // Only the two parameters count as applied; a bad host value neither lowers the number nor
        // fails the load.
        EXPECT_EQ(r.applied, 2);
        EXPECT_EQ(log.lines.size(), 1u);
        // With nothing kept, the host reads the step's own position, 3 / 24 = 0.125.
        EXPECT_EQ(p.count.host_normalized(), 3.0 / 24.0);
        EXPECT_EQ(p.on.host_normalized(), 0.0);
    }
}

TEST(State, MapEntriesWithoutAParameterAreLeftOut) {
    struct Holey final : Params {
        IntParam count{"Count", 2, IntRange{0, 24}};
        // The first entry carries a ParamRef that points at no parameter. Saving must pass over it
        // without following the reference.
        std::vector<ParamMapEntry> param_map() override {
            return {{"hole", ParamRef{}, ""}, {"count", count, ""}};
        }
    } p;
    const json doc = json::parse(save_state(p, "0.1.0"));
    EXPECT_EQ(doc["params"], (json{{"count", {{"i32", 2}}}}));
    LogCapture log;
    // An entry for the empty slot is treated like one with an unknown id, skipped with one line,
    // and does not keep count from loading.
    const StateLoadResult r = load_state(p, R"({"params":{"hole":{"f32":1},"count":{"i32":4}}})");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(p.count.value(), 4);
    EXPECT_EQ(log.lines.size(), 1u);
}

} // namespace
