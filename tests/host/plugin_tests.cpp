// The built instrument driven through each standard: lifecycle, parameters, state, notes,
// block sizes, mono output and concurrent parameter queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include "tests/host/host.h"

namespace {

using host::Api;

// The instrument, or FakeSynth (whose output is a probe, not sound) for the checks that only
// need parameters, so that those run before the instrument has any.
struct Target {
    Api api;
    bool fake;
};

class PluginTest : public ::testing::TestWithParam<Target> {
  protected:
    void SetUp() override {
        std::string error;
        const Target t = GetParam();
        lib_ = host::Library::open(t.api, t.fake ? host::fake_plugin_path(t.api) : host::plugin_path(t.api),
                                   &error);
        ASSERT_TRUE(lib_) << error;
    }
    Api api() const { return GetParam().api; }
    bool fake() const { return GetParam().fake; }
    std::unique_ptr<host::Instance> make(double rate = 48000.0, uint32_t max_block = 4096) {
        auto inst = lib_->create();
        EXPECT_TRUE(inst);
        if (inst) {
            EXPECT_TRUE(inst->activate(rate, max_block));
        }
        return inst;
    }
    // The parameters a host may set (the VST3 MIDI proxies and hidden ones left out).
    static std::vector<host::ParamInfo> host_params(host::Instance& inst) {
        std::vector<host::ParamInfo> r;
        for (auto& p : inst.params())
            if (!p.hidden) r.push_back(p);
        return r;
    }
    std::unique_ptr<host::Library> lib_;
};

// The first number in a display text ("3.0" of "3.0 ms", "1.00" of "×1.00"), or "".
std::string first_number(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    size_t start = i;
    if (start > 0 && (text[start - 1] == '-' || text[start - 1] == '+')) --start;
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'))
        ++i;
    return text.substr(start, i - start);
}

// Displays whose number is in another unit than the typed value: "Glide" shows milliseconds
// below 1 s but takes seconds, so its display cannot be typed back as shown.
bool display_in_other_unit(const std::string& name) {
    return name == "Glide";
}

// A value in the standard's units moved onto the parameter's step grid: step k of n is
// min + (max - min) * k / n, the very value the plug-in reports for it.
double on_grid(const host::ParamInfo& p, double v) {
    if (!p.steps) return v;
    const double k = std::round((v - p.min) / (p.max - p.min) * p.steps);
    return p.min + (p.max - p.min) * k / p.steps;
}

void expect_bounded(const host::Render& r, const char* what) {
    for (size_t i = 0; i < r.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(r.left[i]) && std::isfinite(r.right[i])) << what << " sample " << i;
        ASSERT_LE(std::fabs(r.left[i]), 4.0f) << what << " sample " << i;
        ASSERT_LE(std::fabs(r.right[i]), 4.0f) << what << " sample " << i;
    }
}

float peak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, v.size()); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

const std::vector<host::ScriptNote> kChord = {{0.0, 60, 0.8, 0.4}, {0.1, 64, 0.6, 0.4}, {0.2, 67, 1.0, 0.3}};

TEST_P(PluginTest, CreateAndDestroyManyTimes) {
    for (int i = 0; i < 60; ++i) {
        auto inst = lib_->create();
        ASSERT_TRUE(inst) << i;
        if (i % 3 == 0) {
            ASSERT_TRUE(inst->activate(48000.0, 256));
            float l[256], r[256];
            float* out[2] = {l, r};
            host::Block b;
            b.frames = 256;
            EXPECT_TRUE(inst->process(b, out));
        }
    }
}

TEST_P(PluginTest, ActivatesAtCommonRatesAndRendersFinite) {
    if (fake()) GTEST_SKIP() << "FakeSynth's output is a probe, not sound";
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        auto inst = make(rate, 512);
        ASSERT_TRUE(inst);
        auto r = host::render(*inst, kChord, rate, 1.0, 512);
        ASSERT_TRUE(r) << rate;
        expect_bounded(*r, "render");
        // Reactivation at another rate keeps the instance usable.
        ASSERT_TRUE(inst->activate(rate == 96000.0 ? 44100.0 : 96000.0, 128));
        ASSERT_TRUE(host::render(*inst, kChord, rate, 0.2, 128));
    }
}

