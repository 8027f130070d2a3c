// The editor window through the test host, CLAP gui and VST3 view, under a private Xvfb server:
// embedding at 900 x 580 and scaled, host resizes, closing joins the editor's thread, repeated
// openings; the editor's gestures reaching the host from the right thread, and gestures left
// open at close ended. The window state cells of the editor itself, in process.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

#include "tests/gui/gui_fixture.h"

#include "framework/wrapper/editor_glue.h"
#include "quillkit/src/osc_buffer/note_queue.h"
#include "quillkit/src/osc_buffer/osc_buffer.h"
#include "quillkit/src/osc_buffer/published_values.h"
#include "src/editor/editor.h"
#include "src/params/synth_params.h"
#include "tests/host/host.h"
#include "tests/support/slow_clipboard_owner.h"
#include "toolkit/runtime.h"
#include "toolkit/widgets.h"

using namespace std::chrono_literals;
using host::Api;
using host::Gesture;
using host::GuiSize;

namespace {

using namespace gui_test;

// The threads that can still run code. A joined thread stays listed for a moment after the join
// returns, while the kernel ends it (seen on a loaded machine); by then it is marked exiting
// (PF_EXITING in its stat flags) and runs nothing more.
size_t thread_count() {
    constexpr unsigned long kExiting = 0x4;
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream f(e.path() / "stat");
        std::string stat;
        std::getline(f, stat);
        const size_t name_end = stat.rfind(')');     // the name may hold spaces and parentheses
        if (name_end == std::string::npos) continue; // already gone
        // After the name: state, ppid, pgrp, session, tty, tpgid, then the flags.
        std::istringstream fields(stat.substr(name_end + 1));
        std::string skip;
        unsigned long flags = 0;
        for (int i = 0; i < 6; ++i)
            fields >> skip;
        if (fields >> flags && !(flags & kExiting)) ++n;
    }
    return n;
}

using EditorWindow = ApiTest;

TEST_P(EditorWindow, EmbedsAtItsSizeAndScaleAndClosesWithItsThread) {
    NEED_X();
    HostWindow parent(2000, 1400);
    const size_t threads_before = thread_count();
    struct Case {
        double scale;
        GuiSize size;
    };
    for (const Case c : {Case{1.0, {900, 580}}, Case{1.5, {1350, 870}}, Case{2.0, {1800, 1160}}}) {
        SCOPED_TRACE(c.scale);
        ASSERT_TRUE(inst_->gui_open(parent.id, c.scale));
        EXPECT_EQ(describe(inst_->gui_size()), describe(c.size));
        EXPECT_TRUE(wait_until([&] { return parent.child_size() == c.size; }))
            << describe(parent.child_size());
        EXPECT_GT(thread_count(), threads_before); // the editor's own thread
        inst_->gui_close();
        EXPECT_EQ(thread_count(), threads_before); // joined before close returned
        // The window is destroyed on the editor's own connection: wait for the server to apply it.
        EXPECT_TRUE(wait_until([&] { return parent.children().empty(); }));
    }
}

// The editor as the host shows it, against its golden at both densities: the same picture
// through either standard.
TEST_P(EditorWindow, LooksAsItsGoldenAtBothDensities) {
    NEED_X();
    HostWindow parent(2000, 1400);
    // The pointer outside the editor: nothing shows a hover.
    ASSERT_EQ(xdotool("mousemove 1990 1390"), 0);
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        const auto view = open_editor(*inst_, parent, scale);
        ASSERT_TRUE(view);
        view->expect_golden(scale == 1.0 ? "editor_window" : "editor_window_15");
        inst_->gui_close();
        EXPECT_TRUE(wait_until([&] { return parent.children().empty(); }));
    }
}

