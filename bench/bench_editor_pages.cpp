// Frames of the whole editor as its window thread draws them: the editor application in the
// headless runtime on an injected clock, the engine's side played by the benchmark (a sounding
// voice, the scope ring, the modulation sources and sums published every 1/60 s), a frame tick,
// and the runtime's damage repainting over the previous frame on the Cairo image canvas. Each
// page is measured beside the page scene of the toolkit benchmark with every dial redrawn
// (all_dials), in the same run.
//   voice_page       the voice page with the scope, the voice displays and the vowel pad moving
//   modulation_page  the modulation page, eight routes whose sources, sums and amounts move every
//                    frame (voice_page_routed: the voice page with them, rings on its knobs)
//   effects_page     the effects page with the chorus or the flanger view animating
//   reverb_drag      a reverb knob dragged on the effects page, a new value every frame
//                    (`max_frame_ms`: the slowest frame of the run on the wall clock,
//                    `max_frame_cpu_ms` on the editor thread's own clock)
//   idle             the host idle, nothing changing: `frames_painted` over 2 s of the clock
//   silence          the host processing silence: frame ticks, nothing to build or draw
// `damaged_share` is the mean share of the window's pixels a frame repainted. With
// ORVEL_BENCH_SHOTS=<folder> set, each animated page's last frame is written there as a PNG.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <numbers>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/editor_host.h"
#include "bench/page_scene.h"
#include "quillkit/src/osc_buffer/note_queue.h"
#include "quillkit/src/osc_buffer/osc_buffer.h"
#include "quillkit/src/osc_buffer/published_values.h"
#include "quillkit/src/osc_buffer/voice_snapshot.h"
#include "src/dsp/modulation.h"
#include "src/editor/orvel_gui.h"
#include "src/params/synth_params.h"
#include "toolkit/cairo_canvas.h"

namespace {

using namespace orvel;
using namespace std::chrono_literals;

constexpr tk::Instant kFrame = std::chrono::microseconds(16667);
constexpr size_t kSamplesPerFrame = 800; // 1/60 s at 48 kHz

// The editor with the engine's outputs it reads.
struct Editor {
    std::shared_ptr<SynthParams> params = SynthParams::default_params();
    std::shared_ptr<OscBuffer> scope = std::make_shared<OscBuffer>();
    std::shared_ptr<PublishedValues> snapshot = std::make_shared<PublishedValues>(VoiceSnapshot::kCount);
    std::shared_ptr<PublishedValues> sources = std::make_shared<PublishedValues>(kModSourceCount);
    std::shared_ptr<PublishedValues> dests = std::make_shared<PublishedValues>(kModDestCells);
    std::shared_ptr<std::atomic<bool>> redraw = std::make_shared<std::atomic<bool>>(false);
    bench_support::ImmediateHost host;
    std::unique_ptr<tk::HeadlessRuntime> rt;
    tk::ImageCanvas image;
    int frame = 0;
    double scope_phase = 0.0;
    int64_t damaged = 0;
    int64_t frames = 0;

    Editor(float scale, size_t page) : image(900, 580, scale) {
        EditorInit init{params, std::make_shared<NoteQueue>(), scope, snapshot, sources, dests, redraw};
        EditorServices services;
        services.clock = [this] { return rt ? rt->now() : tk::Instant{1s}; };
        rt = std::make_unique<tk::HeadlessRuntime>(
            std::make_unique<OrvelGui>(std::move(init), host, services), tk::Size{900.0f, 580.0f}, redraw);
        gui().page = page;
        rt->runtime().perform(tk::Message(Message(SelectPage{page})));
    }
    OrvelGui& gui() { return rt->app<OrvelGui>(); }

    // Eight routes from moving sources to the voice controls.
    void route_eight() {
        const ModSource src[8] = {ModSource(2), ModSource(3), ModSource(0), ModSource(1),
                                  ModSource(6), ModSource(9), ModSource(2), ModSource(3)};
        const ModDest dst[8] = {ModDest::Bandwidth, ModDest::Rise,         ModDest::Length,
                                ModDest::Octave,    ModDest::VibratoDepth, ModDest::Jitter,
                                ModDest::Breath,    ModDest::FormantShift};
        for (size_t i = 0; i < 8; ++i) {
            MatrixSlotParams& s = params->mod[i];
            s.src->set_plain(int32_t(src[i]));
            s.dst->set_plain(int32_t(dst[i]));
            s.amt->set_plain(0.2f * float(i % 4) - 0.35f);
        }
        routed = true;
        rt->runtime().perform(tk::Message());
    }

