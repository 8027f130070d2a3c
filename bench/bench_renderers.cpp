// A frame of the editor's modulation page with every route's ring and amount and every source
// meter moving,
// drawn as the window thread draws it, by each renderer: only the damage repainted, then shown in
// an X window (Cairo: into its back buffer, copied to the window; OpenGL and Vulkan: the draw list
// built, uploaded, drawn and presented). "CPU" is the window thread's own time; with Mesa's software
// drivers the GPU's work runs on the driver's threads, which the process_cpu runs count too.
// Needs an X server: DISPLAY, or a private Xvfb started here.
#include <benchmark/benchmark.h>
#include <cairo-xcb.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "bench/editor_host.h"
#include "quillkit/src/osc_buffer/note_queue.h"
#include "quillkit/src/osc_buffer/osc_buffer.h"
#include "quillkit/src/osc_buffer/published_values.h"
#include "quillkit/src/osc_buffer/voice_snapshot.h"
#include "src/editor/orvel_gui.h"
#include "src/params/synth_params.h"
#include "tests/support/gpu_target.h"
#include "tests/support/xvfb.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/damage.h"
#include "toolkit/runtime.h"

namespace {

using namespace orvel;

// The editor application run without a window of its own, plus the shared blocks that feed it. The
// shared pointers go both to the application and to step(), so new values reach the view without a
// message. rt is declared after host, so it is destroyed first and the application never outlives
// the host it was given.
struct Editor {
    std::shared_ptr<SynthParams> params = SynthParams::default_params();
    std::shared_ptr<PublishedValues> sources = std::make_shared<PublishedValues>(13);
    std::shared_ptr<PublishedValues> dests = std::make_shared<PublishedValues>(64);
    std::shared_ptr<std::atomic<bool>> redraw = std::make_shared<std::atomic<bool>>(false);
    bench_support::ImmediateHost host;
    std::unique_ptr<tk::HeadlessRuntime> rt;
    float phase = 0.0f;