TEST_P(PluginTest, ParameterTextRoundTripAndRejections) {
    auto inst = make();
    ASSERT_TRUE(inst);
    const auto params = host_params(*inst);
    // Unknown ids are refused whatever the map.
    EXPECT_FALSE(inst->value_to_text(0xFFFFFFF0u, 0.5));
    EXPECT_FALSE(inst->text_to_value(0xFFFFFFF0u, "0.5"));
    if (api() == Api::Clap) {
        EXPECT_FALSE(inst->value(0xFFFFFFF0u));
    }
    ASSERT_FALSE(params.empty()) << "the plug-in lists no parameters";

    std::mt19937 rng(7);
    for (const auto& p : params) {
        SCOPED_TRACE(p.name);
        if (fake() && p.name == "Boom") continue; // throws on purpose (see wrapper_tests)
        EXPECT_LE(p.min, p.def);
        EXPECT_LE(p.def, p.max);
        const auto current = inst->value(p.id);
        ASSERT_TRUE(current);
        std::vector<double> values = {p.min, p.max, p.def, *current,
                                      p.min + (p.max - p.min) *
                                                  std::uniform_real_distribution<double>(0, 1)(rng)};
        // Stepped values on their grid (CLAP: step indices, VST3: k / steps).
        const double grid = p.steps ? (p.max - p.min) / p.steps : 0.0;
        if (p.steps) {
            for (double& v : values)
                v = p.min + std::round((v - p.min) / grid) * grid;
        }
        for (double v : values) {
            const auto text = inst->value_to_text(p.id, v);
            if (!text) {
                ADD_FAILURE() << "no text for " << v;
                continue;
            }
            // The display text parses back; a few displays carry a unit or sign that typing must
            // leave out ("3.0 ms", "×1.00" for parameters without unit text): then its number does.
            auto back = inst->text_to_value(p.id, *text);
            const bool by_number = !back;
            if (!back) back = inst->text_to_value(p.id, first_number(*text));
            if (!back) {
                ADD_FAILURE() << "'" << *text << "' does not parse, nor does its number";
                continue;
            }
            EXPECT_GE(*back, p.min);
            EXPECT_LE(*back, p.max);
            if (!(by_number && display_in_other_unit(p.name))) {
                EXPECT_EQ(inst->value_to_text(p.id, *back), text)
                    << "value " << v << " -> '" << *text << "' -> " << *back;
            }
            if (p.steps) {
                EXPECT_NEAR(*back, v, grid * 1e-5);
            }
        }
        EXPECT_FALSE(inst->value_to_text(p.id, p.max + 1.0));
        EXPECT_FALSE(inst->value_to_text(p.id, p.min - 1.0));
        EXPECT_FALSE(inst->value_to_text(p.id, std::nan("")));
        for (const char* garbage : {"", "   ", "garbage!", "\x01\x02", "--5", "1e99999x"})
            EXPECT_FALSE(inst->text_to_value(p.id, garbage)) << "'" << garbage << "'";
        EXPECT_EQ(inst->value(p.id), current) << "queries change nothing";
    }
}

TEST_P(PluginTest, ParameterFuzzKeepsOutputFiniteAndBounded) {
    if (fake()) GTEST_SKIP() << "FakeSynth's output is a probe, not sound";
    auto inst = make(48000.0, 512);
    ASSERT_TRUE(inst);
    const auto params = host_params(*inst);
    std::mt19937 rng(99);
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    for (int block = 0; block < 400; ++block) {
        host::Block b;
        b.frames = 1 + rng() % 512;
        for (int k = 0; k < 6 && !params.empty(); ++k) {
            const auto& p = params[rng() % params.size()];
            double v = std::uniform_real_distribution<double>(p.min, p.max)(rng);
            v = on_grid(p, v);
            b.params.push_back({static_cast<uint32_t>(rng() % b.frames), p.id, v, false});
        }
        if (block % 5 == 0)
            b.notes.push_back({static_cast<uint32_t>(rng() % b.frames), host::NoteEvent::Kind::On,
                               static_cast<int>(36 + rng() % 60), 0, 0.9});
        if (block % 7 == 0)
            b.notes.push_back({0, host::NoteEvent::Kind::Off, static_cast<int>(36 + rng() % 60), 0, 0.0});
        std::sort(b.params.begin(), b.params.end(), [](auto& a, auto& c) { return a.offset < c.offset; });
        ASSERT_TRUE(inst->process(b, out));
        for (uint32_t i = 0; i < b.frames; ++i) {
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "block " << block;
            ASSERT_LE(std::fabs(l[i]), 4.0f);
            ASSERT_LE(std::fabs(r[i]), 4.0f);
        }
    }
}