// A real pointer press on an on-screen key while the host processes: the note sounds in the
// rendered audio and the key lights; releasing it ends the note.
TEST_P(EditorWindow, ClickOnAnOnScreenKeyPlaysANote) {
    NEED_X();
    HostWindow parent(2000, 1400);
    ASSERT_TRUE(inst_->activate(48000.0, 256));
    ASSERT_TRUE(inst_->gui_open(parent.id, 1.0));
    const GuiSize size{900, 580};
    ASSERT_TRUE(wait_until([&] { return parent.child_size() == size; }));
    const uint32_t child = parent.children().at(0);
    constexpr uint32_t kx = 470, ky = 570; // the lower half of a white key without a label
    auto key_pixel = [&] {
        const std::vector<uint32_t> shot = parent.grab(child, size);
        return shot.empty() ? 0u : shot[ky * size.width + kx];
    };
    ASSERT_TRUE(wait_until([&] { return (key_pixel() & 0xFF) > 0x80; })); // drawn, unlit
    const uint32_t unlit = key_pixel();
    float l[256], r[256];
    float* out[] = {l, r};
    auto peak_of_block = [&] {
        if (!inst_->process(host::Block{256, {}, {}, {}, {}}, out)) return -1.0f;
        float peak = 0.0f;
        for (int i = 0; i < 256; ++i)
            peak = std::fmax(peak, std::fabs(l[i]));
        return peak;
    };
    for (int i = 0; i < 8; ++i)
        EXPECT_LT(peak_of_block(), 1e-6f); // silence before the click
    const std::string at = "DISPLAY=" + xvfb->display() + " xdotool mousemove --window " +
                           std::to_string(child) + " " + std::to_string(kx) + " " + std::to_string(ky);
    ASSERT_EQ(std::system((at + " mousedown 1").c_str()), 0);
    EXPECT_TRUE(wait_until([&] { return peak_of_block() > 1e-3f; })) << "no note in the audio";
    EXPECT_TRUE(wait_until([&] {
        peak_of_block(); // ticks follow processing
        return key_pixel() != unlit;
    })) << "the key does not light";
    ASSERT_EQ(std::system((at + " mouseup 1").c_str()), 0);
    // Away from the key, which would otherwise show the hover.
    ASSERT_EQ(std::system(("DISPLAY=" + xvfb->display() + " xdotool mousemove --window " +
                           std::to_string(child) + " 450 300")
                              .c_str()),
              0);
    EXPECT_TRUE(wait_until([&] {
        peak_of_block();
        return key_pixel() == unlit;
    })) << "the key stays lit";
    inst_->gui_close();
    inst_->deactivate();
}

