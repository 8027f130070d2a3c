// What the editor window tests share: one private Xvfb server per test program, the host's own
// top-level window the editor embeds into, real input through xdotool, the X11 clipboard through
// xclip, and screenshots of the embedded window against goldens. Every read of another X
// connection's state goes through the bounded wait.
#pragma once

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/host/host.h"
#include "tests/support/golden.h"
#include "tests/support/xvfb.h"
#include "toolkit/cairo_canvas.h"

namespace gui_test {

using namespace std::chrono_literals;
using host::Api;
using host::GuiSize;

inline std::string skip_reason;
inline test_support::PrivateXvfb* xvfb = nullptr;
inline const auto* const xvfb_environment =
    ::testing::AddGlobalTestEnvironment(new test_support::XvfbEnvironment("2560x1600x24", xvfb, skip_reason));

#define NEED_X()                                                                                             \
    do {                                                                                                     \
        if (!::gui_test::skip_reason.empty()) GTEST_SKIP() << ::gui_test::skip_reason;                       \
    } while (0)

// Generous: a sanitizer build on a loaded two-core machine is slow, and a wait that holds returns
// at once.
inline bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10000ms) {
    return test_support::wait_until(pred, limit, 5ms);
}

inline std::string describe(const std::optional<GuiSize>& s) {
    return s ? std::to_string(s->width) + "x" + std::to_string(s->height) : "none";
}

inline GuiSize scaled(double scale) {
    return {uint32_t(std::lround(900 * scale)), uint32_t(std::lround(580 * scale))};
}

// The host's own top-level window that the editor embeds into.
class HostWindow {
  public:
    HostWindow(int w, int h) {
        conn = xcb_connect(xvfb->display().c_str(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        id = xcb_generate_id(conn);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, uint16_t(w), uint16_t(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(conn, id);
        sync();
    }
    ~HostWindow() {
        xcb_destroy_window(conn, id);
        xcb_flush(conn);
        xcb_disconnect(conn);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    void sync() { free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); }
    // Paints the window green (no blue: the keyboard's white keys do not show), so that a grab of
    // an editor opened next cannot see what an earlier one left on the screen before it draws.
    void blank() {
        const uint32_t green = 0x00FF00;
        xcb_change_window_attributes(conn, id, XCB_CW_BACK_PIXEL, &green);
        xcb_clear_area(conn, 0, id, 0, 0, 0, 0);
        sync();
    }
    // As a host resizes its own window, telling the plug-in nothing.
    void resize(uint32_t w, uint32_t h) {
        const uint32_t v[] = {w, h};
        xcb_configure_window(conn, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
        sync();
    }
    std::vector<uint32_t> children() {
        std::vector<uint32_t> out;
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(conn, xcb_query_tree(conn, id), nullptr);
        if (!t) return out;
        const xcb_window_t* c = xcb_query_tree_children(t);
        out.assign(c, c + xcb_query_tree_children_length(t));
        free(t);
        return out;
    }
    GuiSize geometry(uint32_t win) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, win), nullptr);
        if (!g) return {};
        GuiSize s{g->width, g->height};
        free(g);
        return s;
    }
    // The one embedded child's size, once it exists and is mapped.
    std::optional<GuiSize> child_size() {
        const auto c = children();
        if (c.size() != 1) return std::nullopt;
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, c[0]), nullptr);
        const bool mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        if (!mapped) return std::nullopt;
        return geometry(c[0]);
    }
    // The window's pixels as 0x00RRGGBB, row by row (empty when the window is gone).
    std::vector<uint32_t> grab(uint32_t win, GuiSize s) {
        std::vector<uint32_t> out;
        xcb_get_image_reply_t* r =
            xcb_get_image_reply(conn,
                                xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, win, 0, 0, uint16_t(s.width),
                                              uint16_t(s.height), ~0u),
                                nullptr);
        if (!r) return out;
        const uint32_t* d = reinterpret_cast<const uint32_t*>(xcb_get_image_data(r));
        out.assign(d, d + size_t(s.width) * size_t(s.height));
        for (auto& p : out)
            p &= 0xFFFFFF;
        free(r);
        return out;
    }
    xcb_connection_t* conn;
    uint32_t id;
};

// Runs an xdotool command line on the private server; 0 when it succeeded.
inline int xdotool(const std::string& args) {
    return std::system(("DISPLAY=" + xvfb->display() + " xdotool " + args).c_str());
}

