// The audio path never allocates: global operator new is counted while process runs.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "tests/support/alloc_counter.h"

namespace orvel::test {
namespace {

TEST(RealTime, ProcessNeverAllocates) {
    OrvelPlugin p;
    // Every effect on, so every effect's path runs.
    auto map = p.synth_params().param_map();
    for (auto& e : map)
        if (e.id.size() > 3 && e.id.rfind("_on") == e.id.size() - 3) e.param->set_normalized(1.0f);
    ASSERT_TRUE(p.initialize(48000.0f, 512));
    p.reset();

    std::vector<fw::Event> events;
    events.reserve(64);
    for (int i = 0; i < 12; ++i)
        events.push_back(note_on(static_cast<uint32_t>(i * 5), 48 + i * 3));
    events.push_back(control(70, 64, 1.0f));
    events.push_back(control(80, 1, 0.7f));
    fw::Event pv;
    pv.type = fw::Event::Type::ParamValue;
    pv.offset = 90;
    pv.param = map[5].param.param;
    pv.value = 0.3f;
    events.push_back(pv);
    events.push_back(control(100, 120, 0.0f));

    std::vector<float> l(512), r(512);
    float* ch[2] = {l.data(), r.data()};
    fw::AudioBuffer buf{ch, 2, 512};
    fw::ProcessContext ctx;
    fw::LatencyCell latency;
    ctx.latency = &latency;

    // Editor notes land in the queue's reserved room.
    p.note_queue()->push(GuiNoteEvent::note_on(60, 1.0f));

    alloc_counter::Guard guard;
    for (int block = 0; block < 200; ++block) {
        ctx.events = block == 0 ? std::span<const fw::Event>(events) : std::span<const fw::Event>();
        p.process(buf, ctx);
        p.reset();
    }
    EXPECT_EQ(guard.allocations(), 0u);
}

} // namespace
} // namespace orvel::test