    bool routed = false;

    // What the engine publishes over one frame while a note sounds; with routes, the host also
    // automates their amounts, so that the rings move as well as the live values.
    void play() {
        ++frame;
        const float t = float(frame);
        if (routed)
            for (size_t i = 0; i < 8; ++i)
                params->mod[i].amt->set_normalized(0.5f + 0.3f * std::sin(t * 0.1f + float(i)));
        for (size_t i = 0; i < kSamplesPerFrame; ++i) {
            scope_phase += 2.0 * std::numbers::pi * 220.0 / 48000.0;
            scope->push(0.6f * float(std::sin(scope_phase)) + 0.2f * float(std::sin(3.0 * scope_phase)));
        }
        float v[VoiceSnapshot::kCount] = {};
        v[VoiceSnapshot::kF0] = 220.0f * (1.0f + 0.01f * std::sin(t * 0.3f));
        v[VoiceSnapshot::kSounding] = 1.0f;
        v[VoiceSnapshot::kRise] = 0.003f;
        v[VoiceSnapshot::kLength] = 0.02f;
        v[VoiceSnapshot::kOctave] = 0.0f;
        v[VoiceSnapshot::kVowelX] = 0.5f + 0.3f * std::sin(t * 0.05f);
        v[VoiceSnapshot::kVowelY] = 0.5f + 0.3f * std::cos(t * 0.04f);
        const float f[5] = {650, 1080, 2650, 2900, 3250};
        for (size_t k = 0; k < 5; ++k) {
            v[VoiceSnapshot::formant_freq(k)] = f[k] * (1.0f + 0.02f * std::sin(t * 0.1f));
            v[VoiceSnapshot::formant_bandwidth(k)] = 80.0f + 10.0f * float(k);
            v[VoiceSnapshot::formant_level(k)] = -6.0f * float(k);
        }
        snapshot->write(v, VoiceSnapshot::kCount);
        float s[kModSourceCount];
        for (size_t i = 0; i < kModSourceCount; ++i)
            s[i] = std::sin(t * 0.2f + float(i));
        sources->write(s, kModSourceCount);
        float d[kModDestCells] = {};
        for (size_t i = 1; i < kModDestCount; ++i)
            d[i] = 0.3f * std::sin(t * 0.2f + float(i));
        dests->write(d, kModDestCells);
        redraw->store(true);
    }

    // One frame of the window's loop: the clock moves on, a tick when one was asked for, the
    // damage drawn.
    void step() {
        rt->advance(kFrame);
        rt->frame();
        if (rt->runtime().needs_redraw()) {
            damaged += rt->draw_damage(image.canvas()).area();
            ++frames;
        }
        cairo_surface_flush(image.surface());
    }

    // The first frame is whole; from the second on, reused geometry is kept as rasters.
    void warm() {
        for (int i = 0; i < 3; ++i) {
            play();
            step();
        }
        damaged = frames = 0;
    }

