// The processing call never allocates: global operator new is replaced here and counts what
// the plug-in's process call allocates, through both standards, on both plug-ins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "framework/wrapper/wrapper.h"
#include "tests/host/host.h"
#include "tests/support/xvfb.h"

namespace {
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};

void* counted(std::size_t n, std::size_t align = 0) {
    if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (n == 0) n = 1;
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                                : std::malloc(n);
    if (!p) throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(std::size_t n) {
    return counted(n);
}
void* operator new[](std::size_t n) {
    return counted(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a) {
    return counted(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return counted(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

using host::Api;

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
    host::process_hook = [](bool entering) { t_counting = entering; };
    g_allocations = 0;
    using K = host::NoteEvent::Kind;
    for (int i = 0; i < 300; ++i) {
        host::Block b;
        b.frames = i % 3 == 0 ? 512 : 1 + static_cast<uint32_t>(i * 37 % 511);
        b.tempo = 100.0 + i % 50;
        if (i % 4 == 0) b.notes.push_back({0, K::On, 40 + i % 40, 0, 0.8});
        if (i % 4 == 2) b.notes.push_back({b.frames / 2, K::Off, 40 + (i - 2) % 40, 0, 0.0});
        if (i % 9 == 0) b.notes.push_back({1, K::Cc, 0, 0, 0.6, 1});
        if (i % 11 == 0) b.notes.push_back({1, K::PitchBend, 0, 0, 0.7});
        if (c.api == Api::Clap && i % 13 == 0) b.tempo_changes.push_back({b.frames / 3, 133.0});
        for (size_t k = 0; k < params.size() && k < 12; ++k) {
            const auto& p = params[(i + k) % params.size()];
            b.params.push_back(
                {static_cast<uint32_t>(k) % b.frames, p.id, p.steps ? 0.0 : 0.3 + 0.01 * (i % 10)});
        }
        ASSERT_TRUE(inst->process(b, out));
    }
    host::process_hook = nullptr;
    EXPECT_EQ(g_allocations.load(), 0);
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
    host::process_hook = [](bool entering) { t_counting = entering; };
    g_allocations = 0;
    ASSERT_TRUE(inst->process(host::Block{64, {}, {}, {}, {}}, out));
    host::process_hook = nullptr;
    EXPECT_EQ(g_allocations.load(), 0);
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
    g_allocations = 0;
    t_counting = true;
    inst->load_state(state); // the plug-in gathers the bytes into a string of its own
    t_counting = false;
    EXPECT_GT(g_allocations.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Plugins, AllocTest,
                         ::testing::Values(Case{Api::Clap, false}, Case{Api::Vst3, false},
                                           Case{Api::Clap, true}, Case{Api::Vst3, true}),
                         [](const auto& info) {
                             return std::string(host::api_name(info.param.api)) +
                                    (info.param.fake ? "_fake" : "_orvel");
                         });

} // namespace
