// The effect displays' frames. Dragging a reverb knob: every frame asks the reverb display for new settings
// (the size moves by two visible steps a frame), so the envelope worker is busy all along while the view
// draws the last finished envelope. The goal is no frame over 16 ms; `max_frame_ms` is the slowest frame of
// the run, `runs` how many envelopes the worker finished meanwhile. `offline_run` is the cost of one
// envelope, which a frame would pay if the view computed it itself. chorus_frame and flanger_frame are one
// animated frame of those views at the effect panel's size (their grids and reference curves cached, the
// traces drawn anew).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>

#include "quillkit/src/params/fx/fx_params.h"
#include "quillview/src/widgets/chorus_view.h"
#include "quillview/src/widgets/flanger_view.h"
#include "quillview/src/widgets/reverb_echo.h"
#include "toolkit/cairo_canvas.h"

namespace {

void reverb_knob_drag(benchmark::State& state, float scale) {
    tk::ImageCanvas img(560, 220, scale);
    orvel::FxReverbParams params{orvel::kFxDefaults};
    ui::ReverbEnvelopes envelopes;
    ui::ReverbSettings s{0.5f, 0.5f, 1.0f, 0.02f, 1};
    const auto make = [&] {
        return ui::ReverbEchoView(envelopes, 560.0f, 220.0f).settings(s).pre_delay_param(*params.pre);
    };
    ui::ReverbEchoView first = make();
    tk::Tree tree = tk::Tree::make(first);
    tk::Node node(tk::Size{560.0f, 220.0f});
    envelopes.get(s);
    envelopes.wait_idle();
    const uint64_t runs_before = envelopes.runs();
    double worst = 0.0;
    int frame = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Up and down the size range, two steps of 1/200 a frame.
        const int k = frame++ % 100;
        s.room_size = (k < 50 ? float(k) : float(100 - k)) * 0.02f;
        make().draw(tree, img.canvas(), tk::DrawStyle{}, node, {-1e9f, -1e9f}, {0, 0, 560, 220});
        cairo_surface_flush(img.surface());
        benchmark::ClobberMemory();
        worst = std::max(
            worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["max_frame_ms"] = worst;
    state.counters["runs"] = double(envelopes.runs() - runs_before);
}

void offline_run(benchmark::State& state) {
    uint32_t size = 0;
    for (auto _ : state) {
        const auto e = ui::compute_reverb_envelope({size, 100, 200, 20, 1}, 0.02f);
        size = (size + 7) % 200;
        benchmark::DoNotOptimize(e);
    }
}

// One frame 1/60 s after the last, as the frame tick draws an animated view.
template <typename W, typename S> void animated(benchmark::State& state, float scale, W widget) {
    tk::ImageCanvas img(560, 220, scale);
    tk::Tree tree = tk::Tree::make(widget);
    tk::Node node(tk::Size{560.0f, 220.0f});
    tk::Instant t{0};
    for (auto _ : state) {
        t += std::chrono::microseconds(16667);
        img.canvas().set_frame_time(t);
        widget.draw(tree, img.canvas(), tk::DrawStyle{}, node, {-1e9f, -1e9f}, {0, 0, 560, 220});
        cairo_surface_flush(img.surface());
        benchmark::ClobberMemory();
    }
}

void chorus_frame(benchmark::State& state, float scale) {
    animated<ui::ChorusView, ui::ChorusViewState>(
        state, scale,
        ui::ChorusView(560.0f, 220.0f).settings({0.8f, 4.0f, 14.0f, 1.0f, 0.25f, 4000.0f, 0.6f, 4, false}));
}

void flanger_frame(benchmark::State& state, float scale) {
    animated<ui::FlangerView, ui::FlangerViewState>(
        state, scale,
        ui::FlangerView(560.0f, 220.0f).settings({0.4f, 2.0f, 3.0f, 0.7f, 0.5f, 0.25f, 6000.0f, false}));
}

} // namespace

BENCHMARK_CAPTURE(chorus_frame, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(chorus_frame, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flanger_frame, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flanger_frame, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reverb_knob_drag, scale_1, 1.0f)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK_CAPTURE(reverb_knob_drag, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(offline_run)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