    void report(benchmark::State& state) const {
        if (frames > 0)
            state.counters["damaged_share"] =
                double(damaged) / double(frames) / double(image.pixel_width() * image.pixel_height());
    }
};

void all_dials(benchmark::State& state, float scale) {
    tk::ImageCanvas img(900, 580, scale);
    page_scene::Scene scene;
    scene.draw(img.canvas(), true); // warm the text and shadow caches
    for (auto _ : state) {
        scene.draw(img.canvas(), true);
        cairo_surface_flush(img.surface());
        benchmark::ClobberMemory();
    }
}

void animated_page(benchmark::State& state, float scale, size_t page, bool routes, int effect) {
    Editor e(scale, page);
    if (routes) e.route_eight();
    if (effect >= 0) e.gui().fx_rack.selected = uint8_t(effect);
    e.params->fx.flanger.mix->set_plain(0.5f); // a dry flanger shows no comb to sweep
    e.warm();
    for (auto _ : state) {
        e.play();
        e.step();
        benchmark::ClobberMemory();
    }
    e.report(state);
    if (const char* dir = std::getenv("ORVEL_BENCH_SHOTS"))
        e.image.write_png(std::string(dir) + "/" + std::to_string(page) + "_" + std::to_string(effect) + "_" +
                          std::to_string(int(scale * 100)) + ".png");
}

void voice_page(benchmark::State& state, float scale) {
    animated_page(state, scale, 0, false, -1);
}
void voice_page_routed(benchmark::State& state, float scale) {
    animated_page(state, scale, 0, true, -1);
}
void modulation_page(benchmark::State& state, float scale) {
    animated_page(state, scale, 1, true, -1);
}
void effects_page(benchmark::State& state, float scale, EffectKind effect) {
    animated_page(state, scale, 2, false, int(effect));
}

// The editor thread's own time, which a busy machine's preemptions do not add to.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

void reverb_drag(benchmark::State& state, float scale) {
    Editor e(scale, 2);
    e.gui().fx_rack.selected = uint8_t(EffectKind::Reverb);
    fw::FloatParam& size = *e.params->fx.reverb.size;
    e.warm();
    e.rt->runtime().perform(tk::Message(Message(ui::ParamEditMessage{ui::ParamEditKind::Begin, 0.0f, size})));
    double worst = 0.0, worst_cpu = 0.0;
    int k = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = thread_cpu_ms();
        // Up and down the range, two steps of 1/200 a frame.
        const int i = k++ % 100;
        const float v = (i < 50 ? float(i) : float(100 - i)) * 0.02f;
        e.rt->runtime().perform(tk::Message(Message(ui::ParamEditMessage{ui::ParamEditKind::Set, v, size})));
        e.play();
        e.step();
        benchmark::ClobberMemory();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, ms);
        worst_cpu = std::max(worst_cpu, thread_cpu_ms() - c0);
    }
    state.counters["max_frame_ms"] = worst;
    state.counters["max_frame_cpu_ms"] = worst_cpu;
    e.report(state);
}

// Two seconds of the window's loop with the host idle: no frame ticks, nothing to draw.
void idle(benchmark::State& state, float scale) {
    Editor e(scale, 0);
    e.warm();
    uint64_t painted = 0, views = 0;
    for (auto _ : state) {
        const uint64_t p0 = e.rt->runtime().frames_painted(), v0 = e.rt->runtime().views_built();
        for (int i = 0; i < 120; ++i)
            e.step();
        painted += e.rt->runtime().frames_painted() - p0;
        views += e.rt->runtime().views_built() - v0;
    }
    state.counters["frames_painted"] = double(painted) / double(state.iterations());
    state.counters["views_built"] = double(views) / double(state.iterations());
}

// The host processing silence: a frame tick every 1/60 s, which finds nothing moved: no view
// built, nothing drawn (`frames_painted` and `views_built` stay 0); the time is what the editor
// thread spends.
void silence(benchmark::State& state, float scale) {
    Editor e(scale, 0);
    e.warm();
    e.snapshot->write(nullptr, 0);
    for (int i = 0; i < 3; ++i) {
        e.redraw->store(true);
        e.step();
    }
    const uint64_t painted = e.rt->runtime().frames_painted(), views = e.rt->runtime().views_built();
    for (auto _ : state) {
        e.redraw->store(true);
        e.step();
    }
    state.counters["frames_painted"] = double(e.rt->runtime().frames_painted() - painted);
    state.counters["views_built"] = double(e.rt->runtime().views_built() - views);
}

} // namespace

BENCHMARK_CAPTURE(all_dials, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voice_page, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voice_page_routed, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modulation_page, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effects_page, chorus_scale_1, 1.0f, EffectKind::Chorus)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effects_page, flanger_scale_1, 1.0f, EffectKind::Flanger)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reverb_drag, scale_1, 1.0f)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK_CAPTURE(idle, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(silence, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(all_dials, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voice_page, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voice_page_routed, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(modulation_page, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effects_page, chorus_scale_1_75, 1.75f, EffectKind::Chorus)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effects_page, flanger_scale_1_75, 1.75f, EffectKind::Flanger)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reverb_drag, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK_CAPTURE(idle, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(silence, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