TEST_P(PluginTest, StateRoundTripIsExactAndRendersTheSame) {
    auto a = make();
    ASSERT_TRUE(a);
    const auto params = host_params(*a);
    std::mt19937 rng(3);
    for (const auto& p : params) {
        double v = std::uniform_real_distribution<double>(p.min, p.max)(rng);
        v = on_grid(p, v);
        a->set_value(p.id, v);
    }
    const auto saved = a->save_state();
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("\"version\""), std::string::npos);

    auto b = make();
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->load_state(*saved));
    const auto resaved = b->save_state();
    ASSERT_TRUE(resaved);
    EXPECT_EQ(*resaved, *saved);
    for (const auto& p : params)
        EXPECT_EQ(a->value(p.id), b->value(p.id)) << p.name;

    // A fresh pair from the same state renders the same samples.
    auto c = make(), d = make();
    ASSERT_TRUE(c && d);
    ASSERT_TRUE(c->load_state(*saved));
    ASSERT_TRUE(d->load_state(*resaved));
    auto rc = host::render(*c, kChord, 48000.0, 1.0, 256);
    auto rd = host::render(*d, kChord, 48000.0, 1.0, 256);
    ASSERT_TRUE(rc && rd);
    EXPECT_EQ(rc->left, rd->left);
    EXPECT_EQ(rc->right, rd->right);
}

TEST_P(PluginTest, BadStatesAreRefusedAndChangeNothing) {
    auto inst = make();
    ASSERT_TRUE(inst);
    const auto params = inst->params();
    const auto good = inst->save_state();
    ASSERT_TRUE(good);
    std::vector<std::optional<double>> before;
    for (const auto& p : params)
        before.push_back(inst->value(p.id));

    std::mt19937 rng(5);
    std::vector<std::string> bad = {
        "", "{", "null", "[]", "\"text\"", good->substr(0, good->size() / 2),
        good->substr(0, good->size() - 1), std::string(1000, '\0'),
        // Larger than any state: the host's 63 MB of empty objects, and
        // a good state one byte over the limit.
        [] {
            std::string s = R"({"params":{"gain":[)";
            while (s.size() < (63u << 20))
                s += "{},";
            return s + "{}]}}";
        }(),
        *good + std::string((1u << 20) + 1 - good->size(), ' '),
        // Nothing of it can be used: every value an empty object.
        std::regex_replace(*good, std::regex(R"re(\{"(f32|i32|bool|string)":[^}]*\})re"), "{}")};
    for (int i = 0; i < 20; ++i) {
        std::string junk(1 + rng() % 2000, '\0');
        for (char& ch : junk)
            ch = static_cast<char>(rng());
        bad.push_back(junk);
    }
    for (const auto& s : bad) {
        EXPECT_FALSE(inst->load_state(s)) << "accepted " << s.size() << " bytes";
        for (size_t i = 0; i < params.size(); ++i)
            ASSERT_EQ(inst->value(params[i].id), before[i]) << params[i].name;
    }
    EXPECT_EQ(inst->save_state(), good);
    EXPECT_TRUE(inst->load_state(*good + std::string((1u << 20) - good->size(), ' ')))
        << "a state at the limit";
    auto r = host::render(*inst, kChord, 48000.0, 0.3, 512);
    ASSERT_TRUE(r);
    expect_bounded(*r, "after bad states");
}

