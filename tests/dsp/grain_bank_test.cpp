#include "src/dsp/grain_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace orvel;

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
            env = 0.5 - 0.5 * std::cos(std::numbers::pi * a / rise);
        else if (a >= release_start)
            env =
                0.5 + 0.5 * std::cos(std::numbers::pi * (a - release_start) / double(length - release_start));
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
            e.step_re = float(std::cos(std::numbers::pi / e.rise));
            e.step_im = float(std::sin(std::numbers::pi / e.rise));
            e.release_step_re = float(std::cos(std::numbers::pi / fade));
            e.release_step_im = float(std::sin(std::numbers::pi / fade));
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

// Grains retuned in flight sound from then on as grains born at the new formant would:
// their amplitude scaled, their oscillators where the new formant's would stand by now
// (the time since their periods' starts, sub-sample offsets included).
TEST(GrainBank, RetunedGrainsSoundAsIfBornAtTheNewFormant) {
    const auto envelope = [](float offset) {
        GrainEnvelope e;
        e.length = 400;
        e.rise = 40;
        e.release_start = 300;
        e.env_re = float(std::cos(std::numbers::pi * offset / 40));
        e.env_im = float(std::sin(std::numbers::pi * offset / 40));
        e.step_re = float(std::cos(std::numbers::pi / 40));
        e.step_im = float(std::sin(std::numbers::pi / 40));
        e.release_step_re = float(std::cos(std::numbers::pi / 100));
        e.release_step_im = float(std::sin(std::numbers::pi / 100));
        e.release_phasor_re = float(std::cos(std::numbers::pi * offset / 100));
        e.release_phasor_im = float(std::sin(std::numbers::pi * offset / 100));
        e.offset = offset;
        return e;
    };
    struct Formant {
        double omega, decay; // per sample
    };
    const Formant from{0.05, -0.004}, to{0.09, -0.002};
    const auto add = [&](GrainBank& bank, const Formant& f, float offset, float amp) {
        const int g = bank.open_group(envelope(offset));
        const double r = std::exp(f.decay * offset);
        bank.add(g, 1, amp, float(r * std::cos(f.omega * offset)), float(r * std::sin(f.omega * offset)),
                 float(std::exp(f.decay) * std::cos(f.omega)), float(std::exp(f.decay) * std::sin(f.omega)));
    };
    GrainBank retuned, reference;
    retuned.clear();
    reference.clear();
    const float offsets[] = {0.3f, 0.8f, 0.0f};
    for (int birth = 0; birth < 3; ++birth) {
        add(retuned, from, offsets[birth], 1.0f);
        add(reference, to, offsets[birth], 0.5f);
        for (int i = 0; i < 37; ++i) {
            retuned.process_events();
            reference.process_events();
            retuned.render_sample();
            reference.render_sample();
        }
    }
    retuned.retune(1, 0.5f, float(to.omega), float(to.decay), float(std::exp(to.decay) * std::cos(to.omega)),
                   float(std::exp(to.decay) * std::sin(to.omega)));
    for (int i = 0; i < 400; ++i) {
        retuned.process_events();
        reference.process_events();
        ASSERT_NEAR(retuned.render_sample(), reference.render_sample(), 2e-5f) << "sample " << i;
    }
}

} // namespace