// Copy, then paste an edited copy, through the real X11 clipboard with xclip as the other
// client and real pointer clicks on the top bar's icons.
TEST_P(EditorWindow, CopyAndPasteASoundThroughTheX11Clipboard) {
    NEED_X();
    HostWindow parent(2000, 1400);
    // Drawn before the first click, so that the click meets the copy button.
    const auto view = open_editor(*inst_, parent, 1.0);
    ASSERT_TRUE(view);
    const std::string display = "DISPLAY=" + xvfb->display() + " ";
    auto clipboard = [&] {
        std::string text;
        if (FILE* f = popen((display + "timeout 2 xclip -o -selection clipboard 2>/dev/null").c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                text.append(buf, n);
            pclose(f);
        }
        return text;
    };
    uint32_t vowel_x = 0;
    for (const host::ParamInfo& p : inst_->params())
        if (p.name == "Vowel F2") vowel_x = p.id;
    ASSERT_NE(vowel_x, 0u);
    const double before = inst_->value(vowel_x).value_or(-1.0);

    ASSERT_EQ(view->click(409, 22), 0); // copy
    std::string text;
    ASSERT_TRUE(wait_until([&] {
        text = clipboard();
        return text.rfind("orvel-preset v1\n", 0) == 0;
    })) << text;
    const size_t at = text.find("vowel_x = ");
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find('\n', at);
    text.replace(at, end - at, "vowel_x = 0.25");
    FILE* in = popen((display + "xclip -i -selection clipboard").c_str(), "w");
    ASSERT_TRUE(in);
    fwrite(text.data(), 1, text.size(), in);
    ASSERT_EQ(pclose(in), 0);
    // xclip takes the selection in a background process: paste only once it serves the new text.
    ASSERT_TRUE(wait_until([&] { return clipboard() == text; }));
    // Values the host left between steps end with the pasted sound, though it keeps every step.
    const auto sent = send_between_steps(*inst_);
    ASSERT_EQ(view->click(437, 22), 0); // paste
    EXPECT_TRUE(wait_until([&] {
        inst_->idle();
        return std::fabs(inst_->value(vowel_x).value_or(-1.0) - 0.25) < 1e-6;
    })) << "before "
        << before << ", now " << inst_->value(vowel_x).value_or(-1.0);
    EXPECT_TRUE(wait_until([&] { return whole_steps_read(*inst_, sent) >= kSteppedInASound; }))
        << whole_steps_read(*inst_, sent) << " whole steps read";
    std::string stale;
    whole_steps_read(*inst_, sent, &stale);
    EXPECT_EQ(stale, "");
    inst_->gui_close();
}

// The clipboard's text as another program reads it (xclip), or "" when it cannot be read.
std::string xclip_text(const std::string& display) {
    std::string text;
    if (FILE* f = popen(
            ("DISPLAY=" + display + " timeout 2 xclip -o -selection clipboard 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        pclose(f);
    }
    return text;
}

// A valid sound of several megabytes (comments make up its bulk) from an owner that sends it
// slowly in pieces, longer in all than one wait: pasted, not refused.
TEST_P(EditorWindow, ALargeSoundFromASlowOwnerIsPasted) {
    NEED_X();
    HostWindow parent(2000, 1400);
    const auto view = open_editor(*inst_, parent, 1.0);
    ASSERT_TRUE(view);
    const uint32_t vowel_x = param_id("Vowel F2");
    ASSERT_EQ(view->click(409, 22), 0); // copy
    std::string text;
    ASSERT_TRUE(wait_until([&] {
        text = xclip_text(xvfb->display());
        return text.rfind("orvel-preset v1\n", 0) == 0;
    }));
    const size_t at = text.find("vowel_x = ");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, "vowel_x = 0.25");
    for (int i = 0; text.size() < (6u << 20); ++i)
        text += "# " + std::to_string(i) + " a comment that only makes the text long\n";
    test_support::SlowClipboardOwner owner(xvfb->display(), text,
                                           {512 * 1024, std::chrono::milliseconds(150)});
    ASSERT_TRUE(owner.owned());
    ASSERT_EQ(view->click(437, 22), 0); // paste
    EXPECT_TRUE(wait_until([&] {
        inst_->idle();
        return std::fabs(inst_->value(vowel_x).value_or(-1.0) - 0.25) < 1e-6;
    })) << "now "
        << inst_->value(vowel_x).value_or(-1.0) << " after " << owner.pieces_sent() << " pieces";
    EXPECT_GT(owner.pieces_sent(), 10u);
    inst_->gui_close();
}

// A paste from an owner that trickles its text, 100 bytes every 0.9 s, holds the editor's
// thread; the host's close ends the read at once, and the abandoned paste changes nothing.
TEST_P(EditorWindow, ClosingTheEditorEndsAPasteFromATricklingOwner) {
    NEED_X();
    HostWindow parent(2000, 1400);
    const auto view = open_editor(*inst_, parent, 1.0);
    ASSERT_TRUE(view);
    const uint32_t vowel_x = param_id("Vowel F2");
    const double before = inst_->value(vowel_x).value_or(-1.0);
    ASSERT_EQ(view->click(409, 22), 0); // copy
    std::string text;
    ASSERT_TRUE(wait_until([&] {
        text = xclip_text(xvfb->display());
        return text.rfind("orvel-preset v1\n", 0) == 0;
    }));
    const size_t at = text.find("vowel_x = ");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, "vowel_x = 0.25"); // pasted, it would move the value
    ASSERT_NE(before, 0.25);
    test_support::SlowClipboardOwner owner(xvfb->display(), text, {100, std::chrono::milliseconds(900)});
    ASSERT_TRUE(owner.owned());
    ASSERT_EQ(view->click(437, 22), 0); // paste
    ASSERT_TRUE(wait_until([&] { return owner.pieces_sent() >= 1; }, 10s)) << "the read never began";
    const auto start = std::chrono::steady_clock::now();
    inst_->gui_close();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 2s) << "the close waited "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                        << " ms for the clipboard";
    inst_->idle();
    EXPECT_EQ(inst_->value(vowel_x).value_or(-1.0), before) << "the abandoned paste changed the sound";
}

