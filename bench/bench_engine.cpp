// Whole-engine cost at 48 kHz, single thread, over the five load cases:
//   (a) Init, 8 voices (notes 53-60)
//   (b) FOF worst case: note 79 x 8 at Length 100 ms (30 grains per formant)
//   (c) VOSIM, 8 voices (notes 53-60)
//   (d) no note sounding, every effect off
//   (e) the chain alone: no note, all eight effects on at mix 0.5
// and (a) again in blocks of 16 and of 512 samples (the fixed cost of a process call), and
// (h) their ratio measured in turns within one process.
// Notes at velocity 0.8 and held. Each iteration renders 10 s after a 1 s start-up that is
// not timed; counters give the real-time factor and the wall time per output sample.
// The source builds against older engines too (bench/compare.sh runs it on a reference).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "quillkit/src/presets/factory.h"
#include "src/lib/orvel_plugin.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr uint32_t kBlock = 256;
constexpr uint32_t kRenderBlocks = static_cast<uint32_t>(10 * kRate) / kBlock; // 10 s
constexpr uint32_t kStartUpBlocks = static_cast<uint32_t>(1 * kRate) / kBlock; // 1 s
constexpr float kVelocity = 0.8f;

enum class Scene { Init, FofWorst, Vosim, Idle, ChainAlone };

bool ends_with(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() > t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

std::unique_ptr<orvel::OrvelPlugin> make(Scene scene) {
    auto p = std::make_unique<orvel::OrvelPlugin>();
    p->initialize(kRate, kBlock);
    p->reset();
    orvel::SynthParams& s = p->synth_params();
    for (const fw::ParamChange& c : orvel::presets::FactoryPreset::sound(0).apply(s, 0))
        c.param->set_normalized(c.normalized);
    if (scene == Scene::FofWorst) s.len->set_plain(100.0f);
    if (scene == Scene::Vosim) s.model->set_plain(1);
    for (auto& e : s.param_map()) {
        if (e.id.rfind("fx_", 0) != 0) continue;
        if (ends_with(e.id, "_on")) e.param->set_normalized(scene == Scene::ChainAlone ? 1.0f : 0.0f);
        if (scene == Scene::ChainAlone && ends_with(e.id, "_mix"))
            if (fw::FloatParam* f = e.param.as_float()) f->set_plain(0.5f);
    }
    return p;
}

std::vector<fw::Event> notes(Scene scene) {
    std::vector<fw::Event> out;
    if (scene == Scene::Idle || scene == Scene::ChainAlone) return out;
    for (int i = 0; i < 8; ++i) {
        fw::Event e;
        e.type = fw::Event::Type::NoteOn;
        e.note = static_cast<int16_t>(scene == Scene::FofWorst ? 79 : 53 + i);
        e.value = kVelocity;
        out.push_back(e);
    }
    return out;
}

void run(benchmark::State& state, Scene scene, uint32_t block = kBlock) {
    auto p = make(scene);
    std::vector<float> l(block), r(block);
    float* ch[2] = {l.data(), r.data()};
    fw::AudioBuffer buf{ch, 2, block};
    const std::vector<fw::Event> on = notes(scene);
    fw::ProcessContext ctx;
    ctx.events = on;
    p->process(buf, ctx);
    ctx.events = {};
    const uint32_t start_up = kStartUpBlocks * kBlock / block, render = kRenderBlocks * kBlock / block;
    for (uint32_t i = 1; i < start_up; ++i)
        p->process(buf, ctx);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < render; ++i) {
            p->process(buf, ctx);
            benchmark::DoNotOptimize(l.data());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double samples = double(render) * block * double(state.iterations());
    state.counters["realtime_x"] = samples / kRate / seconds;
    state.counters["ns_per_sample"] = seconds * 1e9 / samples;
}

void BM_a_Init8Voices(benchmark::State& s) {
    run(s, Scene::Init);
}
void BM_b_FofWorst8Voices(benchmark::State& s) {
    run(s, Scene::FofWorst);
}
void BM_c_Vosim8Voices(benchmark::State& s) {
    run(s, Scene::Vosim);
}
void BM_d_IdleChainOff(benchmark::State& s) {
    run(s, Scene::Idle);
}
void BM_e_ChainAlone(benchmark::State& s) {
    run(s, Scene::ChainAlone);
}

void BM_f_Init8VoicesBlock16(benchmark::State& s) {
    run(s, Scene::Init, 16);
}
void BM_g_Init8VoicesBlock512(benchmark::State& s) {
    run(s, Scene::Init, 512);
}

BENCHMARK(BM_a_Init8Voices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_b_FofWorst8Voices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_c_Vosim8Voices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_d_IdleChainOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_e_ChainAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_f_Init8VoicesBlock16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_g_Init8VoicesBlock512)->Unit(benchmark::kMillisecond);

// (f) over (g) within one process: an instance at block 16 and one at block 512 take turns
// at a quarter of a second each, and each one's thread CPU time is summed, so that the
// machine's clock moving between turns (or between processes) moves both alike. Its counter
// `block16_over_512` is the ratio.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}
void BM_h_Block16Over512(benchmark::State& state) {
    struct Player {
        std::unique_ptr<orvel::OrvelPlugin> p = make(Scene::Init);
        uint32_t block;
        std::vector<float> l, r;
        double seconds = 0;
        explicit Player(uint32_t b) : block(b), l(b), r(b) {
            play(notes(Scene::Init));
            for (uint32_t i = 1; i < kStartUpBlocks * kBlock / block; ++i)
                play({});
        }
        void play(const std::vector<fw::Event>& events) {
            float* ch[2] = {l.data(), r.data()};
            fw::AudioBuffer buf{ch, 2, block};
            fw::ProcessContext ctx;
            ctx.events = events;
            p->process(buf, ctx);
            benchmark::DoNotOptimize(l.data());
        }
        void turn() {
            const double t0 = thread_seconds();
            for (uint32_t i = 0; i < uint32_t(kRate / 4) / block; ++i)
                play({});
            seconds += thread_seconds() - t0;
        }
    } small(16), large(512);
    for (auto _ : state)
        for (int k = 0; k < 20; ++k) {
            small.turn();
            large.turn();
        }
    state.counters["block16_over_512"] = small.seconds / large.seconds;
}
BENCHMARK(BM_h_Block16Over512)->Unit(benchmark::kMillisecond)->Iterations(1);

// One instance created and activated at 48 kHz, as a host does when it loads the plug-in.
void BM_CreateAndActivate(benchmark::State& state) {
    for (auto _ : state) {
        auto p = std::make_unique<orvel::OrvelPlugin>();
        p->initialize(kRate, kBlock);
        benchmark::DoNotOptimize(p.get());
    }
}
BENCHMARK(BM_CreateAndActivate)->Unit(benchmark::kMicrosecond);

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