// The embedded editor window and its size, with real input at its logical (900 x 580) points.
struct EditorView {
    HostWindow& parent;
    uint32_t window = 0;
    GuiSize size;

    double scale() const { return double(size.width) / 900.0; }
    std::string at(double x, double y) const {
        return "mousemove --window " + std::to_string(window) + " " +
               std::to_string(std::lround(x * scale())) + " " + std::to_string(std::lround(y * scale()));
    }
    int click(double x, double y) const { return xdotool(at(x, y) + " click 1"); }
    // Press at the first point, move through the others in small steps, release at the last.
    int drag(const std::vector<std::pair<double, double>>& points) const {
        std::string cmd = at(points.front().first, points.front().second) + " mousedown 1";
        for (size_t i = 1; i < points.size(); ++i) {
            const auto [x0, y0] = points[i - 1];
            const auto [x1, y1] = points[i];
            for (int k = 1; k <= 4; ++k)
                cmd += " " + at(x0 + (x1 - x0) * k / 4.0, y0 + (y1 - y0) * k / 4.0);
        }
        return xdotool(cmd + " mouseup 1");
    }
    std::vector<uint32_t> grab() const { return parent.grab(window, size); }
    uint32_t pixel(double x, double y) const {
        const std::vector<uint32_t> shot = grab();
        const size_t i = size_t(std::lround(y * scale())) * size.width + size_t(std::lround(x * scale()));
        return shot.empty() ? 0u : shot[i];
    }
    // The picture once two grabs in a row agree, or the last grab.
    std::vector<uint32_t>
    settled(const std::function<bool(const std::vector<uint32_t>&)>& drawn = nullptr) const {
        std::vector<uint32_t> shot, previous;
        if (!wait_until([&] {
                previous = std::move(shot);
                shot = grab();
                return !shot.empty() && shot == previous && (!drawn || drawn(shot));
            }))
            ADD_FAILURE() << "the window's picture does not settle";
        return shot;
    }
    // One server and one rasteriser draw every picture. Between runs only anti-aliased edges
    // differ, by a few levels (a frame drawn whole or clipped to its damage), while a missing
    // label differs by far more and in a thousand pixels.
    static constexpr double kMaxOff = 2e-4;
    static constexpr int kShade = 24;

    // Waits until the window shows the golden `name` (another connection draws it, and a
    // worker may still be computing a display), then checks it. A `live` box (logical points)
    // animates with the clock: its pixels are taken from the golden, so the rest is compared.
    // Returns the last picture as the window showed it.
    std::vector<uint32_t> expect_golden(const std::string& name,
                                        std::optional<tk::Rect> live = std::nullopt) const {
        if (std::getenv("ORVEL_REGEN_GOLDEN")) {
            std::vector<uint32_t> shot = settled();
            write_or_compare(name, shot);
            return shot;
        }
        const std::vector<uint32_t> golden = load(name);
        EXPECT_FALSE(golden.empty()) << "missing golden " << name;
        std::vector<uint32_t> shot, shown;
        wait_until([&] {
            shown = grab();
            shot = shown;
            if (shot.size() != golden.size()) return false;
            if (live) take_box(shot, golden, *live);
            size_t off = 0;
            for (size_t i = 0; i < shot.size(); ++i)
                for (int c = 0; c < 24; c += 8)
                    off += std::abs(int(shot[i] >> c & 0xFF) - int(golden[i] >> c & 0xFF)) > kShade;
            return double(off) < kMaxOff * double(shot.size() * 4);
        });
        write_or_compare(name, shot);
        return shown;
    }