TEST_P(EditorWindow, HostResizeReachesTheWindow) {
    NEED_X();
    HostWindow parent(2000, 1400);
    ASSERT_TRUE(inst_->gui_open(parent.id, 1.0));
    ASSERT_TRUE(wait_until([&] { return parent.child_size() == GuiSize{900, 580}; }));
    // The window keeps 900 x 580's aspect inside the request.
    EXPECT_EQ(describe(inst_->gui_resize(1200, 800)), "1200x773");
    EXPECT_TRUE(wait_until([&] {
        return parent.child_size() == GuiSize{1200, 773};
    })) << describe(parent.child_size());
    EXPECT_EQ(describe(inst_->gui_size()), "1200x773");
    // Below the base size the request is raised to it.
    EXPECT_EQ(describe(inst_->gui_resize(300, 2000)), "900x580");
    EXPECT_EQ(describe(inst_->gui_resize(1800, 2000)), "1800x1160");
    EXPECT_TRUE(wait_until([&] {
        return parent.child_size() == GuiSize{1800, 1160};
    })) << describe(parent.child_size());
    inst_->gui_close();
    // The next opening starts at the last size.
    ASSERT_TRUE(inst_->gui_open(parent.id, 1.0));
    EXPECT_EQ(describe(inst_->gui_size()), "1800x1160");
    inst_->gui_close();
}

// Stepping through thirty sounds with real clicks on › while the host drains nothing (CLAP: not
// processing, the requested flush not yet answered; VST3: its run loop not running) queues far
// more gestures than the queue holds. Once the host drains, its gestures are balanced and every
// value it heard last is the instrument's.
TEST_P(EditorWindow, SoundsSteppedWhileTheHostDrainsLateLeaveItsViewExact) {
    NEED_X();
    HostWindow parent(2000, 1400);
    const auto view = open_editor(*inst_, parent, 1.0);
    ASSERT_TRUE(view);
    std::optional<host::ParamInfo> preset;
    for (const host::ParamInfo& p : inst_->params())
        if (p.name == "Preset") preset = p;
    ASSERT_TRUE(preset);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(view->click(376, 22), 0); // ›
    // Until the last step shows; no call into the plug-in meanwhile (a VST3 controller passes
    // gestures on at any call from the host's UI thread).
    view->settled();
    EXPECT_TRUE(inst_->take_gestures().empty()); // nothing drained so far
    EXPECT_NE(inst_->value(preset->id).value_or(preset->def), preset->def);
    std::vector<Gesture> got;
    // Drained until nothing more comes (the editor may still be finishing its last step).
    for (int quiet = 0; quiet < 20;) {
        inst_->idle();
        std::vector<Gesture> more = inst_->take_gestures();
        quiet = more.empty() ? quiet + 1 : 0;
        got.insert(got.end(), more.begin(), more.end());
        std::this_thread::sleep_for(10ms);
    }
    std::map<uint32_t, int> depth;
    std::map<uint32_t, double> last;
    for (const Gesture& g : got) {
        int& d = depth[g.id];
        if (g.kind == Gesture::Kind::Begin) {
            EXPECT_EQ(d, 0) << g.id;
            d = 1;
        } else if (g.kind == Gesture::Kind::End) {
            EXPECT_EQ(d, 1) << g.id;
            d = 0;
        } else {
            EXPECT_EQ(d, 1) << g.id;
            last[g.id] = g.value;
        }
    }
    EXPECT_GT(last.size(), 100u);
    size_t stale = 0;
    for (const auto& [id, d] : depth)
        EXPECT_EQ(d, 0) << "a gesture left open on " << id;
    for (const auto& [id, v] : last)
        stale += std::fabs(inst_->value(id).value_or(-1.0) - v) > 1e-9;
    EXPECT_EQ(stale, 0u) << "of " << last.size() << " parameters";
    inst_->gui_close();
}

