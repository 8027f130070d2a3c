// The host context the wrappers hand to the editor: the parameter changes at once, the gestures
// queue balanced in order, and a queue that fills up loses no final value and no end.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/wrapper/editor_glue.h"

namespace {

struct TwoParams final : fw::Params {
    fw::FloatParam a{"A", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::IntParam b{"B", 0, fw::IntRange{0, 4}};
    std::vector<fw::ParamMapEntry> param_map() override { return {{"a", a, ""}, {"b", b, ""}}; }
};

using Kind = fw::GestureEvent::Kind;

struct Fixture {
    TwoParams params;
    std::vector<fw::ParamMapEntry> map = params.param_map();
    fw::ParamTable table{map};
    int notified = 0;
    uint32_t id_a = fw::host_param_id("a");
    uint32_t id_b = fw::host_param_id("b");

    std::vector<fw::GestureEvent> drain(fw::QueuedHostContext& c) {
        std::vector<fw::GestureEvent> out;
        fw::GestureEvent e;
        while (c.pop(e))
            out.push_back(e);
        return out;
    }
};

TEST(HostContext, GesturesQueueInOrderAndTheParameterChangesAtOnce) {
    Fixture f;
    fw::QueuedHostContext c(fw::PluginApi::Vst3, f.table, [&] { ++f.notified; });
    EXPECT_EQ(c.plugin_api(), fw::PluginApi::Vst3);
    c.begin_set_parameter(f.params.a);
    c.begin_set_parameter(f.params.a); // ignored
    c.set_parameter_normalized(f.params.a, 0.25f);
    EXPECT_FLOAT_EQ(f.params.a.normalized(), 0.25f);
    c.set_parameter_normalized(f.params.a, 2.0f); // clamped
    EXPECT_FLOAT_EQ(f.params.a.normalized(), 1.0f);
    c.end_set_parameter(f.params.a);
    c.end_set_parameter(f.params.a); // ignored
    // Outside a gesture: one whole gesture, with the value as the stepped parameter holds it.
    c.set_parameter_normalized(f.params.b, 0.6f);
    const auto ev = f.drain(c);
    ASSERT_EQ(ev.size(), 7u);
    const Kind kinds[] = {Kind::Begin, Kind::Value, Kind::Value, Kind::End,
                          Kind::Begin, Kind::Value, Kind::End};
    for (size_t i = 0; i < ev.size(); ++i)
        EXPECT_EQ(ev[i].kind, kinds[i]) << i;
    EXPECT_EQ(ev[0].id, f.id_a);
    EXPECT_FLOAT_EQ(ev[2].normalized, 1.0f);
    EXPECT_EQ(ev[5].id, f.id_b);
    EXPECT_FLOAT_EQ(ev[5].normalized, f.params.b.normalized());
    EXPECT_FLOAT_EQ(ev[5].normalized, 0.5f); // 0.6 of 0..4 snaps to 2
    EXPECT_GT(f.notified, 0);
}

TEST(HostContext, UnknownParametersAreIgnored) {
    Fixture f;
    fw::FloatParam stranger{"X", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::QueuedHostContext c(fw::PluginApi::Clap, f.table, nullptr);
    c.begin_set_parameter(stranger);
    c.set_parameter_normalized(stranger, 0.1f);
    c.end_set_parameter(stranger);
    EXPECT_EQ(c.queue().size(), 0u);
    EXPECT_FLOAT_EQ(stranger.normalized(), 0.5f);
}

TEST(HostContext, OpenGesturesAreEndedAtClose) {
    Fixture f;
    fw::QueuedHostContext c(fw::PluginApi::Clap, f.table, nullptr);
    c.begin_set_parameter(f.params.a);
    c.begin_set_parameter(f.params.b);
    EXPECT_EQ(c.open_gestures(), 2u);
    c.end_open_gestures();
    EXPECT_EQ(c.open_gestures(), 0u);
    const auto ev = f.drain(c);
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[2].kind, Kind::End);
    EXPECT_EQ(ev[3].kind, Kind::End);
    EXPECT_NE(ev[2].id, ev[3].id);
}

// What the host makes of the events it received: every gesture balanced, no value outside
// one, and each parameter's last value.
struct HostView {
    std::map<uint32_t, int> depth;
    std::map<uint32_t, double> value;
    size_t events = 0;
    void take(const fw::GestureEvent& e) {
        ++events;
        int& d = depth[e.id];
        if (e.kind == Kind::Begin) {
            ASSERT_EQ(d, 0) << "a begin inside an open gesture of " << e.id;
            d = 1;
        } else if (e.kind == Kind::End) {
            ASSERT_EQ(d, 1) << "an end without a begin of " << e.id;
            d = 0;
        } else {
            ASSERT_EQ(d, 1) << "a value outside a gesture of " << e.id;
            value[e.id] = e.normalized;
        }
    }
};

// A host that drains late, a few events now and then, while the editor makes gestures at
// random: whatever did not fit is folded, and once drained the host's view is the
// instrument's, with every gesture ended.
TEST(HostContext, AHostThatDrainsLateEndsWithTheInstrumentsValues) {
    for (const size_t capacity : {size_t(3), size_t(16), size_t(256)}) {
        SCOPED_TRACE(capacity);
        Fixture f;
        fw::QueuedHostContext c(fw::PluginApi::Clap, f.table, nullptr, capacity);
        std::mt19937 rng{static_cast<unsigned>(capacity)};
        HostView host;
        fw::Param* params[] = {&f.params.a, &f.params.b};
        fw::GestureEvent e;
        for (int step = 0; step < 20000; ++step) {
            const int p = int(rng() % 2);
            switch (rng() % 6) {
            case 0:
                c.begin_set_parameter(*params[p]);
                break;
            case 1:
                c.end_set_parameter(*params[p]);
                break;
            default: // inside the gesture, or a whole one when none is open
                c.set_parameter_normalized(*params[p], float(rng() % 1000) / 999.0f);
                break;
            }
            if (rng() % 50 == 0) {
                for (int k = int(rng() % 8); k > 0 && c.pop(e); --k)
                    ASSERT_NO_FATAL_FAILURE(host.take(e));
            }
        }
        EXPECT_LE(c.queue().size(), c.queue().capacity());
        c.end_open_gestures();
        while (c.pop(e)) // the consumer alone moves the backlog in
            ASSERT_NO_FATAL_FAILURE(host.take(e));
        EXPECT_FALSE(c.pending());
        EXPECT_EQ(host.depth[f.id_a], 0);
        EXPECT_EQ(host.depth[f.id_b], 0);
        EXPECT_DOUBLE_EQ(host.value[f.id_a], f.params.a.host_normalized());
        EXPECT_DOUBLE_EQ(host.value[f.id_b], f.params.b.host_normalized());
        EXPECT_LT(host.events, 20000u * 3u);
    }
}

TEST(HostContext, AFullQueueFoldsAGestureIntoBeginLastValueEnd) {
    Fixture f;
    fw::QueuedHostContext c(fw::PluginApi::Clap, f.table, nullptr, 4);
    c.begin_set_parameter(f.params.a);
    for (int i = 0; i < 1000; ++i)
        c.set_parameter_normalized(f.params.a, float(i) / 1000.0f);
    c.end_set_parameter(f.params.a);
    // Two more complete gestures of the same parameter join the one the host has open.
    c.set_parameter_normalized(f.params.a, 0.25f);
    c.begin_set_parameter(f.params.a);
    c.set_parameter_normalized(f.params.a, 0.5f);
    c.end_set_parameter(f.params.a);
    // Another parameter's gesture, begun while the queue is full, keeps its begin.
    c.set_parameter_normalized(f.params.b, 1.0f);
    const auto ev = f.drain(c);
    std::string kinds;
    for (const auto& g : ev)
        kinds += std::string(g.kind == Kind::Begin   ? "B"
                             : g.kind == Kind::Value ? "V"
                                                     : "E") +
                 (g.id == f.id_a ? "a " : "b ");
    EXPECT_EQ(kinds, "Ba Va Va Va Va Ea Bb Vb Eb ");
    EXPECT_DOUBLE_EQ(ev[4].normalized, 0.5);
    EXPECT_DOUBLE_EQ(ev[7].normalized, 1.0);
}

TEST(HostContext, ConsumerOnAnotherThreadSeesEveryEventInOrder) {
    Fixture f;
    fw::QueuedHostContext c(fw::PluginApi::Clap, f.table, nullptr, 512);
    constexpr int kDrags = 2000;
    std::thread producer([&] {
        for (int i = 0; i < kDrags; ++i) {
            while (c.queue().capacity() - c.queue().size() < 80)
                std::this_thread::yield();
            c.begin_set_parameter(f.params.a);
            c.set_parameter_normalized(f.params.a, float(i % 100) / 100.0f);
            c.end_set_parameter(f.params.a);
        }
    });
    int seen = 0, depth = 0;
    fw::GestureEvent e;
    while (seen < 3 * kDrags) {
        if (!c.pop(e)) {
            std::this_thread::yield();
            continue;
        }
        const Kind want = seen % 3 == 0 ? Kind::Begin : seen % 3 == 1 ? Kind::Value : Kind::End;
        ASSERT_EQ(e.kind, want) << seen;
        depth += e.kind == Kind::Begin ? 1 : e.kind == Kind::End ? -1 : 0;
        ASSERT_GE(depth, 0);
        ++seen;
    }
    producer.join();
    EXPECT_EQ(depth, 0);
}

// An editor of 900 x 580 that keeps its aspect, as the wrappers see it.
struct AspectEditor final : fw::Editor {
    fw::LogicalSize size() const override { return {900.0, 580.0}; }
    bool can_resize() const override { return true; }
    bool keeps_aspect() const override { return true; }
};

TEST(HostContext, SizesStayWithinTheMinimumTheAspectAndTheLargestSide) {
    const AspectEditor e;
    const struct {
        uint32_t w, h;
        double scale;
        uint32_t want_w, want_h;
    } cases[] = {
        {1200, 800, 1.0, 1200, 773},
        {300, 2000, 1.0, 900, 580},
        {100000, 100000, 1.0, 8192, 5279},
        {4294967295u, 4294967295u, 1.0, 8192, 5279},
        {4294967295u, 1000, 1.0, 1552, 1000},
        {100000, 100000, 2.0, 8192, 5279},
        {100000, 100000, 8.0, 8192, 5279},
        {0, 0, 8.0, 7200, 4640}, // the minimum at the largest scale still fits
    };
    for (const auto& c : cases) {
        const fw::DeviceSize d = fw::constrain_size(e, {c.w, c.h}, c.scale);
        EXPECT_EQ(d.width, c.want_w) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_EQ(d.height, c.want_h) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_LE(std::max(d.width, d.height), fw::kMaxEditorPixels);
        // Adjusting again changes nothing.
        const fw::DeviceSize again = fw::constrain_size(e, d, c.scale);
        EXPECT_EQ(again.width, d.width);
        EXPECT_EQ(again.height, d.height);
    }
}

TEST(HostContext, DevicePixels) {
    EXPECT_EQ(fw::device_pixels(900.0, 1.5), 1350u);
    EXPECT_EQ(fw::device_pixels(580.0, 1.25), 725u);
    EXPECT_EQ(fw::device_pixels(0.1, 1.0), 1u);
    EXPECT_EQ(fw::sane_scale(std::nan("")), 1.0);
    EXPECT_EQ(fw::sane_scale(-2.0), 1.0);
    EXPECT_EQ(fw::sane_scale(2.0), 2.0);
    EXPECT_EQ(fw::sane_scale(50.0), 8.0);
    EXPECT_EQ(fw::sane_scale(0.1), 0.25);
    EXPECT_EQ(fw::sane_scale(INFINITY), 8.0);
}

} // namespace
