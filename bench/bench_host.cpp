// Process calls through the wrappers, as a host makes them: FakeSynth shows what the wrapper
// itself costs (event conversion, ordering, block splitting), Orvel the whole instrument.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "framework/wrapper/wrapper.h"
#include "tests/host/host.h"

namespace {

void process(benchmark::State& state, host::Api api, bool fake, int events) {
    std::string error;
    auto lib = host::Library::open(api, fake ? host::fake_plugin_path(api) : host::plugin_path(api), &error);
    if (!lib) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto inst = lib->create();
    if (!inst || !inst->activate(48000.0, 512)) {
        state.SkipWithError("no instance");
        return;
    }
    std::vector<host::ParamInfo> params;
    for (const auto& p : inst->params())
        if (!p.hidden && p.steps == 0) params.push_back(p);
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    host::Block b;
    b.frames = 512;
    b.tempo = 120.0;
    for (int k = 0; k < events && !params.empty(); ++k)
        b.params.push_back(
            {static_cast<uint32_t>(k * 512 / events), params[k % params.size()].id, 0.25 + 0.5 * (k % 2)});
    host::Block note = b;
    note.notes.push_back({0, host::NoteEvent::Kind::On, 60, 0, 0.8});
    inst->process(note, out);
    for (auto _ : state) {
        inst->process(b, out);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}

void BM_FakeClap(benchmark::State& s) {
    process(s, host::Api::Clap, true, static_cast<int>(s.range(0)));
}
void BM_FakeVst3(benchmark::State& s) {
    process(s, host::Api::Vst3, true, static_cast<int>(s.range(0)));
}
void BM_OrvelClap(benchmark::State& s) {
    process(s, host::Api::Clap, false, static_cast<int>(s.range(0)));
}
void BM_OrvelVst3(benchmark::State& s) {
    process(s, host::Api::Vst3, false, static_cast<int>(s.range(0)));
}

BENCHMARK(BM_FakeClap)->Arg(0)->Arg(64);
BENCHMARK(BM_FakeVst3)->Arg(0)->Arg(64);
BENCHMARK(BM_OrvelClap)->Arg(0)->Arg(64);
BENCHMARK(BM_OrvelVst3)->Arg(0)->Arg(64);

// A flood: 16,384 events in one 4096-sample block, handed over in reverse time order (the
// worst case for ordering them), alternating parameter changes and pedal controller events.
void flood(benchmark::State& state, host::Api api, bool fake) {
    constexpr uint32_t kFrames = 4096;
    constexpr int kEvents = 16384;
    std::string error;
    auto lib = host::Library::open(api, fake ? host::fake_plugin_path(api) : host::plugin_path(api), &error);
    if (!lib) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto inst = lib->create();
    if (!inst || !inst->activate(48000.0, kFrames)) {
        state.SkipWithError("no instance");
        return;
    }
    uint32_t param = 0;
    for (const auto& p : inst->params())
        if (!p.hidden && p.steps == 0) {
            param = p.id;
            break;
        }
    std::vector<float> l(kFrames), r(kFrames);
    float* out[2] = {l.data(), r.data()};
    host::Block b;
    b.frames = kFrames;
    for (int k = kEvents - 1; k >= 0; --k) {
        const uint32_t at = static_cast<uint32_t>(k) * kFrames / kEvents;
        if (k % 2)
            b.params.push_back({at, param, 0.25 + 0.5 * (k % 4 == 1)});
        else
            b.notes.push_back({at, host::NoteEvent::Kind::Cc, 60, 0, (k % 4 == 0) ? 1.0 : 0.0, 64});
    }
    for (auto _ : state) {
        inst->process(b, out);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_FloodFakeClap(benchmark::State& s) {
    flood(s, host::Api::Clap, true);
}
void BM_FloodFakeVst3(benchmark::State& s) {
    flood(s, host::Api::Vst3, true);
}
void BM_FloodOrvelClap(benchmark::State& s) {
    flood(s, host::Api::Clap, false);
}
void BM_FloodOrvelVst3(benchmark::State& s) {
    flood(s, host::Api::Vst3, false);
}

// The wrappers' event buffer alone under a hostile overflow: full of parameter points of four
// parameters taking turns (no run to thin), then 65,536 more events, controller changes and
// note-offs in turn, each of which may look for room.
void BM_EventBufferOverflow(benchmark::State& state) {
    fw::BoolParam params[4] = {{"a", false}, {"b", false}, {"c", false}, {"d", false}};
    fw::EventBuffer buffer;
    buffer.reserve(16384);
    for (auto _ : state) {
        buffer.clear();
        for (uint32_t k = 0; k < 16384; ++k) {
            fw::Event e;
            e.type = fw::Event::Type::ParamValue;
            e.offset = 4095 - k / 4;
            e.param = &params[k % 4];
            buffer.push(e);
        }
        for (uint32_t k = 0; k < 65536; ++k) {
            fw::Event e;
            e.type = k % 2 ? fw::Event::Type::NoteOff : fw::Event::Type::ControlChange;
            e.cc = 1;
            e.note = static_cast<int16_t>(k % 128);
            e.offset = k % 4096;
            buffer.push(e);
        }
        benchmark::DoNotOptimize(buffer.ordered().data());
    }
    state.SetItemsProcessed(state.iterations() * (16384 + 65536));
}
BENCHMARK(BM_EventBufferOverflow)->Unit(benchmark::kMillisecond);

// A hostile state of 63 MB, empty objects in one array, loaded through each API: what the load
// costs the host's main thread, and the memory it takes beyond the host's own copy of the bytes.
const std::string& empty_objects_state() {
    static const std::string state = [] {
        constexpr size_t kBytes = 63u << 20;
        std::string s = R"({"version":"0.1.0","params":{"gain":[)";
        s.reserve(kBytes + 8);
        while (s.size() + 3 < kBytes)
            s += "{},";
        return s + "{}]}}";
    }();
    return state;
}

// The peak resident size in kB of a child that makes an instance and loads `state` into it; the
// child starts with the bytes already resident, as they are in a host.
long child_peak_kb(host::Api api, const std::string& state, double* load_ms) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        std::string error;
        auto lib = host::Library::open(api, host::plugin_path(api), &error);
        auto inst = lib ? lib->create() : nullptr;
        if (!inst) _exit(2);
        const auto t0 = std::chrono::steady_clock::now();
        inst->load_state(state);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (write(pipe_fds[1], &ms, sizeof ms) != sizeof ms) _exit(3);
        _exit(0);
    }
    close(pipe_fds[1]);
    double ms = -1.0;
    if (pid > 0 && read(pipe_fds[0], &ms, sizeof ms) != sizeof ms) ms = -1.0;
    close(pipe_fds[0]);
    int status = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    if (load_ms) *load_ms = ms;
    return ru.ru_maxrss;
}

// Each iteration loads the state in a fresh child: "load_ms" is the load call's time there,
// "extra_MB" the child's peak beyond that of a child loading the instrument's own small state.
void large_state(benchmark::State& state, host::Api api) {
    const std::string& big = empty_objects_state();
    std::string error;
    auto lib = host::Library::open(api, host::plugin_path(api), &error);
    auto inst = lib ? lib->create() : nullptr;
    const auto small = inst ? inst->save_state() : std::nullopt;
    if (!small) {
        state.SkipWithError("no instance");
        return;
    }
    double load_ms = 0.0, small_ms = 0.0, extra_mb = 0.0;
    for (auto _ : state) {
        const long base = child_peak_kb(api, *small, &small_ms);
        const long peak = child_peak_kb(api, big, &load_ms);
        if (base < 0 || peak < 0) {
            state.SkipWithError("the child failed");
            return;
        }
        extra_mb = static_cast<double>(peak - base) / 1024.0;
    }
    state.counters["load_ms"] = load_ms;
    state.counters["extra_MB"] = extra_mb;
    state.counters["state_MB"] = static_cast<double>(big.size()) / (1u << 20);
}
void BM_LargeStateClap(benchmark::State& s) {
    large_state(s, host::Api::Clap);
}
void BM_LargeStateVst3(benchmark::State& s) {
    large_state(s, host::Api::Vst3);
}
BENCHMARK(BM_LargeStateClap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeStateVst3)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FloodFakeClap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodFakeVst3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodOrvelClap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodOrvelVst3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
