// Frame time of the voice page's live pictures (grain shape, waveform preview, spectrum, five
// formant rows) and the vowel pad as a sounding voice moves them every frame, at the window sizes
// of scales 1 and 1.75 (widths grow with the scale, heights stay). "typical" is a 20 ms grain;
// "long_grains" the longest (200 ms), so that grains overlap all through the waveform preview.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

#include "src/editor/voice_displays.h"
#include "src/params/synth_params.h"
#include "src/vowel_pad/vowel_pad.h"
#include "toolkit/cairo_canvas.h"

namespace {

using namespace orvel;

struct Page {
    std::shared_ptr<SynthParams> params = SynthParams::default_params();
    float scale = 1.0f;
    float length = 0.02f;
    int frame = 0;
    std::vector<tk::Point> trail;
    EditorDisplay shown; // what the pad reads while drawing

    EditorDisplay display() const {
        EditorDisplay d;
        d.sounding = true;
        d.pitch = 150.0f * (1.0f + 0.01f * std::sin(float(frame) * 0.3f));
        d.rise = 0.003f;
        d.length = length;
        d.octave = 0.0f;
        d.pad_x = 0.5f + 0.2f * std::sin(float(frame) * 0.05f);
        d.pad_y = 0.5f;
        const float f[5] = {650, 1080, 2650, 2900, 3250};
        for (size_t k = 0; k < 5; ++k)
            d.formants[k] = {f[k] * (1.0f + 0.02f * std::sin(float(frame) * 0.1f)), 80.0f + 10.0f * float(k),
                             -6.0f * float(k)};
        return d;
    }

    void draw(tk::Canvas& c) {
        ++frame;
        const EditorDisplay d = display();
        shown = d;
        const float w = 300.0f * scale, x = 20.0f;
        plot_grain_shape(c, {x, 20, w, 60}, d);
        plot_waveform_preview(c, {x, 90, w, 36}, d);
        plot_formant_spectrum(c, {x, 136, w, 150.0f * scale}, d, 0);
        for (size_t k = 0; k < 5; ++k)
            plot_formant_region(c, {x + w + 20.0f, 20.0f + 34.0f * float(k), 180.0f * scale, 26},
                                d.formants[k].freq, d.formants[k].bandwidth, d.formants[k].level, k == 0);
        if (trail.size() >= 24) trail.erase(trail.begin());
        trail.push_back({d.pad_x, d.pad_y});
        VowelPad pad(w, 138.0f, *params->vx, *params->vy, trail, shown, 1);
        tk::Tree tree = tk::Tree::make(pad);
        tk::Node node = pad.layout(tree, {{0, 0}, {w, 138}});
        node.move_to({x, 300.0f * scale});
        pad.draw(tree, c, tk::DrawStyle{}, node, {-1e9f, -1e9f}, {0, 0, 900 * scale, 580 * scale});
    }
};

void voice_page(benchmark::State& state, float scale, float length) {
    tk::ImageCanvas img(int(900 * scale), int(580 * scale), 1.0f);
    Page page;
    page.scale = scale;
    page.length = length;
    page.draw(img.canvas()); // warm the text caches
    for (auto _ : state) {
        page.draw(img.canvas());
        cairo_surface_flush(img.surface());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK_CAPTURE(voice_page, typical_scale_1, 1.0f, 0.02f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voice_page, long_grains_scale_1, 1.0f, 0.2f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voice_page, typical_scale_1_75, 1.75f, 0.02f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voice_page, long_grains_scale_1_75, 1.75f, 0.2f)->Unit(benchmark::kMillisecond);

namespace {

// One display at scale 1, to see where a frame goes; `cached`: its curves from the cache, so
// that what is left is the drawing.
void one_display(benchmark::State& state, int which, bool cached) {
    tk::ImageCanvas img(900, 580, 1.0f);
    Page page;
    const EditorDisplay d = page.display();
    PlotCache kept;
    PlotCache* cache = cached ? &kept : nullptr;
    for (auto _ : state) {
        tk::Canvas& c = img.canvas();
        switch (which) {
        case 0:
            plot_grain_shape(c, {20, 20, 300, 60}, d, cache);
            break;
        case 1:
            plot_waveform_preview(c, {20, 90, 300, 36}, d, cache);
            break;
        case 2:
            plot_formant_spectrum(c, {20, 136, 300, 150}, d, 0, cache);
            break;
        default:
            plot_formant_region(c, {20, 20, 180, 26}, 650, 80, 0, true, cache);
            break;
        }
        cairo_surface_flush(img.surface());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK_CAPTURE(one_display, grain_shape, 0, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_display, grain_shape_cached, 0, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_display, waveform_preview, 1, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_display, waveform_preview_cached, 1, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_display, formant_spectrum, 2, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_display, formant_spectrum_cached, 2, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_display, formant_region, 3, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_display, formant_region_cached, 3, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