    Editor() {
        EditorInit init{params,
                        std::make_shared<NoteQueue>(),
                        std::make_shared<OscBuffer>(),
                        std::make_shared<PublishedValues>(VoiceSnapshot::kCount),
                        sources,
                        dests,
                        nullptr};
        EditorServices services;
        // The application is constructed before rt is assigned, so a clock call made during
        // construction finds rt null and gets a fixed 1 s; later calls follow the runtime's time.
        // The lambda captures this, so an Editor must stay where it was built and not be copied or
        // moved.
        services.clock = [this] { return rt ? rt->now() : tk::Instant{std::chrono::seconds(1)}; };
        rt = std::make_unique<tk::HeadlessRuntime>(
            std::make_unique<OrvelGui>(std::move(init), host, services), tk::Size{900.0f, 580.0f}, redraw);
        rt->runtime().perform(tk::Message(Message(SelectPage{1})));
    }
    // New source and target values, as the audio thread publishes them, and the frame tick.
    void step() {
        // One phase drives all the motion, and adding the index keeps neighbouring values apart.
        // At 0.05 per step the source sines repeat after about 126 frames (2π / 0.05).
        phase += 0.05f;
        float s[13], d[64];
        for (int i = 0; i < 13; ++i)
            s[i] = std::sin(phase + float(i));
        for (int i = 0; i < 64; ++i)
            d[i] = 0.5f * std::sin(phase * 1.3f + float(i));
        // The counts must match the sizes the two blocks were created with above, 13 and 64.
        sources->write(s, 13);
        dests->write(d, 64);
        // Host modulation of every route's amount: each route's ring and amount move.
        for (size_t i = 0; i < params->mod.size(); ++i)
            params->mod[i].amt->set_modulation_offset(0.25f * std::sin(phase * 0.7f + float(i)));
        // Each step passes the same 16 ms instead of measured time, so the animation does not
        // depend on how fast the renderer under test is.
        rt->advance(tk::Instant{std::chrono::milliseconds(16)});
        // Raised after all values are written and before frame(), so the frame that sees the flag
        // also sees the new values.
        redraw->store(true);
        rt->frame();
    }
};

// An empty DISPLAY counts as unset. The private server is static because the library calls each
// benchmark several times: it starts at the first call that needs it and then serves the later
// ones until the process exits.
std::string display() {
    static std::unique_ptr<test_support::PrivateXvfb> own;
    if (const char* d = std::getenv("DISPLAY"); d && *d) return d;
    if (!own) own = std::make_unique<test_support::PrivateXvfb>("1920x1200x24");
    return own->display();
}

void cairo_frame(benchmark::State& state, float scale) {
    Editor ed;
    // The window size in device pixels: at scale 1.5, 900 x 580 becomes 1350 x 870.
    const int pw = int(std::lround(900 * scale)), ph = int(std::lround(580 * scale));
    test_support::GpuTarget win(display(), pw, ph, true); // its window only
    // The back buffer lives across frames because draw_damage repaints just the changed parts; the
    // rest must still hold the previous frame.
    cairo_surface_t* back = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_surface_set_device_scale(back, scale, scale);
    cairo_surface_t* target = cairo_xcb_surface_create(win.connection(), win.window(), win.visual(), pw, ph);
    uint64_t damaged = 0;
    for (auto _ : state) {
        ed.step();
        // A fresh context each frame starts without a clip or transform left from the last one;
        // the surface keeps the pixels.
        cairo_t* bc = cairo_create(back);
        tk::CairoCanvas canvas(bc, scale);
        // This is a reference to the runtime's own damage, so it is used up within the iteration,
        // before the next draw_damage.
        const tk::Damage& damage = ed.rt->runtime().draw_damage(canvas);
        cairo_destroy(bc);
        damaged += uint64_t(damage.area());
        cairo_surface_flush(back);
        cairo_t* cr = cairo_create(target);
        // SOURCE replaces the window's pixels instead of blending the back buffer over them.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        for (const tk::PixelRect& r : damage.rects())
            cairo_rectangle(cr, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        // The damage rectangles are in device pixels, so they become the clip before the scale is
        // set. With no damage the path is empty, the clip is too, and the paint below copies
        // nothing.
        cairo_clip(cr);
        // The back buffer's device scale makes it 900 x 580 units as a source; scaling the target
        // by the same factor maps its pixels one to one.
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, back, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        xcb_flush(win.connection());
        // The server answers a client's requests in order, so waiting for this reply means the
        // copy has been processed before the next frame starts. The reply is allocated by xcb and
        // must be freed here.
        free(xcb_get_input_focus_reply(win.connection(), xcb_get_input_focus(win.connection()), nullptr));
    }
    state.counters["damaged_px"] = benchmark::Counter(double(damaged), benchmark::Counter::kAvgIterations);
    // The surface owns the device, so a reference is taken before the surface goes. Finishing the
    // device detaches Cairo from the connection while win still holds it open.
    cairo_device_t* dev = cairo_device_reference(cairo_surface_get_device(target));
    cairo_surface_destroy(target);
    cairo_device_finish(dev);
    cairo_device_destroy(dev);
    cairo_surface_destroy(back);
}

// The same frame loop for both GPU back ends; make chooses which one the window gets.
void gpu_frame(benchmark::State& state, float scale, test_support::MakeBackend make) {
    Editor ed;
    const int pw = int(std::lround(900 * scale)), ph = int(std::lround(580 * scale));
    test_support::GpuTarget gl(display(), pw, ph, true, make);
    // Without a working renderer the benchmark is reported as an error and the function returns
    // before the loop; the other benchmarks still run.
    if (!gl.ok()) {
        state.SkipWithError(("no GPU renderer: " + gl.error()).c_str());
        return;
    }
    gl.backend().resize(pw, ph);
    uint64_t damaged = 0;
    for (auto _ : state) {
        ed.step();
        tk::gpu::Context& ctx = gl.context();
        // The canvas records into the context between begin_frame and end_frame; nothing is handed
        // to the back end until the list is complete.
        ctx.begin_frame(pw, ph);
        tk::gpu::GpuCanvas canvas(ctx, scale);
        const tk::Damage& damage = ed.rt->runtime().draw_damage(canvas);
        damaged += uint64_t(damage.area());
        tk::gpu::FrameList& f = ctx.end_frame();
        // Corners become origin and size: x0 = 10 and x1 = 50 give a width of 40. The list must be
        // filled before render and present, which both receive it.
        for (const tk::PixelRect& r : damage.rects())
            f.damage.push_back({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
        gl.backend().render(f);
        gl.backend().present(f.damage);
        // Called after render has consumed the list, so the context does not count its data as
        // uploaded too early.
        ctx.mark_uploaded();
        // Waits for the X server to handle what was sent on this connection; it is not a wait for
        // the GPU to finish.
        free(xcb_get_input_focus_reply(gl.connection(), xcb_get_input_focus(gl.connection()), nullptr));
    }
    state.counters["damaged_px"] = benchmark::Counter(double(damaged), benchmark::Counter::kAvgIterations);
}

} // namespace

void opengl_frame(benchmark::State& state, float scale) {
    gpu_frame(state, scale, tk::gpu::make_opengl);
}

void vulkan_frame(benchmark::State& state, float scale) {
    gpu_frame(state, scale, tk::gpu::make_vulkan);
}

BENCHMARK_CAPTURE(cairo_frame, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opengl_frame, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(vulkan_frame, scale_1, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cairo_frame, scale_1_5, 1.5f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opengl_frame, scale_1_5, 1.5f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(vulkan_frame, scale_1_5, 1.5f)->Unit(benchmark::kMillisecond);
// The same frames as scale_1_5 with CPU time taken over the whole process, so the gap between the
// two runs is the work of other threads.
BENCHMARK_CAPTURE(cairo_frame, process_cpu_scale_1_5, 1.5f)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(opengl_frame, process_cpu_scale_1_5, 1.5f)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(vulkan_frame, process_cpu_scale_1_5, 1.5f)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_MAIN();
