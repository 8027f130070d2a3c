// Frame time of a scene as heavy as a full editor page: cards, 60 knobs (cached dial geometry, an
// uncached modulation ring and a value text each), labels and a scope trace, on the Cairo canvas.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "bench/page_scene.h"
#include "toolkit/cairo_canvas.h"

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
BENCHMARK_MAIN();