TEST_P(PluginTest, OddNotesNeitherCrashNorHang) {
    if (fake()) GTEST_SKIP() << "FakeSynth's output is a probe, not sound";
    auto inst = make(48000.0, 256);
    ASSERT_TRUE(inst);
    using K = host::NoteEvent::Kind;
    std::vector<host::NoteEvent> odd = {
        {0, K::Off, 60, 0, 0.0},     {1, K::On, 60, 0, 1.0},        {2, K::On, 60, 0, 1.0},
        {3, K::On, 60, 0, 1.0},      {4, K::Choke, 60, 0, 0.0},     {5, K::Choke, 61, 0, 0.0},
        {6, K::On, 128, 0, 1.0},     {7, K::On, 300, 0, 1.0},       {8, K::On, -5, 0, 1.0},
        {9, K::Off, 200, 0, 0.0},    {10, K::On, 64, 16, 1.0},      {11, K::On, 65, 99, 1.0},
        {12, K::On, 66, -1, 1.0},    {13, K::On, 67, 0, 0.0},       {14, K::On, 68, 0, 5.0},
        {15, K::On, 69, 0, -1.0},    {16, K::Cc, 0, 0, 1.0, 64},    {17, K::Off, 64, 0, 0.0},
        {18, K::Cc, 0, 0, 0.0, 64},  {19, K::Cc, 0, 0, 1.0, 120},   {20, K::On, 70, 0, 0.7},
        {21, K::Cc, 0, 0, 1.0, 123}, {22, K::PitchBend, 0, 0, 1.0}, {23, K::Pressure, 0, 0, 1.0},
    };
    if (api() == Api::Clap) odd.push_back({24, K::On, -1, 0, 1.0}); // a note-on without a key
    // Twelve notes on at once: more than the voices; then every one released.
    for (int k = 0; k < 12; ++k)
        odd.push_back({static_cast<uint32_t>(30 + k), K::On, 40 + k, 0, 0.9});
    for (int k = 0; k < 12; ++k)
        odd.push_back({static_cast<uint32_t>(60 + k), K::Off, 40 + k, 0, 0.0});
    for (int k : {60, 64, 65, 66, 68, 69, 70})
        odd.push_back({80, K::Off, k, 0, 0.0});
    odd.push_back({81, K::Cc, 0, 0, 0.0, 64});
    odd.push_back({82, K::PitchBend, 0, 0, 0.5});
    std::vector<float> l(256), r(256);
    float* out[2] = {l.data(), r.data()};
    host::Block b;
    b.frames = 256;
    b.notes = odd;
    ASSERT_TRUE(inst->process(b, out));
    // With every note released, the output dies away: no voice is stuck.
    auto tail = host::render(*inst, {}, 48000.0, 12.0, 512);
    ASSERT_TRUE(tail);
    expect_bounded(*tail, "tail");
    const size_t n = tail->left.size();
    EXPECT_LT(peak(tail->left, n - 4800), 1e-3f);
    EXPECT_LT(peak(tail->right, n - 4800), 1e-3f);
}

// Hosts send calls of no samples (at a transport stop, for instance). The notes and controllers
// of such a call sound as if sent at the first sample of the next call: a release there ends
// its note, a note-on there plays.
TEST_P(PluginTest, NotesOfACallWithoutSamplesActAtTheNextCallsFirstSample) {
    if (fake()) GTEST_SKIP() << "FakeSynth's output is a probe, not sound";
    using K = host::NoteEvent::Kind;
    struct Case {
        const char* name;
        std::vector<host::NoteEvent> first, late;
    };
    const Case cases[] = {
        {"note-off", {{0, K::On, 60, 0, 0.9}}, {{0, K::Off, 60, 0, 0.0}}},
        {"choke", {{0, K::On, 60, 0, 0.9}}, {{0, K::Choke, 60, 0, 0.0}}},
        {"all notes off", {{0, K::On, 60, 0, 0.9}, {0, K::On, 67, 0, 0.9}}, {{0, K::Cc, 0, 0, 1.0, 123}}},
        {"pedal up",
         {{0, K::Cc, 0, 0, 1.0, 64}, {0, K::On, 60, 0, 0.9}, {9, K::Off, 60, 0, 0.0}},
         {{0, K::Cc, 0, 0, 0.0, 64}}},
        {"note-on and bend", {}, {{0, K::PitchBend, 0, 0, 0.8}, {0, K::On, 62, 0, 0.9}}},
    };
    auto render = [&](const Case& c, bool empty_call) {
        auto inst = make(48000.0, 512);
        std::vector<float> l(512), r(512), all;
        float* out[2] = {l.data(), r.data()};
        for (int i = 0; i < 24; ++i) {
            host::Block b;
            b.frames = 512;
            if (i == 0) b.notes = c.first;
            if (i == 8) {
                if (empty_call) {
                    host::Block none;
                    none.notes = c.late;
                    EXPECT_TRUE(inst->process(none, {}));
                } else {
                    b.notes = c.late;
                }
            }
            EXPECT_TRUE(inst->process(b, out));
            all.insert(all.end(), l.begin(), l.end());
        }
        return all;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> sent = render(c, false), carried = render(c, true);
        ASSERT_GT(peak(sent), 1e-3f);
        for (size_t i = 0; i < sent.size(); ++i)
            ASSERT_NEAR(carried[i], sent[i], 1e-6f) << "sample " << i;
    }
}

