// The set of smoothers that advances only the moving ones: its fields follow the
// parameters exactly as stepping every smoother every sample would.
#include <gtest/gtest.h>

#include <vector>

#include "quillkit/src/params/smoother_set.h"

namespace orvel {
namespace {

constexpr float kRate = 48000.0f;

struct Params {
    fw::FloatParam linear{"Linear", 1.0f, fw::FloatRange::linear(0.0f, 10.0f)};
    fw::FloatParam log{"Log", 100.0f, fw::FloatRange::linear(20.0f, 20000.0f)};
    fw::FloatParam plain{"Plain", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    Params() {
        linear.with_smoother(fw::Smoothing::linear(1.0f));
        log.with_smoother(fw::Smoothing::logarithmic(2.0f));
        for (fw::FloatParam* p : {&linear, &log, &plain})
            p->prepare(kRate);
    }
    std::vector<fw::FloatParam*> all() { return {&linear, &log, &plain}; }
};

TEST(SmootherSet, SkippingSettledSmoothersMatchesSteppingEveryOne) {
    // The reference steps every smoother every sample; the set steps them all only where
    // the engine does (the first sample and samples with changes) and the moving ones
    // elsewhere, with a field scale like the voice's ms-to-seconds.
    Params ref, got;
    float fields[3] = {};
    SmootherSet set;
    set.add(got.linear, fields[0], 0.001f);
    set.add(got.log, fields[1]);
    set.add(got.plain, fields[2]);
    struct Change {
        int at;
        int param;
        float value;
    };
    const Change changes[] = {{0, 0, 7.0f}, {10, 1, 5000.0f}, {30, 0, 2.0f}, {31, 2, 0.9f}, {200, 1, 30.0f}};
    bool settled_seen = false;
    for (int i = 0; i < 400; ++i) {
        bool changed = i == 0;
        for (const Change& c : changes) {
            if (c.at != i) continue;
            ref.all()[c.param]->set_plain(c.value);
            got.all()[c.param]->set_plain(c.value);
            changed = true;
        }
        if (changed)
            set.step_all();
        else
            set.step_moving();
        const float want[3] = {ref.linear.smoothed_next() * 0.001f, ref.log.smoothed_next(),
                               ref.plain.smoothed_next()};
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(fields[k], want[k]) << "sample " << i << ", parameter " << k;
        if (i > 150 && i < 200) settled_seen |= !set.moving();
    }
    EXPECT_TRUE(settled_seen);
    EXPECT_FALSE(set.moving());
}

} // namespace
} // namespace orvel
