// The processing call never allocates: the allocation counter (global operator new replaced)
// counts what the plug-in's process call allocates, through both standards, on both plug-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "framework/wrapper/wrapper.h"
#include "tests/host/host.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/xvfb.h"

namespace {

using host::Api;

void count_in_process(bool entering) {
    if (entering)
        alloc_counter::start_counting();
    else
        alloc_counter::stop_counting();
}

struct Case {
    Api api;
    bool fake;
};

class AllocTest : public ::testing::TestWithParam<Case> {};

TEST_P(AllocTest, ProcessDoesNotAllocate) {
    const Case c = GetParam();
    std::string error;
    auto lib =
        host::Library::open(c.api, c.fake ? host::fake_plugin_path(c.api) : host::plugin_path(c.api), &error);
    ASSERT_TRUE(lib) << error;
    auto inst = lib->create();
    ASSERT_TRUE(inst && inst->activate(48000.0, 512));
    std::vector<host::ParamInfo> params;
    for (const auto& p : inst->params())
        if (!p.hidden) params.push_back(p);

    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    host::process_hook = count_in_process;
    const size_t before = alloc_counter::count();
    using K = host::NoteEvent::Kind;
    for (int i = 0; i < 300; ++i) {
        host::Block b;
        // Calls of no samples among them (their notes wait for the next call), and one flood of
        // releases that overfills the event buffer.
        b.frames = i % 7 == 5 ? 0 : i % 3 == 0 ? 512 : 1 + static_cast<uint32_t>(i * 37 % 511);
        if (i == 150)
            for (int k = 0; k < 20000; ++k)
                b.notes.push_back({static_cast<uint32_t>(k % 512), K::Off, 30 + k % 3, 0, 0.0});
        b.tempo = 100.0 + i % 50;
        if (i % 4 == 0) b.notes.push_back({0, K::On, 40 + i % 40, 0, 0.8});
        if (i % 4 == 2) b.notes.push_back({b.frames / 2, K::Off, 40 + (i - 2) % 40, 0, 0.0});
        if (i % 9 == 0) b.notes.push_back({1, K::Cc, 0, 0, 0.6, 1});
        if (i % 11 == 0) b.notes.push_back({1, K::PitchBend, 0, 0, 0.7});
        if (c.api == Api::Clap && i % 13 == 0) b.tempo_changes.push_back({b.frames / 3, 133.0});
        for (size_t k = 0; k < params.size() && k < 12; ++k) {
            const auto& p = params[(i + k) % params.size()];
            b.params.push_back({static_cast<uint32_t>(k) % std::max(b.frames, 1u), p.id,
                                p.steps ? 0.0 : 0.3 + 0.01 * (i % 10)});
        }
        ASSERT_TRUE(inst->process(b, out));
    }
    host::process_hook = nullptr;
    EXPECT_EQ(alloc_counter::count() - before, 0u);
}

// Gestures from the editor drained into the host's output events allocate nothing either.
TEST(AllocGestures, DrainingGesturesInProcessDoesNotAllocate) {
    setenv("FAKESYNTH_GESTURES", "1", 1);
    std::string error;
    auto lib = host::Library::open(Api::Clap, host::fake_plugin_path(Api::Clap), &error);
    ASSERT_TRUE(lib) << error;
    auto inst = lib->create();
    ASSERT_TRUE(inst && inst->activate(48000.0, 512));
    ASSERT_TRUE(inst->gui_open(1, 1.0));
    const uint32_t secret = fw::host_param_id("secret");
    // The editor's script runs on its own thread.
    ASSERT_TRUE(test_support::wait_until([&] { return inst->value(secret).value_or(0.0) == 1.0; },
                                         std::chrono::milliseconds(5000)));
    std::vector<float> l(64), r(64);
    float* out[2] = {l.data(), r.data()};
    host::process_hook = count_in_process;
    const size_t before = alloc_counter::count();
    ASSERT_TRUE(inst->process(host::Block{64, {}, {}, {}, {}}, out));
    host::process_hook = nullptr;
    EXPECT_EQ(alloc_counter::count() - before, 0u);
    EXPECT_EQ(inst->take_gestures().size(), 9u);
    inst->gui_close();
    unsetenv("FAKESYNTH_GESTURES");
}

// The counter sees allocations made inside the loaded library (else the test above proves nothing).
TEST(AllocCounter, SeesThePluginsAllocations) {
    std::string error;
    auto lib = host::Library::open(Api::Clap, host::fake_plugin_path(Api::Clap), &error);
    ASSERT_TRUE(lib) << error;
    auto inst = lib->create();
    ASSERT_TRUE(inst);
    const std::string state(100000, ' ');
    alloc_counter::Guard guard;
    inst->load_state(state); // the plug-in gathers the bytes into a string of its own
    EXPECT_GT(guard.allocations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Plugins, AllocTest,
                         ::testing::Values(Case{Api::Clap, false}, Case{Api::Vst3, false},
                                           Case{Api::Clap, true}, Case{Api::Vst3, true}),
                         [](const auto& info) {
                             return std::string(host::api_name(info.param.api)) +
                                    (info.param.fake ? "_fake" : "_orvel");
                         });

} // namespace