TEST_P(PluginTest, BlockSizesGiveTheSameSound) {
    if (fake()) GTEST_SKIP() << "FakeSynth's output is a probe, not sound";
    std::vector<host::Render> renders;
    for (uint32_t block : {1u, 7u, 64u, 4096u, 0u /* varying */}) {
        auto inst = make(48000.0, 4096);
        ASSERT_TRUE(inst);
        auto r = host::render(*inst, kChord, 48000.0, 0.8, block);
        ASSERT_TRUE(r) << block;
        expect_bounded(*r, "blocks");
        renders.push_back(std::move(*r));
    }
    for (size_t k = 1; k < renders.size(); ++k)
        for (size_t i = 0; i < renders[0].left.size(); ++i) {
            ASSERT_NEAR(renders[k].left[i], renders[0].left[i], 1e-4f) << "render " << k << " sample " << i;
            ASSERT_NEAR(renders[k].right[i], renders[0].right[i], 1e-4f) << "render " << k << " sample " << i;
        }
}

TEST_P(PluginTest, MonoOutput) {
    if (fake()) GTEST_SKIP() << "FakeSynth's output is a probe, not sound";
    auto inst = make(48000.0, 512);
    ASSERT_TRUE(inst);
    std::vector<float> m(512, 9.0f);
    float* out[1] = {m.data()};
    for (int i = 0; i < 100; ++i) {
        host::Block b;
        b.frames = 512;
        if (i == 0) b.notes.push_back({0, host::NoteEvent::Kind::On, 60, 0, 1.0});
        ASSERT_TRUE(inst->process(b, std::span<float* const>(out, 1)));
        for (float x : m)
            ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 4.0f);
    }
}

TEST_P(PluginTest, ProcessAndParameterQueriesFromTwoThreads) {
    auto inst = make(48000.0, 256);
    ASSERT_TRUE(inst);
    const auto params = inst->params();
    std::atomic<bool> done{false};
    std::atomic<long> queries{0};
    std::thread ui([&] {
        std::mt19937 rng(11);
        while (!done.load()) {
            for (const auto& p : params) {
                const auto v = inst->value(p.id);
                if (v) {
                    const auto t = inst->value_to_text(p.id, *v);
                    if (t) inst->text_to_value(p.id, *t);
                }
                ++queries;
            }
            inst->params();
            ++queries;
        }
    });
    std::mt19937 rng(12);
    std::vector<float> l(256), r(256);
    float* out[2] = {l.data(), r.data()};
    const auto hp = host_params(*inst);
    for (int i = 0; i < 1500 || queries.load() < 500; ++i) {
        host::Block b;
        b.frames = 256;
        if (i % 20 == 0)
            b.notes.push_back({0, host::NoteEvent::Kind::On, static_cast<int>(48 + rng() % 24), 0, 0.8});
        if (i % 20 == 10) b.notes.push_back({0, host::NoteEvent::Kind::Off, -1, 0, 0.0});
        if (!hp.empty()) {
            const auto& p = hp[rng() % hp.size()];
            b.params.push_back({5, p.id, on_grid(p, (p.min + p.max) / 2), false});
        }
        ASSERT_TRUE(inst->process(b, out));
    }
    done = true;
    ui.join();
    EXPECT_GT(queries.load(), 0);
}

TEST_P(PluginTest, DistortionLatencyReachesTheHostOnce) {
    if (fake()) GTEST_SKIP() << "the instrument's own effect";
    auto inst = make(48000.0, 256);
    ASSERT_TRUE(inst);
    std::optional<host::ParamInfo> dist_on;
    for (const auto& p : inst->params())
        if (p.name == "Dist On") dist_on = p;
    ASSERT_TRUE(dist_on) << "the instrument has no \"Dist On\" parameter";
    EXPECT_EQ(inst->latency(), 0u);
    std::vector<float> l(256), r(256);
    float* out[2] = {l.data(), r.data()};
    auto blocks = [&](std::optional<double> set) {
        host::Block b;
        b.frames = 256;
        if (set) b.params.push_back({0, dist_on->id, *set});
        ASSERT_TRUE(inst->process(b, out));
        b.params.clear();
        ASSERT_TRUE(inst->process(b, out));
        inst->idle();
    };
    blocks(dist_on->max);
    EXPECT_EQ(inst->latency(), 31u);
    EXPECT_EQ(inst->latency_reports(), 1);
    blocks(std::nullopt);
    EXPECT_EQ(inst->latency_reports(), 1) << "an unchanged latency reports nothing";
    blocks(dist_on->min);
    EXPECT_EQ(inst->latency(), 0u);
    EXPECT_EQ(inst->latency_reports(), 2);
}