  private:
    std::string path_of(const std::string& name) const {
        return std::string(ORVEL_GOLDEN_DIR) + "/" + name + ".png";
    }
    // The golden's pixels as 0x00RRGGBB, or none when it is missing or of another size.
    std::vector<uint32_t> load(const std::string& name) const {
        std::vector<uint32_t> out;
        cairo_surface_t* g = cairo_image_surface_create_from_png(path_of(name).c_str());
        if (cairo_surface_status(g) == CAIRO_STATUS_SUCCESS &&
            cairo_image_surface_get_width(g) == int(size.width) &&
            cairo_image_surface_get_height(g) == int(size.height)) {
            const unsigned char* d = cairo_image_surface_get_data(g);
            const int stride = cairo_image_surface_get_stride(g);
            out.reserve(size_t(size.width) * size.height);
            for (uint32_t y = 0; y < size.height; ++y)
                for (uint32_t x = 0; x < size.width; ++x)
                    out.push_back(reinterpret_cast<const uint32_t*>(d + y * stride)[x] & 0xFFFFFF);
        }
        cairo_surface_destroy(g);
        return out;
    }
    void take_box(std::vector<uint32_t>& shot, const std::vector<uint32_t>& from, const tk::Rect& box) const {
        const double s = scale();
        for (long y = std::lround(box.y * s); y < std::lround((box.y + box.height) * s); ++y)
            for (long x = std::lround(box.x * s); x < std::lround((box.x + box.width) * s); ++x)
                shot[size_t(y) * size.width + size_t(x)] = from[size_t(y) * size.width + size_t(x)];
    }
    void write_or_compare(const std::string& name, const std::vector<uint32_t>& shot) const {
        ASSERT_EQ(shot.size(), size_t(size.width) * size.height) << name;
        tk::ImageCanvas img(int(size.width), int(size.height), 1.0f);
        cairo_surface_flush(img.surface());
        unsigned char* data = cairo_image_surface_get_data(img.surface());
        const int stride = cairo_image_surface_get_stride(img.surface());
        for (uint32_t y = 0; y < size.height; ++y)
            for (uint32_t x = 0; x < size.width; ++x)
                reinterpret_cast<uint32_t*>(data + y * stride)[x] = 0xFF000000u | shot[y * size.width + x];
        cairo_surface_mark_dirty(img.surface());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR, name, kMaxOff, kShade);
    }
};

// Opens the editor into `parent` at `scale` and waits until its window shows at its size, drawn
// (the keyboard's white keys show).
inline std::optional<EditorView> open_editor(host::Instance& inst, HostWindow& parent, double scale) {
    if (!inst.gui_open(parent.id, scale)) return std::nullopt;
    const GuiSize size = scaled(scale);
    if (!wait_until([&] { return parent.child_size() == size; })) return std::nullopt;
    EditorView view{parent, parent.children().at(0), size};
    if (!wait_until([&] { return (view.pixel(30, 574) & 0xFF) > 0x80; })) return std::nullopt;
    return view;
}

// The plug-in loaded through the API of the test's parameter, one instance.
class ApiTest : public ::testing::TestWithParam<Api> {
  protected:
    void SetUp() override {
        std::string error;
        lib_ = host::Library::open(GetParam(), host::plugin_path(GetParam()), &error);
        ASSERT_TRUE(lib_) << error;
        inst_ = lib_->create();
        ASSERT_TRUE(inst_);
    }
    void TearDown() override {
        inst_.reset();
        lib_.reset();
    }
    uint32_t param_id(const std::string& name) {
        for (const host::ParamInfo& p : inst_->params())
            if (p.name == name) return p.id;
        ADD_FAILURE() << "no parameter " << name;
        return 0;
    }
    std::unique_ptr<host::Library> lib_;
    std::unique_ptr<host::Instance> inst_;
};

// The host leaves every stepped parameter it may set a third of a step off the step it holds
// (outside processing) and keeps what it sent, by id.
inline std::map<uint32_t, double> send_between_steps(host::Instance& inst) {
    std::map<uint32_t, double> sent;
    for (const host::ParamInfo& p : inst.params()) {
        if (!p.steps || p.hidden || !p.automatable) continue;
        const double step = (p.max - p.min) / p.steps, held = inst.value(p.id).value_or(p.min);
        const double v = held + step / 3 <= p.max ? held + step / 3 : held - step / 3;
        EXPECT_TRUE(inst.set_value(p.id, v)) << p.name;
        sent[p.id] = v;
    }
    return sent;
}

// The stepped parameters a host may set that every sound sets (all of them but "Preset").
inline constexpr size_t kSteppedInASound = 66;

// After a sound was applied: how many of the parameters that `send_between_steps` moved read a
// whole step; `stale` names those that read neither a step nor what the host sent.
inline size_t whole_steps_read(host::Instance& inst, const std::map<uint32_t, double>& sent,
                               std::string* stale = nullptr) {
    size_t whole = 0;
    for (const host::ParamInfo& p : inst.params()) {
        const auto it = sent.find(p.id);
        if (it == sent.end()) continue;
        const double v = inst.value(p.id).value_or(NAN), k = (v - p.min) / (p.max - p.min) * p.steps;
        if (std::fabs(k - std::round(k)) < 1e-9)
            ++whole;
        else if (v != it->second && stale)
            *stale += p.name + " ";
    }
    return whole;
}

inline std::string api_name(const ::testing::TestParamInfo<Api>& info) {
    return host::api_name(info.param);
}

} // namespace gui_test
