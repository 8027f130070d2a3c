// Whole-engine cost at 48 kHz, single thread: ns per sample and the real-time factor.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

#include "src/lib/orvel_plugin.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr uint32_t kBlock = 256;

enum class Scene { Init, FofWorst, Vosim, InitWithChain };

std::unique_ptr<orvel::OrvelPlugin> make(Scene scene) {
    auto p = std::make_unique<orvel::OrvelPlugin>();
    orvel::SynthParams& s = p->synth_params();
    if (scene == Scene::FofWorst) s.len->set_plain(100.0f); // the longest grains
    if (scene == Scene::Vosim) s.model->set_plain(1);
    if (scene == Scene::InitWithChain) {
        for (auto& e : s.param_map())
            if (e.id.size() > 3 && e.id.rfind("_on") == e.id.size() - 3) e.param->set_normalized(1.0f);
        s.fx.filter.mix->set_plain(0.5f);
    }
    p->initialize(kRate, kBlock);
    p->reset();
    return p;
}

void run(benchmark::State& state, Scene scene, int first_note) {
    auto p = make(scene);
    std::vector<fw::Event> notes;
    for (int i = 0; i < 8; ++i) {
        fw::Event e;
        e.type = fw::Event::Type::NoteOn;
        e.note = static_cast<int16_t>(scene == Scene::FofWorst ? first_note : first_note + i * 2);
        e.value = 1.0f;
        notes.push_back(e);
    }
    std::vector<float> l(kBlock), r(kBlock);
    float* ch[2] = {l.data(), r.data()};
    fw::AudioBuffer buf{ch, 2, kBlock};
    fw::ProcessContext ctx;
    ctx.events = notes;
    p->process(buf, ctx);
    ctx.events = {};
    for (int i = 0; i < 200; ++i)
        p->process(buf, ctx); // past the attack
    for (auto _ : state) {
        p->process(buf, ctx);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    // Audio seconds rendered per wall-clock second, and wall time per output sample.
    state.counters["realtime_x"] =
        benchmark::Counter(double(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s_per_sample"] = benchmark::Counter(
        double(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Init8Voices(benchmark::State& s) {
    run(s, Scene::Init, 48);
}
void BM_FofWorst8Voices(benchmark::State& s) {
    run(s, Scene::FofWorst, 79);
}
void BM_Vosim8Voices(benchmark::State& s) {
    run(s, Scene::Vosim, 48);
}
void BM_Init8VoicesChainOn(benchmark::State& s) {
    run(s, Scene::InitWithChain, 48);
}

BENCHMARK(BM_Init8Voices);
BENCHMARK(BM_FofWorst8Voices);
BENCHMARK(BM_Vosim8Voices);
BENCHMARK(BM_Init8VoicesChainOn);

// Heap held by one instance after activation at 96 kHz.
void BM_InstanceMemoryAt96k(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        auto p = std::make_unique<orvel::OrvelPlugin>();
        p->initialize(96000.0f, 4096);
        bytes = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(p.get());
    }
    state.counters["instance_bytes"] = double(bytes);
}
BENCHMARK(BM_InstanceMemoryAt96k)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