TEST_P(PluginTest, ExpressionControllerReachesTheEngine) {
    if (fake()) GTEST_SKIP() << "FakeSynth's output is a probe, not sound";
    // One held note, rendered with expression (CC 11) left alone and with it at 0 from the start:
    // CLAP sends the controller as MIDI, VST3 through the MIDI-mapped proxy parameter.
    auto loudness = [&](bool silence) {
        auto inst = make(48000.0, 512);
        std::vector<float> l(512), r(512);
        float* out[2] = {l.data(), r.data()};
        double energy = 0.0;
        for (int i = 0; i < 94; ++i) {
            host::Block b;
            b.frames = 512;
            if (i == 0) {
                if (silence) b.notes.push_back({0, host::NoteEvent::Kind::Cc, 0, 0, 0.0, 11});
                b.notes.push_back({0, host::NoteEvent::Kind::On, 57, 0, 1.0});
            }
            EXPECT_TRUE(inst->process(b, out));
            if (i >= 47)
                for (uint32_t k = 0; k < 512; ++k)
                    energy += double(l[k]) * l[k] + double(r[k]) * r[k];
        }
        return energy;
    };
    const double normal = loudness(false);
    ASSERT_GT(normal, 1e-6) << "the note sounds";
    EXPECT_LT(loudness(true), normal * 1e-3);
}

// What may still sound after the last note: the delay and the reverb feed back, so the
// instrument answers a tail without end through both standards, and CLAP's status keeps the
// host calling while they ring (no sleep, no tail status). FakeSynth holds nothing: no tail.
TEST_P(PluginTest, TailCoversTheEchoesAfterTheLastNote) {
    auto inst = make(48000.0, 512);
    ASSERT_TRUE(inst);
    const auto tail = inst->tail();
    ASSERT_TRUE(tail) << "no tail answer";
    if (fake()) {
        EXPECT_EQ(*tail, 0u);
        return;
    }
    if (api() == Api::Clap)
        EXPECT_GE(*tail, uint32_t{INT32_MAX}) << "CLAP: INT32_MAX and above mean no end";
    else
        EXPECT_EQ(*tail, 0xFFFFFFFFu) << "VST3's infinite tail";

    // One short note with a release of 1 ms, then 2.5 s without input: with the effects off the
    // output is silent by then; with the delay and the reverb on it still sounds.
    auto late_peak = [&](bool effects) {
        auto inst = make(48000.0, 512);
        std::map<std::string, double> want = {{"Env 1 Release", 0.0}};
        if (effects)
            want.insert({{"Delay On", 1.0},
                         {"Delay Mix", 0.5},
                         {"Delay Feedback", 0.9},
                         {"Reverb On", 1.0},
                         {"Reverb Mix", 0.5},
                         {"Reverb Size", 0.9}});
        for (const auto& p : inst->params()) {
            if (auto it = want.find(p.name); it != want.end()) {
                EXPECT_TRUE(inst->set_value(p.id, p.min + it->second * (p.max - p.min))) << p.name;
            }
        }
        std::vector<float> l(512), r(512);
        float* out[2] = {l.data(), r.data()};
        float peak_late = 0.0f;
        for (int i = 0; i < 250; ++i) { // 2.67 s
            host::Block b;
            b.frames = 512;
            if (i == 0) b.notes.push_back({0, host::NoteEvent::Kind::On, 60, 0, 1.0});
            if (i == 9) b.notes.push_back({0, host::NoteEvent::Kind::Off, 60, 0, 0.0});
            EXPECT_TRUE(inst->process(b, out));
            if (api() == Api::Clap) {
                EXPECT_EQ(inst->process_status(), 1) << "CLAP_PROCESS_CONTINUE, block " << i;
            }
            if (i >= 230) peak_late = std::max({peak_late, peak(l), peak(r)});
        }
        return peak_late;
    };
    EXPECT_LT(late_peak(false), 1e-6f) << "the dry note has died away";
    EXPECT_GT(late_peak(true), 1e-4f) << "the echoes still sound";
}

