// The editor's cost as a host sees it: the built plug-in loaded through CLAP, its editor embedded
// in a window of a private Xvfb, the host idle, processing silence or holding a note (256-sample
// blocks at 48 kHz, paced in real time), and the CPU time of the editor's thread over the run.
// Thread CPU time, not wall time: on a shared machine the slices other processes take do not count.
//
//   editor_cpu [--plugin PATH] [--mode idle|silence|note] [--scale S] [--seconds N] [--png FILE]
//
// --png writes what the window shows at the end of the run (to look at the animated page).
// QUILL_PAGE chooses the page as in a host. Prints one line: the mode, the renderer's log line,
// the editor thread's share of one core, the other new threads' and the X server's.
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cairo/cairo.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host.h"
#include "tests/support/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

std::set<int> threads() {
    std::set<int> out;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.insert(std::atoi(e->d_name));
        closedir(d);
    }
    return out;
}

// A thread's CPU clock from its id (the kernel's per-thread CPU clock encoding).
double thread_seconds(int tid) {
    timespec ts{};
    const clockid_t id = clockid_t((~unsigned(tid) << 3) | 6u);
    if (clock_gettime(id, &ts) != 0) return 0.0;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double process_seconds(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = s.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// This process's resident memory of its own (not pages of mapped files, which are shared).
double rss_mb() {
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::atof(line.c_str() + 8) / 1024.0;
    return 0.0;
}

int xvfb_pid(const std::string& display) {
    // The server is this program's child: the Xvfb process whose parent we are.
    DIR* d = opendir("/proc");
    int found = 0;
    while (dirent* e = d ? readdir(d) : nullptr) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (s.find("(Xvfb)") == std::string::npos) continue;
        std::istringstream rest(s.substr(s.rfind(')') + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == getpid()) found = pid;
    }
    if (d) closedir(d);
    (void)display;
    return found;
}

// The window's pixels (the embedded editor's with them) as a PNG.
void write_png(xcb_connection_t* conn, uint32_t win, int w, int h, const std::string& path) {
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, win, 0, 0, uint16_t(w), uint16_t(h), ~0u),
        nullptr);
    if (!image || xcb_get_image_data_length(image) < w * h * 4) {
        std::fprintf(stderr, "no image of the window\n");
        std::free(image);
        return;
    }
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(xcb_get_image_data(image), CAIRO_FORMAT_RGB24, w, h,
                                            cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w));
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    std::free(image);
}

} // namespace

int main(int argc, char** argv) {
    std::string plugin = host::plugin_path(host::Api::Clap), mode = "silence", png;
    double scale = 1.0, seconds = 10.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--plugin")
            plugin = v;
        else if (a == "--mode")
            mode = v;
        else if (a == "--scale")
            scale = std::atof(v.c_str());
        else if (a == "--seconds")
            seconds = std::atof(v.c_str());
        else if (a == "--png")
            png = v;
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (mode != "idle" && mode != "silence" && mode != "note") {
        std::fprintf(stderr, "--mode idle|silence|note\n");
        return 2;
    }
    test_support::PrivateXvfb xvfb("1920x1200x24");
    if (!xvfb.running()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    // The renderer's log line.
    char log_path[] = "/tmp/editor_cpu_log_XXXXXX";
    const int log_fd = mkstemp(log_path);
    if (log_fd >= 0) close(log_fd);
    setenv("ORVEL_LOG", log_path, 1);

    xcb_connection_t* conn = xcb_connect(xvfb.display().c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const uint32_t win = xcb_generate_id(conn);
    const int w = int(900 * scale + 0.5), h = int(580 * scale + 0.5);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, uint16_t(w), uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(conn, win);
    xcb_flush(conn);

    std::string error;
    auto lib = host::Library::open(host::Api::Clap, plugin, &error);
    if (!lib) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto inst = lib->create();
    constexpr uint32_t block = 256;
    if (!inst || !inst->activate(48000.0, block)) {
        std::fprintf(stderr, "no instance\n");
        return 1;
    }
    const std::set<int> before = threads();
    const double rss0 = rss_mb();
    const auto open0 = Clock::now();
    const bool opened = inst->gui_open(win, scale);
    const double open_ms = std::chrono::duration<double, std::milli>(Clock::now() - open0).count();
    if (!opened) {
        std::fprintf(stderr, "gui_open failed\n");
        return 1;
    }

    std::atomic<bool> run{true};
    std::atomic<int> audio_tid{0};
    std::thread audio([&] {
        audio_tid = int(gettid());
        if (mode == "idle") return;
        std::vector<float> l(block), r(block);
        float* out[2] = {l.data(), r.data()};
        host::Block b;
        b.frames = block;
        b.tempo = 120.0;
        host::Block first = b;
        if (mode == "note") first.notes.push_back({0, host::NoteEvent::Kind::On, 60, 0, 0.8});
        inst->process(first, out);
        const auto period = std::chrono::nanoseconds(int64_t(1e9 * block / 48000.0));
        auto next = Clock::now() + period;
        while (run.load()) {
            inst->process(b, out);
            std::this_thread::sleep_until(next);
            next += period;
        }
    });
    auto host_idle = [&](double s) {
        const auto end = Clock::now() + std::chrono::duration<double>(s);
        while (Clock::now() < end) {
            inst->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    host_idle(2.0); // the first frames and the renderer's start
    const double rss_open = rss_mb() - rss0;
    std::set<int> editor;
    for (int t : threads())
        if (!before.count(t) && t != audio_tid.load()) editor.insert(t);
    const int xpid = xvfb_pid(xvfb.display());
    std::map<int, double> start;
    for (int t : editor)
        start[t] = thread_seconds(t);
    const double x0 = xpid ? process_seconds(xpid) : 0.0;
    const auto t0 = Clock::now();
    host_idle(seconds);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    double top = 0.0, rest = 0.0;
    for (int t : editor) {
        const double used = thread_seconds(t) - start[t];
        if (used > top)
            rest += top, top = used;
        else
            rest += used;
    }
    const double x1 = xpid ? process_seconds(xpid) : 0.0;
    if (!png.empty()) write_png(conn, win, w, h, png);
    run = false;
    audio.join();
    inst->gui_close();

    std::string renderer;
    {
        std::ifstream f(log_path);
        for (std::string line; std::getline(f, line);)
            if (line.find("draws") != std::string::npos || line.find("renderer") != std::string::npos)
                renderer = line;
    }
    unlink(log_path);
    std::printf("%-7s scale %.2f  editor thread %6.2f %%  other new threads %5.2f %%  X server %5.2f %%  "
                "gui_open %.1f ms  +%.0f MB own memory  [%s]\n",
                mode.c_str(), scale, 100.0 * top / wall, 100.0 * rest / wall, 100.0 * (x1 - x0) / wall,
                open_ms, rss_open, renderer.c_str());
    inst.reset();
    xcb_disconnect(conn);
    return 0;
}