// Sizes past any screen, up to the largest a request can name: held to 8192 pixels a side
// (keeping the aspect), and the editor goes on drawing.
TEST_P(EditorWindow, HugeSizesAreHeldToTheLargestSide) {
    NEED_X();
    HostWindow parent(2000, 1400);
    ASSERT_TRUE(open_editor(*inst_, parent, 1.0));
    // VST3's rectangle holds 32-bit signed sides: the largest a host can name there is smaller.
    for (const uint32_t side : {100000u, GetParam() == Api::Clap ? 4294967295u : 2147483647u}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(describe(inst_->gui_resize(side, side)), "8192x5279");
        EXPECT_EQ(describe(inst_->gui_size()), "8192x5279");
    }
    EXPECT_EQ(describe(inst_->gui_resize(20000, 1000)), "1552x1000");
    EXPECT_TRUE(wait_until([&] {
        return parent.child_size() == GuiSize{1552, 1000};
    })) << describe(parent.child_size());
    // Still alive: back at its base size it draws (the keyboard's white keys show).
    EXPECT_EQ(describe(inst_->gui_resize(900, 580)), "900x580");
    ASSERT_TRUE(wait_until([&] { return parent.child_size() == GuiSize{900, 580}; }));
    EditorView view{parent, parent.children().at(0), {900, 580}};
    EXPECT_TRUE(wait_until([&] { return (view.pixel(30, 574) & 0xFF) > 0x80; }));
    inst_->gui_close();
    // At a larger density the same largest side holds, in device pixels.
    ASSERT_TRUE(inst_->gui_open(parent.id, 2.0));
    EXPECT_EQ(describe(inst_->gui_resize(100000, 100000)), "8192x5279");
    inst_->gui_close();
}

// The host resizes its own window without telling the plug-in: the editor takes the size it
// allows for that window (never below its minimum, on its aspect) and reports that size.
TEST_P(EditorWindow, AHostWindowResizedBehindItsBackKeepsTheEditorWithinItsLimits) {
    NEED_X();
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        HostWindow parent(2000, 1400);
        ASSERT_TRUE(open_editor(*inst_, parent, scale));
        const GuiSize base = scaled(scale);
        struct Case {
            uint32_t w, h;
            GuiSize want;
        };
        const Case cases[] = {
            {1800, 1000, {uint32_t(std::lround(1000 * 900.0 / 580)), 1000}}, // off the aspect
            {600, 400, base},                                                // below the minimum
            {20000, 20000, {8192, 5279}},                                    // past the largest side
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
            const GuiSize want{std::max(c.want.width, base.width), std::max(c.want.height, base.height)};
            parent.resize(c.w, c.h);
            EXPECT_TRUE(wait_until([&] { return parent.child_size() == want; }))
                << describe(parent.child_size());
            EXPECT_EQ(describe(inst_->gui_size()), describe(want));
            if (const char* dir = std::getenv("ORVEL_SHOW_RESIZE"); dir && c.w < base.width) {
                std::this_thread::sleep_for(500ms);
                const GuiSize shown{c.w, c.h};
                std::vector<uint32_t> px = parent.grab(parent.id, shown);
                cairo_surface_t* img =
                    cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(px.data()),
                                                        CAIRO_FORMAT_RGB24, int(c.w), int(c.h), int(c.w) * 4);
                cairo_surface_write_to_png(
                    img, (std::string(dir) + "/below_min_" + std::to_string(scale) + ".png").c_str());
                cairo_surface_destroy(img);
            }
        }
        ASSERT_TRUE(inst_->gui_resize(base.width, base.height)); // the next opening starts there
        inst_->gui_close();
        EXPECT_TRUE(wait_until([&] { return parent.children().empty(); }));
    }
}