// What a host may automate is state: random values, set outside and inside processing, come back
// from a saved state after being changed, in the same instance and in a fresh one.
TEST_P(PluginTest, EveryAutomatableParameterComesBackFromState) {
    auto inst = make();
    ASSERT_TRUE(inst);
    std::vector<host::ParamInfo> params;
    for (const auto& p : inst->params())
        if (p.automatable) params.push_back(p);
    ASSERT_FALSE(params.empty());
    std::mt19937 rng(18);
    auto random_value = [&](const host::ParamInfo& p) {
        return on_grid(p, std::uniform_real_distribution<double>(p.min, p.max)(rng));
    };
    auto set_all = [&] {
        host::Block b;
        b.frames = 64;
        for (size_t i = 0; i < params.size(); ++i) {
            const double v = random_value(params[i]);
            if (i % 2)
                b.params.push_back({static_cast<uint32_t>(i % 64), params[i].id, v});
            else
                ASSERT_TRUE(inst->set_value(params[i].id, v)) << params[i].name;
        }
        std::vector<float> l(64), r(64);
        float* out[2] = {l.data(), r.data()};
        ASSERT_TRUE(inst->process(b, out));
    };
    set_all();
    std::vector<double> want;
    for (const auto& p : params)
        want.push_back(inst->value(p.id).value_or(NAN));
    const auto saved = inst->save_state();
    ASSERT_TRUE(saved);
    set_all();
    ASSERT_TRUE(inst->load_state(*saved));
    auto fresh = make();
    ASSERT_TRUE(fresh && fresh->load_state(*saved));
    for (size_t i = 0; i < params.size(); ++i) {
        EXPECT_EQ(inst->value(params[i].id), want[i]) << params[i].name;
        EXPECT_EQ(fresh->value(params[i].id), want[i]) << params[i].name;
    }
}

// Values the plug-in reports come back exactly when the host sends them back: every default and
// every current value, outside processing and as a parameter event, leave the state as it was.
TEST_P(PluginTest, ReportedValuesComeBackExactly) {
    auto reference = make();
    ASSERT_TRUE(reference);
    const auto defaults = reference->save_state();
    ASSERT_TRUE(defaults);
    const auto params = host_params(*reference);
    ASSERT_FALSE(params.empty());

    auto inst = make();
    ASSERT_TRUE(inst);
    std::vector<float> l(64), r(64);
    float* out[2] = {l.data(), r.data()};
    std::mt19937 rng(5);
    enum class Path { Outside, Event };
    for (const Path path : {Path::Outside, Path::Event}) {
        SCOPED_TRACE(path == Path::Outside ? "set outside processing" : "parameter event");
        for (const auto& p : params)
            inst->set_value(p.id, on_grid(p, std::uniform_real_distribution<double>(p.min, p.max)(rng)));
        // Back to the defaults the host was given.
        host::Block b;
        b.frames = 64;
        for (const auto& p : params) {
            if (path == Path::Outside)
                ASSERT_TRUE(inst->set_value(p.id, p.def)) << p.name;
            else
                b.params.push_back({0, p.id, p.def});
        }
        ASSERT_TRUE(inst->process(b, out));
        for (const auto& p : params)
            ASSERT_EQ(inst->value(p.id), p.def) << p.name;
        EXPECT_EQ(inst->save_state(), defaults);

        // Random values, then each current value sent back as reported: nothing moves.
        for (const auto& p : params)
            inst->set_value(p.id, std::uniform_real_distribution<double>(p.min, p.max)(rng));
        const auto before = inst->save_state();
        b.params.clear();
        for (const auto& p : params) {
            const double v = inst->value(p.id).value_or(NAN);
            if (path == Path::Outside)
                ASSERT_TRUE(inst->set_value(p.id, v)) << p.name;
            else
                b.params.push_back({0, p.id, v});
        }
        ASSERT_TRUE(inst->process(b, out));
        EXPECT_EQ(inst->save_state(), before);
    }
}

