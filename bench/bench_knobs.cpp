// Frame time of the editor's page of 60 knobs when only their values, modulation rings and live
// dots move: each knob's static dial layers come from its geometry cache and only the live layers
// are drawn over them. knob_page repaints the whole page; knob_dials_only repaints by hand only
// the dials' rectangles over the previous frame. runtime_damage is the real path: the page as an
// application whose view is rebuilt every frame, drawn by the runtime's damage repainting over
// the frame before (runtime_whole draws the same frames whole; runtime_idle rebuilds a view that
// did not change, which draws nothing; runtime_scope moves only the scope's wave). The reference
// is the page scene of the toolkit benchmark with every dial redrawn, measured in the same run
// (the goal: at most a third of it).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/page_scene.h"
#include "framework/params.h"
#include "quillview/src/widgets/knob.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/runtime.h"

namespace {

using page_scene::Scene;

struct KnobPage {
    std::vector<std::unique_ptr<fw::FloatParam>> params;
    std::vector<std::string> captions;
    std::vector<tk::Tree> trees;
    int frame = 0;

    KnobPage() {
        for (int k = 0; k < 60; ++k) {
            params.push_back(
                std::make_unique<fw::FloatParam>("Knob", 0.0f, fw::FloatRange::linear(0.0f, 1.0f)));
            captions.push_back("Knob " + std::to_string(k));
            ui::Knob knob = make(k);
            trees.push_back(tk::Tree::make(knob));
        }
    }

    // The knob as the view builds it anew every frame; the value moves a little each frame.
    ui::Knob make(int k) {
        const float v = std::fmod(float(k) / 59.0f + float(frame) * 0.013f, 1.0f);
        params[size_t(k)]->set_normalized(v);
        ui::Knob knob(*params[size_t(k)]);
        knob.caption(captions[size_t(k)])
            .ring({tk::Color::hex(0x4FC3F7)}, v - 0.1f, v + 0.25f)
            .live_value(v + 0.05f);
        return knob;
    }

    void draw_knob(tk::Canvas& c, int k) {
        ui::Knob knob = make(k);
        tk::Node node(knob.size());
        node.move_to(Scene::knob_bounds(k).position());
        knob.draw(trees[size_t(k)], c, tk::DrawStyle{}, node, {-1e9f, -1e9f}, {0, 0, 900, 580});
    }

    // The whole page, as the runtime draws a frame.
    void draw(tk::Canvas& c) {
        ++frame;
        Scene::draw_cards(c);
        for (int k = 0; k < 60; ++k)
            draw_knob(c, k);
        Scene::draw_scope(c);
    }

