// Voice rendering cost: ns per output sample for one and for eight voices, and the
// real-time factor at 48 kHz (seconds of audio rendered per second).
#include <array>
#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

#include "quillkit/src/params/enums.h"
#include "src/dsp/modulation.h"
#include "src/dsp/voice.h"

namespace {

using namespace orvel;

constexpr float kRate = 48000.0f;
// One benchmark iteration renders 480 samples, 10 ms of sound at 48 kHz.
constexpr int kBlock = 480;

enum Case { FofInit, FofWorst, VosimInit };

// Starts the voices, runs them past their onset, then times blocks of summed output. The
// parameters and modulation stay constant, so this is the cost of render() alone. The voice count
// comes from the benchmark argument and must not exceed 8, the size of both arrays.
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
    // A single voice plays note 60 instead of the chord's lowest, 48; the worst case keeps 79.
    if (voices == 1) notes[0] = c == FofWorst ? 79 : 60;

    auto v = std::make_unique<std::array<SynthVoice, 8>>();
    for (int i = 0; i < voices; ++i)
        (*v)[i].start(VoiceStart{{}, uint64_t(i + 1), 0.8f, 0.88f, notes[i]});
    // Depends on the sample rate alone, so it is computed once outside the loops; about 0.998 at
    // 48 kHz.
    const float dc = std::exp(-94.24778f / kRate);
    // Past the first grains' build-up.
    for (int n = 0; n < 4800; ++n)
        for (int i = 0; i < voices; ++i)
            (*v)[i].render(p, m, kRate, dc);

    // The voices are not restarted between iterations: each block continues the same held notes
    // where the last one ended.
    for (auto _ : state) {
        float sum = 0.0f;
        for (int n = 0; n < kBlock; ++n)
            for (int i = 0; i < voices; ++i)
                sum += (*v)[i].render(p, m, kRate, dc);
        // Uses the sum, so the compiler cannot drop the render calls as dead code.
        benchmark::DoNotOptimize(sum);
    }
    // Counts output samples, not samples per voice, so the eight-voice figure is the cost of all
    // eight together.
    const double samples = double(state.iterations()) * kBlock;
    // A rate is samples per second; inverting it gives seconds per sample.
    state.counters["time_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // For example, 1000 iterations make 480000 samples, 10 s of sound; if they took 0.5 s, the
    // factor is 20.
    state.counters["x_realtime"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}

// The Init sound with the per-voice modulation steps an engine runs each sample:
// envelopes, both LFOs, the sources, the Init routes, the renderer record and pan.
void BM_FofInitModulated(benchmark::State& state) {
    const int voices = int(state.range(0));
    const VoiceParams p;
    const std::array<uint8_t, 8> notes{48, 52, 55, 60, 64, 67, 72, 76};
    auto v = std::make_unique<std::array<SynthVoice, 8>>();
    // Index 3 is note 60, so the single voice plays the same note as in run() and the two results
    // can be compared.
    for (int i = 0; i < voices; ++i)
        (*v)[i].start(VoiceStart{{}, uint64_t(i + 1), 0.8f, 0.88f, notes[voices == 1 ? 3 : i]});
    auto route = [](ModSource s, ModDest d, float a) {
        return RouteSlot{a, uint8_t(d), kNoVia, uint8_t(s), false, false};
    };
    // The two routes to None keep all eight slots filled, so route_sums gets a full table.
    const RouteSlots routes{route(ModSource::Env1, ModDest::Amp, 1.0f),
                            route(ModSource::ModWheel, ModDest::VibratoDepth, 0.5f),
                            route(ModSource::Aftertouch, ModDest::VowelY, 0.3f),
                            route(ModSource::Velocity, ModDest::FormantShift, 0.1f),
                            route(ModSource::Velocity, ModDest::Bandwidth, 0.2f),
                            route(ModSource::Breath, ModDest::Breath, 0.5f),
                            route(ModSource::Lfo2, ModDest::None, 0.0f),
                            route(ModSource::Velocity, ModDest::None, 0.0f)};
    const std::array<LfoFrame, 2> lfos{LfoFrame{turn_increment(0.3f, kRate), 0, 0.0f},
                                       LfoFrame{turn_increment(2.0f, kRate), 1, 0.0f}};
    const EnvValues e1{0.08f, 0.3f, 0.8f, 0.6f}, e2{0.005f, 0.4f, 0.0f, 0.4f};
    const ModSourceValues controllers{};
    const float dc = std::exp(-94.24778f / kRate);
    // Renders one output sample of all voices. The lambda works on the shared voices by reference,
    // so the warm-up and the timed loop advance the same state.
    auto step = [&] {
        float left = 0.0f, right = 0.0f;
        for (int i = 0; i < voices; ++i) {
            SynthVoice& voice = (*v)[i];
            // Both envelopes tick before voice_sources reads the voice, so the routes work with
            // this sample's envelope state.
            voice.env1.tick(voice.key_released, e1, kRate);
            voice.env2.tick(voice.key_released, e2, kRate);
            // The sums are worked out once per voice and sample, then used three times: for the
            // renderer's modulation, the level and the pan.
            const ModDestValues sums =
                ModMatrix::route_sums(routes, voice_sources(voice, lfos, controllers, 1.0f / kRate));
            const float x = voice.render(p, voice_modulation(sums, 1.0f), kRate, dc);
            const float out = amp_factor(sums) * x * voice.curved_velocity;
            const auto g = voice_pan_gains(voice, sums[ModDest::Pan], 0.3f);
            left += out * g[0];
            right += out * g[1];
        }
        // Adding both channels makes the result depend on each pan gain, so neither can be
        // optimized away.
        return left + right;
    };
    // The same 4800 samples of warm-up as in run(), 0.1 s, before timing starts.
    for (int n = 0; n < 4800; ++n)
        step();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int n = 0; n < kBlock; ++n)
            sum += step();
        benchmark::DoNotOptimize(sum);
    }
    const double samples = double(state.iterations()) * kBlock;
    // The same counters as in run(), so the difference from BM_FofInit shows what the modulation
    // steps cost.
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

// Each Arg becomes state.range(0), the number of voices.
BENCHMARK(BM_FofInit)->Arg(1)->Arg(8);
BENCHMARK(BM_FofWorst)->Arg(1)->Arg(8);
BENCHMARK(BM_VosimInit)->Arg(1)->Arg(8);
BENCHMARK(BM_FofInitModulated)->Arg(1)->Arg(8);
BENCHMARK_MAIN();
