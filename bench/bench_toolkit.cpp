// Frame time of a scene as heavy as a full editor page: cards, 60 knobs (cached dial geometry, an
// uncached modulation ring and a value text each), labels and a scope trace, on the Cairo canvas.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "bench/page_scene.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/text.h"

using namespace tk;

namespace {

using page_scene::Scene;

void frame(benchmark::State& state, float scale, bool rebuild) {
    ImageCanvas img(900, 580, scale);
    Scene scene;
    scene.draw(img.canvas(), true); // warm the text and shadow caches
    for (auto _ : state) {
        scene.draw(img.canvas(), rebuild);
        cairo_surface_flush(img.surface());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK_CAPTURE(frame, scale_1_cached_dials, 1.0f, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, scale_1_75_cached_dials, 1.75f, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, scale_1_all_dials_redrawn, 1.0f, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, scale_1_75_all_dials_redrawn, 1.75f, true)->Unit(benchmark::kMillisecond);
// A click into a long one-line text: the hit test on a text already shaped (as the drawn field's
// is), over its length in bytes.
void text_hit(benchmark::State& state) {
    auto& te = tk::TextEngine::current();
    std::string line;
    while (line.size() < size_t(state.range(0)))
        line += "Formant vowel AVA ";
    te.measure(line, tk::Font::geist(), 12.0f);
    float x = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(te.hit(line, tk::Font::geist(), 12.0f, x));
        x += 37.0f;
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(text_hit)->Arg(2048)->Arg(10240)->Arg(61440)->Unit(benchmark::kMicrosecond)->Complexity();

BENCHMARK_MAIN();
