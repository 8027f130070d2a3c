#include "src/dsp/grain_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace orvel;

constexpr double kPi = 3.14159265358979323846;

// One grain as the bank should play it: rise, hold and fade by its age, a sine at `omega`.
struct ModelGrain {
    uint64_t birth;
    uint32_t length, rise, release_start;
    int formant;
    double omega;

    double value(uint64_t now) const {
        const double a = double(now - birth);
        double env = 1.0;
        if (a < rise)
            env = 0.5 - 0.5 * std::cos(kPi * a / rise);
        else if (a >= release_start)
            env = 0.5 + 0.5 * std::cos(kPi * (a - release_start) / double(length - release_start));
        return env * std::sin(omega * a);
    }
};

// Births at random spacings with random rises and lengths, so that groups in every block
// change stage on their own samples, ends and births share samples, and the bank often runs
// full (the oldest giving way). Each sample, the sum and the counts follow the model.
TEST(GrainBank, EveryGroupChangesStageOnItsOwnSamples) {
    GrainBank bank;
    bank.clear();
    std::vector<ModelGrain> model;
    uint32_t rng = 12345u;
    const auto next = [&](uint32_t n) {
        rng = rng * 1664525u + 1013904223u;
        return (rng >> 8) % n;
    };
    uint64_t birth_at = 0;
    int full_births = 0, shared_samples = 0;
    for (uint64_t now = 0; now < 20000; ++now) {
        bank.process_events();
        const size_t before = model.size();
        std::erase_if(model, [&](const ModelGrain& g) { return now - g.birth >= g.length; });
        const bool ended = model.size() < before;
        if (now == birth_at) {
            birth_at = now + 1 + next(6);
            GrainEnvelope e;
            e.length = 4 + next(300);
            e.rise = 1 + next(e.length / 2);
            const uint32_t fade = 1 + next(e.length - e.rise);
            e.release_start = e.length - fade;
            e.step_re = float(std::cos(kPi / e.rise));
            e.step_im = float(std::sin(kPi / e.rise));
            e.release_step_re = float(std::cos(kPi / fade));
            e.release_step_im = float(std::sin(kPi / fade));
            std::vector<ModelGrain> group;
            for (int k : {0, 3}) {
                if (k == 3 && next(2) == 0) continue;
                group.push_back({now, e.length, e.rise, e.release_start, k, 0.01 + 0.3 * next(100) / 100.0});
            }
            // Every group has a formant 0 grain: 32 of them fill the bank.
            if (std::count_if(model.begin(), model.end(),
                              [](const ModelGrain& g) { return g.formant == 0; }) == GrainBank::kPerFormant) {
                uint64_t oldest = model.front().birth;
                for (const ModelGrain& g : model)
                    oldest = std::min(oldest, g.birth);
                std::erase_if(model, [&](const ModelGrain& g) { return g.birth == oldest; });
                ++full_births;
            }
            shared_samples += ended;
            const int id = bank.open_group(e);
            for (const ModelGrain& g : group) {
                bank.add(id, g.formant, 1.0f, 1.0f, 0.0f, float(std::cos(g.omega)), float(std::sin(g.omega)));
                model.push_back(g);
            }
        }
        double expected = 0.0;
        int per_formant[GrainBank::kFormants] = {};
        for (const ModelGrain& g : model) {
            expected += g.value(now);
            ++per_formant[g.formant];
        }
        ASSERT_EQ(bank.count(), int(model.size())) << now;
        ASSERT_EQ(bank.count(0), per_formant[0]) << now;
        ASSERT_EQ(bank.count(3), per_formant[3]) << now;
        ASSERT_NEAR(bank.render_sample(), expected, 2e-3) << now;
    }
    EXPECT_GT(full_births, 20);
    EXPECT_GT(shared_samples, 20);
}

} // namespace