// A host that keeps its own copy of every value it sent (as JUCE-based hosts and their
// validators do) and compares it with what the plug-in reports, around a state load above all.
// The validator's steps run in orders shuffled with fixed seeds (seed 0: as listed); after each
// step the whole copy must match what the plug-in reports.
TEST_P(PluginTest, HostCopyMatchesInAnyOrderOfValidatorSteps) {
    enum Step { InBetween, SaveAndLoad, OnGrid, Defaults, Play, ForeignState, Restoration, kSteps };
    const char* const kNames[] = {"in-between stepped values",
                                  "state saved and loaded",
                                  "values on the grid",
                                  "defaults",
                                  "notes played",
                                  "another instance's state",
                                  "state restoration, one parameter at a time"};
    std::vector<float> l(64), r(64);
    float* out[2] = {l.data(), r.data()};
    for (uint32_t seed = 0; seed <= 30; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto inst = make(48000.0, 64);
        ASSERT_TRUE(inst);
        std::vector<host::ParamInfo> params;
        for (const auto& p : host_params(*inst))
            if (!(fake() && p.name == "Boom")) params.push_back(p); // throws on purpose
        std::map<uint32_t, double> copy;
        for (const auto& p : params)
            copy[p.id] = inst->value(p.id).value_or(NAN);

        std::mt19937 rng(seed);
        std::vector<Step> order;
        if (seed == 0) {
            for (int s = 0; s < kSteps; ++s)
                order.push_back(static_cast<Step>(s));
            order.push_back(SaveAndLoad);
        } else {
            for (int i = 0; i < 12; ++i)
                order.push_back(static_cast<Step>(rng() % kSteps));
        }
        auto uniform = [&](double lo, double hi) {
            return std::uniform_real_distribution<double>(lo, hi)(rng);
        };
        // Sends each value outside processing or as an event of one block, at random.
        auto send = [&](const std::vector<std::pair<uint32_t, double>>& values) {
            host::Block b;
            b.frames = 64;
            for (const auto& [id, v] : values) {
                if (rng() % 2)
                    ASSERT_TRUE(inst->set_value(id, v));
                else
                    b.params.push_back({static_cast<uint32_t>(rng() % 64), id, v});
                copy[id] = v;
            }
            std::sort(b.params.begin(), b.params.end(), [](auto& a, auto& c) { return a.offset < c.offset; });
            ASSERT_TRUE(inst->process(b, out));
            // A float keeps the host's number to its own precision: the host takes what it reads.
            for (const auto& p : params)
                if (!p.steps) copy[p.id] = inst->value(p.id).value_or(NAN);
        };
        for (const Step step : order) {
            SCOPED_TRACE(kNames[step]);
            std::vector<std::pair<uint32_t, double>> values;
            switch (step) {
            case InBetween:
                for (const auto& p : params)
                    if (p.steps) values.push_back({p.id, uniform(p.min, p.max)});
                send(values);
                break;
            case OnGrid:
                for (const auto& p : params)
                    values.push_back({p.id, on_grid(p, uniform(p.min, p.max))});
                send(values);
                break;
            case Defaults:
                for (const auto& p : params)
                    values.push_back({p.id, p.def});
                send(values);
                break;
            case SaveAndLoad: {
                const auto saved = inst->save_state();
                ASSERT_TRUE(saved);
                ASSERT_TRUE(inst->load_state(*saved));
                EXPECT_EQ(inst->save_state(), saved) << "a state load changes no step";
                break;
            }
            case Play: {
                host::Block b;
                b.frames = 64;
                b.notes = {{0, host::NoteEvent::Kind::On, 60, 0, 0.8},
                           {40, host::NoteEvent::Kind::Off, 60, 0, 0.0}};
                ASSERT_TRUE(inst->process(b, out));
                break;
            }
            case ForeignState: {
                // What the other instance's host read, in-between values included, whatever this
                // host sent before; the host takes the values over, as after any state load.
                auto other = make(48000.0, 64);
                ASSERT_TRUE(other);
                for (const auto& p : params)
                    other->set_value(p.id, uniform(p.min, p.max));
                const auto saved = other->save_state();
                ASSERT_TRUE(saved && inst->load_state(*saved));
                for (const auto& p : params) {
                    const double v = inst->value(p.id).value_or(NAN);
                    EXPECT_EQ(v, other->value(p.id).value_or(NAN)) << p.name;
                    copy[p.id] = v;
                }
                break;
            }
            case Restoration: {
                // The validator's own sequence: one state taken first; then for each parameter
                // its value read, a random value sent, that state set; the value read must be the
                // one read before, and the state taken again the very bytes of the first.
                const auto saved = inst->save_state();
                ASSERT_TRUE(saved);
                for (const auto& p : params) {
                    if (!p.automatable) continue;
                    const double before = inst->value(p.id).value_or(NAN);
                    send({{p.id, uniform(p.min, p.max)}});
                    ASSERT_TRUE(inst->load_state(*saved));
                    EXPECT_EQ(inst->value(p.id).value_or(NAN), before) << p.name << " not restored";
                }
                // The host reads every value again after a state load.
                for (const auto& p : params)
                    copy[p.id] = inst->value(p.id).value_or(NAN);
                EXPECT_EQ(inst->save_state(), saved) << "the state set is not the state taken";
                break;
            }
            case kSteps:
                break;
            }
            for (const auto& p : params)
                ASSERT_EQ(inst->value(p.id), copy[p.id]) << p.name << " not as the host holds it";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Apis, PluginTest,
                         ::testing::Values(Target{Api::Clap, false}, Target{Api::Vst3, false},
                                           Target{Api::Clap, true}, Target{Api::Vst3, true}),
                         [](const auto& info) {
                             return std::string(host::api_name(info.param.api)) +
                                    (info.param.fake ? "_fake" : "");
                         });

} // namespace