// A thread or window a closing leaves shows after the opening that leaves it: twelve openings at
// two scales, most closed before the window shows and every fourth after, try both ways.
TEST_P(EditorWindow, RepeatedOpeningsLeaveNothingBehind) {
    NEED_X();
    HostWindow parent(1400, 1000);
    const size_t threads_before = thread_count();
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(inst_->gui_open(parent.id, i % 2 ? 1.25 : 1.0)) << i;
        if (i % 4 == 0) {
            ASSERT_TRUE(wait_until([&] { return parent.child_size().has_value(); })) << i;
        }
        inst_->gui_close();
    }
    EXPECT_EQ(thread_count(), threads_before);
    EXPECT_TRUE(wait_until([&] { return parent.children().empty(); })); // destroyed on another connection
}

TEST_P(EditorWindow, RefusesAParentThatDoesNotExist) {
    NEED_X();
    const size_t threads_before = thread_count();
    EXPECT_FALSE(inst_->gui_open(0x7FFFFFF0u, 1.0));
    inst_->gui_close();
    EXPECT_EQ(thread_count(), threads_before);
}

INSTANTIATE_TEST_SUITE_P(Apis, EditorWindow, ::testing::Values(Api::Clap, Api::Vst3),
                         [](const auto& info) { return std::string(host::api_name(info.param)); });

// ---------------------------------------------------------------- gestures (FakeSynth)

uint32_t id_of(const char* string_id) {
    return fw::host_param_id(string_id);
}

std::string kinds(const std::vector<Gesture>& g) {
    std::string s;
    for (const Gesture& e : g) {
        s += e.kind == Gesture::Kind::Begin ? "B" : e.kind == Gesture::Kind::Value ? "V" : "E";
        s += e.id == id_of("gain") ? "g" : e.id == id_of("mode") ? "m" : e.id == id_of("cutoff") ? "c" : "?";
        s += ' ';
    }
    return s;
}

class Gestures : public ::testing::TestWithParam<Api> {
  protected:
    void SetUp() override {
        setenv("FAKESYNTH_GESTURES", "1", 1);
        std::string error;
        lib_ = host::Library::open(GetParam(), host::fake_plugin_path(GetParam()), &error);
        ASSERT_TRUE(lib_) << error;
        inst_ = lib_->create();
        ASSERT_TRUE(inst_);
    }
    void TearDown() override {
        inst_.reset();
        lib_.reset();
        unsetenv("FAKESYNTH_GESTURES");
        host::vst3_offer_run_loop = true;
    }
    // Opens the editor (FakeSynth needs no X server) and waits for its script to end.
    void run_script() {
        ASSERT_TRUE(inst_->gui_open(1, 1.0));
        ASSERT_TRUE(wait_until([&] { return inst_->value(id_of("secret")).value_or(0.0) == 1.0; }));
        // The parameters changed at once, before the host heard of it.
        EXPECT_DOUBLE_EQ(inst_->value(id_of("gain")).value_or(-1.0), 0.75);
        EXPECT_DOUBLE_EQ(inst_->value(id_of("cutoff")).value_or(-1.0), 0.5);
    }
    void process_block() {
        float l[64], r[64];
        float* out[] = {l, r};
        ASSERT_TRUE(inst_->process(host::Block{64, {}, {}, {}, {}}, out));
    }
    std::unique_ptr<host::Library> lib_;
    std::unique_ptr<host::Instance> inst_;
};

constexpr const char* kScript = "Bg Vg Vg Eg Bm Vm Em Bc Vc ";