    // Over the previous frame, only the dials: each one's rectangle gets the card body under it
    // back, its cached static layers and its live layers; captions, cards and scope stay.
    void draw_changed(tk::Canvas& c) {
        ++frame;
        for (int k = 0; k < 60; ++k) {
            const tk::Rect b = Scene::knob_bounds(k);
            c.push_clip({b.x + 6.0f, b.y, 36.0f, 36.0f});
            c.fill_quad(Scene::card_body(Scene::card_of(k)));
            draw_knob(c, k);
            c.pop_clip();
        }
    }
};

void all_dials(benchmark::State& state, float scale) {
    tk::ImageCanvas img(900, 580, scale);
    Scene scene;
    scene.draw(img.canvas(), true); // warm the text and shadow caches
    for (auto _ : state) {
        scene.draw(img.canvas(), true);
        cairo_surface_flush(img.surface());
        benchmark::ClobberMemory();
    }
}

void knob_page(benchmark::State& state, float scale) {
    tk::ImageCanvas img(900, 580, scale);
    KnobPage page;
    page.draw(img.canvas());
    page.draw(img.canvas()); // the dials' rasters are kept from their second use on
    for (auto _ : state) {
        page.draw(img.canvas());
        cairo_surface_flush(img.surface());
        benchmark::ClobberMemory();
    }
}

void knob_dials_only(benchmark::State& state, float scale) {
    tk::ImageCanvas img(900, 580, scale);
    KnobPage page;
    page.draw(img.canvas());
    page.draw(img.canvas());
    for (auto _ : state) {
        page.draw_changed(img.canvas());
        cairo_surface_flush(img.surface());
        benchmark::ClobberMemory();
    }
}

// The knob page as the runtime sees it: cards and scope drawn by the page, 60 knobs as its
// children, each at its place.
class PageWidget final : public tk::Widget {
  public:
    PageWidget(std::vector<tk::Element> knobs, float scope_phase)
        : knobs_(std::move(knobs)), scope_phase_(scope_phase) {}
    tk::Length width() const override { return tk::Length::fill(); }
    tk::Length height() const override { return tk::Length::fill(); }
    std::span<const tk::Element> children() const override { return knobs_; }
    tk::Node layout(tk::Tree& tree, const tk::Limits& limits) override {
        std::vector<tk::Node> nodes;
        for (size_t k = 0; k < knobs_.size(); ++k) {
            tk::Node n = knobs_[k]->layout(tree.children[k], tk::Limits::none());
            nodes.push_back(std::move(n.move_to(Scene::knob_bounds(int(k)).position())));
        }
        return tk::Node(limits.resolve(width(), height(), {}), std::move(nodes));
    }
    void draw(const tk::Tree& tree, tk::Canvas& c, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override {
        Scene::draw_cards(c);
        for (size_t k = 0; k < knobs_.size(); ++k)
            knobs_[k]->draw(tree.children[k], c, style, layout.children[k], cursor, viewport);
        Scene::draw_scope(c, scope_phase_);
    }

  private:
    std::vector<tk::Element> knobs_;
    float scope_phase_;
};

// Moves the knobs on by some frames and the scope's wave by some steps.
struct Advance {
    int frames;
    int scope_steps = 0;
};

class KnobPageApp final : public tk::Application {
  public:
    tk::Task update(const tk::Message& m) override {
        if (const Advance* a = m.get<Advance>()) {
            page_.frame += a->frames;
            scope_phase_ += 0.3f * float(a->scope_steps);
        }
        return tk::Task::none();
    }
    tk::Element view() override {
        std::vector<tk::Element> knobs;
        for (int k = 0; k < 60; ++k)
            knobs.emplace_back(page_.make(k));
        return PageWidget(std::move(knobs), scope_phase_);
    }

  private:
    KnobPage page_;
    float scope_phase_ = 0.0f;
};

enum class RuntimeFrame { Damage, Whole, Idle, Scope };

void runtime_page(benchmark::State& state, float scale, RuntimeFrame kind) {
    tk::ImageCanvas img(900, 580, scale);
    tk::HeadlessRuntime rt(std::make_unique<KnobPageApp>());
    rt.draw(img.canvas());
    rt.runtime().perform(Advance{1});
    rt.draw(img.canvas()); // the dials' rasters are kept from their second use on
    int64_t pixels = 0;
    for (auto _ : state) {
        const bool knobs = kind == RuntimeFrame::Damage || kind == RuntimeFrame::Whole;
        rt.runtime().perform(Advance{knobs ? 1 : 0, kind == RuntimeFrame::Scope ? 1 : 0});
        if (kind == RuntimeFrame::Whole)
            rt.draw(img.canvas());
        else
            pixels += rt.draw_damage(img.canvas()).area();
        cairo_surface_flush(img.surface());
        benchmark::ClobberMemory();
    }
    if (kind != RuntimeFrame::Whole)
        state.counters["damaged_share"] =
            double(pixels) / double(state.iterations()) / double(img.pixel_width() * img.pixel_height());
}

void runtime_damage(benchmark::State& state, float scale) {
    runtime_page(state, scale, RuntimeFrame::Damage);
}
void runtime_whole(benchmark::State& state, float scale) {
    runtime_page(state, scale, RuntimeFrame::Whole);
}
void runtime_idle(benchmark::State& state, float scale) {
    runtime_page(state, scale, RuntimeFrame::Idle);
}
void runtime_scope(benchmark::State& state, float scale) {
    runtime_page(state, scale, RuntimeFrame::Scope);
}

} // namespace

BENCHMARK_CAPTURE(all_dials, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(knob_page, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(knob_dials_only, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runtime_damage, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runtime_whole, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runtime_idle, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runtime_scope, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(all_dials, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(knob_page, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(knob_dials_only, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runtime_damage, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runtime_whole, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runtime_idle, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runtime_scope, scale_1_75, 1.75f)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
