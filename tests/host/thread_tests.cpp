// The wrappers under threads a host adds of its own: its own program, so that the
// ThreadSanitizer build runs it with the engine's cross-thread tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "framework/wrapper/wrapper.h"
#include "tests/host/host.h"

namespace {

using host::Api;
using host::Gesture;

// A host that saves and loads state on a thread of its own (autosave does) every few
// milliseconds while the editor drags a knob: VST3's beginEdit, performEdit and endEdit still
// reach the host on its UI thread alone, each gesture balanced, none left open.
TEST(Threads, Vst3GesturesReachTheHostOnItsUiThreadWhileAnotherSavesAndLoads) {
    setenv("FAKESYNTH_GESTURES", "2", 1);
    std::string error;
    auto lib = host::Library::open(Api::Vst3, host::fake_plugin_path(Api::Vst3), &error);
    ASSERT_TRUE(lib) << error;
    auto inst = lib->create();
    ASSERT_TRUE(inst && inst->activate(48000.0, 256));
    const auto saved = inst->save_state();
    ASSERT_TRUE(saved);
    std::atomic<bool> done{false};
    std::atomic<int> state_calls{0};
    std::thread autosave([&] {
        while (!done.load()) {
            if (inst->save_state()) ++state_calls;
            if (inst->load_state(*saved)) ++state_calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int opening = 0; opening < 10; ++opening) {
        ASSERT_TRUE(inst->gui_open(1, 1.0)); // FakeSynth's editor drags from its own thread
        for (int i = 0; i < 20; ++i) {
            inst->idle(); // the host's run loop: the timer passes the gestures on
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        inst->gui_close();
    }
    done = true;
    autosave.join();
    inst->idle();
    unsetenv("FAKESYNTH_GESTURES");
    EXPECT_GT(state_calls.load(), 20);

    const std::vector<Gesture> got = inst->take_gestures();
    ASSERT_GT(got.size(), 200u);
    const uint32_t gain = fw::host_param_id("gain");
    bool open = false;
    size_t off_main = 0, unbalanced = 0;
    for (const Gesture& g : got) {
        off_main += !g.on_main_thread;
        EXPECT_EQ(g.id, gain);
        switch (g.kind) {
        case Gesture::Kind::Begin:
            unbalanced += open;
            open = true;
            break;
        case Gesture::Kind::Value:
            unbalanced += !open;
            break;
        case Gesture::Kind::End:
            unbalanced += !open;
            open = false;
            break;
        }
    }
    EXPECT_EQ(off_main, 0u) << "gestures reached the host on the state thread";
    EXPECT_EQ(unbalanced, 0u) << "a begin while open, or a value or an end outside a gesture";
    EXPECT_FALSE(open) << "a gesture left open";
}

} // namespace