TEST_P(Gestures, ReachTheHostAndAnOpenOneIsEndedAtClose) {
    ASSERT_TRUE(inst_->activate(48000.0, 256));
    run_script();
    std::vector<Gesture> got;
    if (GetParam() == Api::Clap) {
        // While processing: the next process call carries them; no flush is asked for.
        EXPECT_TRUE(inst_->take_gestures().empty());
        process_block();
        got = inst_->take_gestures();
        for (const Gesture& g : got)
            EXPECT_FALSE(g.in_flush);
        EXPECT_EQ(inst_->flush_requests(), 0);
    } else {
        // On the host's UI thread, from its run loop.
        inst_->idle();
        got = inst_->take_gestures();
    }
    EXPECT_EQ(kinds(got), kScript);
    ASSERT_EQ(got.size(), 9u);
    EXPECT_DOUBLE_EQ(got[1].value, 0.25);
    EXPECT_DOUBLE_EQ(got[2].value, 0.75);
    // "Mode" is stepped: CLAP sends its step index, VST3 its normalised value.
    EXPECT_DOUBLE_EQ(got[5].value, GetParam() == Api::Clap ? 0.0 : 0.5);
    if (GetParam() == Api::Vst3) {
        for (const Gesture& g : got)
            EXPECT_TRUE(g.on_main_thread);
    }

    inst_->gui_close();
    if (GetParam() == Api::Clap) process_block();
    EXPECT_EQ(kinds(inst_->take_gestures()), "Ec ");
}

TEST_P(Gestures, ReachTheHostWhileNotProcessing) {
    host::vst3_offer_run_loop = false; // VST3: the view's frame offers the run loop instead
    inst_.reset();
    lib_.reset();
    SetUp();
    EXPECT_EQ(inst_->run_loop_timers(), 0);
    run_script();
    if (GetParam() == Api::Clap) {
        EXPECT_GT(inst_->flush_requests(), 0);
        EXPECT_TRUE(inst_->take_gestures().empty());
    } else {
        EXPECT_EQ(inst_->run_loop_timers(), 1);
    }
    inst_->idle(); // CLAP: the requested flush; VST3: the frame's run loop timer
    const std::vector<Gesture> got = inst_->take_gestures();
    EXPECT_EQ(kinds(got), kScript);
    for (const Gesture& g : got) {
        EXPECT_TRUE(g.on_main_thread);
        if (GetParam() == Api::Clap) {
            EXPECT_TRUE(g.in_flush);
        }
    }
    inst_->gui_close();
    inst_->idle();
    EXPECT_EQ(kinds(inst_->take_gestures()), "Ec ");
    EXPECT_EQ(inst_->run_loop_timers(), 0);
}

TEST_P(Gestures, QueuedWhenProcessingStopsThenFlushed) {
    if (GetParam() != Api::Clap) GTEST_SKIP() << "CLAP only";
    ASSERT_TRUE(inst_->activate(48000.0, 256));
    run_script();
    EXPECT_EQ(inst_->flush_requests(), 0);
    inst_->deactivate(); // stop_processing with gestures queued
    inst_->idle();       // main-thread callback asks for a flush; the host's flush drains them
    EXPECT_GT(inst_->flush_requests(), 0);
    EXPECT_EQ(kinds(inst_->take_gestures()), kScript);
    inst_->gui_close();
}

INSTANTIATE_TEST_SUITE_P(Apis, Gestures, ::testing::Values(Api::Clap, Api::Vst3),
                         [](const auto& info) { return std::string(host::api_name(info.param)); });

// ---------------------------------------------------------------- the window state, in process

class NullContext final : public fw::HostContext {
  public:
    fw::PluginApi plugin_api() const override { return fw::PluginApi::Clap; }
    void begin_set_parameter(fw::Param&) override {}
    void set_parameter_normalized(fw::Param&, float) override {}
    void end_set_parameter(fw::Param&) override {}
};

// The handles the plug-in gives the editor, without a window state.
orvel::EditorHandles editor_handles() {
    orvel::EditorHandles h;
    h.params = orvel::SynthParams::default_params();
    h.note_queue = std::make_shared<NoteQueue>();
    h.scope = std::make_shared<OscBuffer>();
    h.voice_snapshot = std::make_shared<PublishedValues>(22);
    h.source_values = std::make_shared<PublishedValues>(13);
    h.dest_sums = std::make_shared<PublishedValues>(64);
    return h;
}

