// Frame time of the modulation views as the editor runs them each frame: new source values,
// the palette and the routing list with eight routes rebuilt from a fresh snapshot, laid out
// and drawn on the Cairo canvas.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <utility>

#include "quillview/src/modulation/routing_list.h"
#include "quillview/src/modulation/source_palette.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/runtime.h"

namespace {

using namespace orvel;

template <size_t... I> RoutingSlots make_slots(std::index_sequence<I...>) {
    return {MatrixSlotParams(int(I) + 1, ModSource(I), ModDest(I * 4 + 1), 0.1f * float(I) - 0.3f)...};
}

class ModulationScene final : public tk::Application {
  public:
    std::shared_ptr<PublishedValues> values = std::make_shared<PublishedValues>(13);
    ModulationPanel panel{values, nullptr};
    RoutingSlots slots = make_slots(std::make_index_sequence<kRoutingSlots>{});
    tk::Task update(const tk::Message&) override { return tk::Task::none(); }
    tk::Element view() override {
        tk::Flex col = tk::column(modulation::source_palette(panel, tk::Instant{0}),
                                  modulation::routing_card(panel, slots, tk::text("")));
        col.spacing(8.0f).padding(8.0f).width(tk::Length::fill());
        return col;
    }
};

void frame(benchmark::State& state, float scale) {
    tk::HeadlessRuntime rt(std::make_unique<ModulationScene>(), {900.0f, 580.0f});
    ModulationScene& scene = rt.app<ModulationScene>();
    tk::ImageCanvas img(900, 580, scale);
    rt.draw(img.canvas());
    float phase = 0.0f;
    float v[13];
    for (auto _ : state) {
        phase += 0.05f;
        for (int i = 0; i < 13; ++i)
            v[i] = std::sin(phase + float(i));
        scene.values->write(v, 13);
        rt.runtime().perform(tk::Message());
        rt.draw(img.canvas());
        cairo_surface_flush(img.surface());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK_CAPTURE(frame, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
