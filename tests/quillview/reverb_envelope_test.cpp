// The reverb display's envelope worker: results off the drawing thread, kept and reused, and a
// close that abandons a run. Also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "quillview/src/widgets/reverb_envelope.h"

namespace {

TEST(ReverbEnvelopes, WorkerRunsOffTheDrawAndKeepsRecentResults) {
    auto redraw = std::make_shared<std::atomic<bool>>(false);
    ui::ReverbEnvelopes envs(redraw);
    const ui::ReverbSettings a{0.5f, 0.5f, 1.0f, 0.0f, 0}, b{0.8f, 0.5f, 1.0f, 0.0f, 2};
    EXPECT_EQ(envs.get(a), nullptr) << "nothing finished yet";
    envs.wait_idle();
    EXPECT_TRUE(redraw->exchange(false)) << "a finished run asks for a frame";
    const auto ea = envs.get(a);
    ASSERT_TRUE(ea);
    EXPECT_EQ(ea->key, ui::reverb_envelope_key(a));
    EXPECT_EQ(envs.get(b), ea) << "the last finished one meanwhile";
    envs.wait_idle();
    ASSERT_TRUE(envs.get(b));
    EXPECT_EQ(envs.get(b)->key, ui::reverb_envelope_key(b));
    EXPECT_EQ(envs.get(a), ea) << "an earlier result is reused";
    envs.wait_idle();
    EXPECT_EQ(envs.runs(), 2u);
    // Same as the offline run on this thread.
    const auto direct = ui::compute_reverb_envelope(ui::reverb_envelope_key(b), 0.0f);
    EXPECT_EQ(direct->envelope[100].left, envs.get(b)->envelope[100].left);
}

// Destroying the worker mid-run abandons the run and joins.
TEST(ReverbEnvelopes, ClosingMidRunJoins) {
    auto envs = std::make_unique<ui::ReverbEnvelopes>();
    envs->get({0.9f, 0.1f, 1.0f, 0.1f, 1});
    envs.reset();
    SUCCEED();
}

// The editor thread asks for new settings every step while the worker computes (a knob drag).
TEST(ReverbEnvelopes, RequestsWhileComputing) {
    ui::ReverbEnvelopes envs;
    std::shared_ptr<const ui::ReverbEnvelope> last;
    for (int i = 0; i < 200; ++i) {
        auto e = envs.get({float(i % 40) / 40.0f, 0.5f, 1.0f, 0.0f, uint8_t(i % 3)});
        if (e) last = e;
    }
    envs.wait_idle();
    const ui::ReverbSettings final_settings{float(199 % 40) / 40.0f, 0.5f, 1.0f, 0.0f, uint8_t(199 % 3)};
    const auto e = envs.get(final_settings);
    ASSERT_TRUE(e) << "the last request is the one finished";
    EXPECT_EQ(e->key, ui::reverb_envelope_key(final_settings));
    EXPECT_LT(envs.runs(), 200u) << "superseded requests are dropped";
}

} // namespace
