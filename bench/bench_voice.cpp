// Voice rendering cost: ns per output sample for one and for eight voices, and the
// real-time factor at 48 kHz (seconds of audio rendered per second).
#include <array>
#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

#include "src/dsp/voice.h"

namespace {

using namespace orvel;

constexpr float kRate = 48000.0f;
constexpr int kBlock = 480;

enum Case { FofInit, FofWorst, VosimInit };

void run(benchmark::State& state, Case c) {
    const int voices = int(state.range(0));
    VoiceParams p; // the Init sound
    VoiceModulation m;
    // The Init routes at velocity 0.8: Velocity -> FormantShift 0.1 and -> Bandwidth 0.2.
    m.formant_shift = 0.08f;
    m.bandwidth = 0.16f;
    std::array<uint8_t, 8> notes{48, 52, 55, 60, 64, 67, 72, 76};
    if (c == FofWorst) {
        p.length = 0.2f; // the longest grain the voice allows
        notes.fill(79);
    }
    if (c == VosimInit) p.vosim = true;
    if (voices == 1) notes[0] = c == FofWorst ? 79 : 60;

    auto v = std::make_unique<std::array<SynthVoice, 8>>();
    for (int i = 0; i < voices; ++i)
        (*v)[i].start(VoiceStart{{}, uint64_t(i + 1), 0.8f, 0.88f, notes[i]});
    const float dc = std::exp(-94.24778f / kRate);
    // Past the first grains' build-up.
    for (int n = 0; n < 4800; ++n)
        for (int i = 0; i < voices; ++i)
            (*v)[i].render(p, m, kRate, dc);

    for (auto _ : state) {
        float sum = 0.0f;
        for (int n = 0; n < kBlock; ++n)
            for (int i = 0; i < voices; ++i)
                sum += (*v)[i].render(p, m, kRate, dc);
        benchmark::DoNotOptimize(sum);
    }
    const double samples = double(state.iterations()) * kBlock;
    state.counters["time_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}

void BM_FofInit(benchmark::State& s) {
    run(s, FofInit);
}
void BM_FofWorst(benchmark::State& s) {
    run(s, FofWorst);
}
void BM_VosimInit(benchmark::State& s) {
    run(s, VosimInit);
}

} // namespace

BENCHMARK(BM_FofInit)->Arg(1)->Arg(8);
BENCHMARK(BM_FofWorst)->Arg(1)->Arg(8);
BENCHMARK(BM_VosimInit)->Arg(1)->Arg(8);
BENCHMARK_MAIN();
