// Per-sample parameter services on the audio thread: the effect destinations' modulated
// values, the synced delay time, the velocity curve and the slot order.
#include <benchmark/benchmark.h>

#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/fx/fx_params.h"
#include "quillkit/src/params/lfo/lfo_params.h"
#include "quillkit/src/params/velocity/velocity_params.h"

namespace {

// All 23 effect targets moved once: the worst case of one sample.
void BM_ModulatedValueAllTargets(benchmark::State& state) {
    orvel::FxParams fx(orvel::kFxDefaults);
    float offset = 0.01f;
    for (auto _ : state) {
        float sum = 0.0f;
        for (uint8_t t = 0; t < orvel::kFxTargetCount; ++t) {
            fw::FloatParam* p = fx.target_param(t);
            sum += fx.modulated_value(t, p->value(), offset);
        }
        benchmark::DoNotOptimize(sum);
        offset = -offset;
    }
}
BENCHMARK(BM_ModulatedValueAllTargets);

void BM_SyncedDelayTime(benchmark::State& state) {
    orvel::FxParams fx(orvel::kFxDefaults);
    fx.delay.sync->set_plain(7);
    float tempo = 120.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::FxParams::synced_delay_time(fx.delay, tempo));
        tempo += 0.001f;
    }
}
BENCHMARK(BM_SyncedDelayTime);

void BM_SyncRateAndVelocity(benchmark::State& state) {
    orvel::VelocityParams vel(0.6f);
    vel.curve->set_plain(0.4f);
    float v = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvel::sync_rate_hz(6, 128.0f));
        benchmark::DoNotOptimize(orvel::velocity_curve(vel, v));
        v = v > 1.0f ? 0.0f : v + 0.01f;
    }
}
BENCHMARK(BM_SyncRateAndVelocity);

void BM_ChainOrder(benchmark::State& state) {
    orvel::FxParams fx(orvel::kFxDefaults);
    for (auto _ : state)
        benchmark::DoNotOptimize(fx.chain_order());
}
BENCHMARK(BM_ChainOrder);

// A host's parameter value applied on the audio thread: the single-precision mapping the editor
// uses, and the exact double-precision one hosts get.
void BM_SetNormalized(benchmark::State& state) {
    fw::FloatParam p("High Freq", 6000.0f, fw::FloatRange::skewed(20.0f, 20000.0f, 0.25f));
    const bool host = state.range(0) != 0;
    double n = 0.1;
    for (auto _ : state) {
        if (host)
            p.set_host_normalized(n);
        else
            p.set_normalized(static_cast<float>(n));
        benchmark::DoNotOptimize(p.value());
        n = n > 0.9 ? 0.1 : n + 0.0001;
    }
}
BENCHMARK(BM_SetNormalized)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