TEST(OrvelEditorWindow, KeepsTheWindowStateCurrent) {
    NEED_X();
    HostWindow parent(2000, 1400);
    auto state = orvel::EditorWindowState::create(900.0f, 580.0f);
    orvel::EditorHandles h = editor_handles();
    h.window = state;
    h.redraw = std::make_shared<std::atomic<bool>>(true);
    auto editor = orvel::create_editor(h);
    EXPECT_EQ(state->scale_factor.load(), 1.0);
    EXPECT_FALSE(state->open.load());
    NullContext ctx;
    ASSERT_TRUE(editor->open(parent.id, 1.5, ctx));
    EXPECT_TRUE(state->open.load());
    EXPECT_EQ(editor->context(), &ctx);
    EXPECT_TRUE(wait_until([&] { return state->scale_factor.load() == 1.5; }));
    editor->set_size({1000.0, 700.0});
    EXPECT_TRUE(wait_until([&] {
        return parent.child_size() == GuiSize{1500, 1050};
    })) << describe(parent.child_size());
    EXPECT_EQ(state->requested_width.load(), 1000.0);
    EXPECT_EQ(state->requested_height.load(), 700.0);
    editor->set_scale(2.0);
    EXPECT_TRUE(wait_until([&] {
        return parent.child_size() == GuiSize{2000, 1400};
    })) << describe(parent.child_size());
    EXPECT_EQ(state->scale_factor.load(), 2.0);
    editor->close();
    EXPECT_FALSE(state->open.load());
    EXPECT_EQ(editor->context(), nullptr);
    EXPECT_EQ(editor->size().width, 1000.0);
}

// An application that makes one complete gesture from the window's thread at its first view.
struct OneParam final : fw::Params {
    fw::FloatParam a{"A", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    std::vector<fw::ParamMapEntry> param_map() override { return {{"a", a, ""}}; }
};
std::atomic<int> live_probes{0};
class GestureProbe final : public tk::Application {
  public:
    GestureProbe(fw::HostContext& c, fw::Param& p, std::atomic<bool>& off_main)
        : c_(c), p_(p), off_main_(off_main) {
        ++live_probes;
    }
    ~GestureProbe() override { --live_probes; }
    tk::Task update(const tk::Message&) override { return tk::Task::none(); }
    tk::Element view() override {
        if (!done_) {
            done_ = true;
            off_main_ = std::this_thread::get_id() != main_;
            c_.begin_set_parameter(p_);
            c_.set_parameter_normalized(p_, 0.125f);
            c_.begin_set_parameter(p_); // still held when the window closes
        }
        return tk::Space(tk::Length::fill(), tk::Length::fill());
    }

    static inline std::thread::id main_ = std::this_thread::get_id();

  private:
    fw::HostContext& c_;
    fw::Param& p_;
    std::atomic<bool>& off_main_;
    bool done_ = false;
};

TEST(OrvelEditorWindow, TheApplicationGetsTheHostContextOnTheWindowThread) {
    NEED_X();
    HostWindow parent(1000, 700);
    OneParam params;
    const auto map = params.param_map();
    fw::ParamTable table(map);
    fw::QueuedHostContext ctx(fw::PluginApi::Clap, table, nullptr);
    orvel::EditorHandles h;
    h.window = orvel::EditorWindowState::create(900.0f, 580.0f);
    auto editor = orvel::create_editor(h);
    std::atomic<bool> off_main{false};
    editor->set_app_factory([&](const orvel::EditorHandles& handles, fw::HostContext& c) {
        EXPECT_EQ(handles.window, h.window);
        return std::make_unique<GestureProbe>(c, params.a, off_main);
    });
    ASSERT_TRUE(editor->open(parent.id, 1.0, ctx));
    ASSERT_TRUE(wait_until([&] { return ctx.queue().size() == 2; }));
    EXPECT_TRUE(off_main.load());
    EXPECT_FLOAT_EQ(params.a.normalized(), 0.125f);
    EXPECT_EQ(live_probes.load(), 1);
    editor->close();
    EXPECT_EQ(live_probes.load(), 0); // dropped before close returned
    // The wrapper ends what the window left open (the editor itself knows no gestures).
    EXPECT_EQ(ctx.open_gestures(), 1u);
    ctx.end_open_gestures();
    EXPECT_EQ(ctx.queue().size(), 3u);
}

} // namespace
