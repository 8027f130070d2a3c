// Nanoseconds per stereo sample of the effect chain at 48 kHz: the whole chain with
// every effect on, and each effect alone (items processed = samples).
#include <benchmark/benchmark.h>
#include <numbers>

#include <cmath>
#include <memory>

#include "quillkit/src/effects/chain/fx_chain.h"

namespace {

using namespace orvel;

constexpr float kRate = 48000.0f;

// Parameters shared by every benchmark here. They only set amounts, with each mix at 0.5; which
// effects take part is decided by the switches passed to run().
FxSampleParams all_on() {
    FxSampleParams p;
    p.filter_mix = p.dist_mix = p.chorus_mix = p.flanger_mix = 0.5f;
    p.delay_mix = p.reverb_mix = p.eq_mix = p.rotary_mix = 0.5f;
    p.dist_drive = 4.0f;
    p.dist_presence = 3.0f;
    p.chorus_voices = 4;
    p.chorus_tone = 9000.0f;
    p.chorus_drift = 0.4f;
    p.flanger_damp = 6000.0f;
    p.eq_low_cut = 40.0f;
    p.eq_low_gain = 3.0f;
    p.eq_mid_gain = -4.0f;
    p.eq_high_gain = 2.0f;
    p.eq_high_cut = 16000.0f;
    p.rotary_speed = 2;
    return p;
}

// Times one process_sample call per iteration, so the iteration count is also the sample count.
// The sine that feeds the chain is computed inside the loop and is part of the measured time.
void run(benchmark::State& state, const FxSampleParams& p, const EffectSwitches& on) {
    auto chain = std::make_unique<FxChain>(kRate);
    chain->set_enabled_and_order(on, kDefaultEffectOrder);
    float phase = 0.0f;
    // 4800 samples are 0.1 s at 48 kHz, run before timing starts.
    for (int i = 0; i < 4800; ++i)
        chain->process_sample(p, 0.1f, 0.1f); // past the fades
    for (auto _ : state) {
        phase += 0.0123f;
        // Wrapping keeps the float phase small, so adding 0.0123 does not lose precision over a
        // long run. One subtraction is enough because the step is far below a full turn.
        if (phase > 2.0f * std::numbers::pi_v<float>) phase -= 2.0f * std::numbers::pi_v<float>;
        const float x = 0.3f * std::sin(phase);
        const StereoPair y = chain->process_sample(p, x, -x);
        benchmark::DoNotOptimize(y);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FullChain(benchmark::State& state) {
    EffectSwitches on;
    on.fill(true);
    run(state, all_on(), on);
}
BENCHMARK(BM_FullChain);

void BM_Effect(benchmark::State& state) {
    const auto kind = static_cast<size_t>(state.range(0));
    state.SetLabel(kEffectKindNames[kind]);
    // The braces start every switch at false, so only the chosen effect is on.
    EffectSwitches on{};
    on[kind] = true;
    run(state, all_on(), on);
}
// DenseRange includes both ends, giving eight runs; each value indexes both the name table and the
// switches.
BENCHMARK(BM_Effect)->DenseRange(0, 7);

void BM_ReverbType(benchmark::State& state) {
    FxSampleParams p = all_on();
    p.reverb_type = static_cast<uint8_t>(state.range(0));
    EffectSwitches on{};
    on[static_cast<size_t>(EffectKind::Reverb)] = true;
    state.SetLabel(p.reverb_type == 0 ? "Room" : p.reverb_type == 1 ? "Hall" : "Plate");
    run(state, p, on);
}
BENCHMARK(BM_ReverbType)->DenseRange(0, 2);

void BM_DelayType(benchmark::State& state) {
    FxSampleParams p = all_on();
    p.delay_type = static_cast<uint8_t>(state.range(0));
    EffectSwitches on{};
    on[static_cast<size_t>(EffectKind::Delay)] = true;
    static const char* const names[] = {"Digital", "Ping-Pong", "Tape", "BBD"};
    state.SetLabel(names[p.delay_type]);
    run(state, p, on);
}
// The range must stay within the four entries of names, which is indexed unchecked.
BENCHMARK(BM_DelayType)->DenseRange(0, 3);

} // namespace

BENCHMARK_MAIN();
