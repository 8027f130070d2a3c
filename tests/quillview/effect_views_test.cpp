// The reverb, delay, chorus and flanger displays: their arithmetic without events, the gesture
// scripts of the two editable ones through the headless runtime, and clamped geometry for
// settings that are not finite or out of range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillkit/src/params/fx/fx_params.h"
#include "quillview/src/widgets/chorus_view.h"
#include "quillview/src/widgets/delay_taps.h"
#include "quillview/src/widgets/flanger_view.h"
#include "quillview/src/widgets/reverb_echo.h"
#include "tests/quillview/widget_harness.h"

using namespace widget_test;

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// A canvas that fails on any coordinate that is not finite.
class FiniteCanvas final : public tk::Canvas {
  public:
    // Counts quads, paths, texts and clips, so that a test can tell a finite drawing from one that
    // drew nothing.
    int primitives = 0;
    void fill_quad(const tk::Quad& q) override { rect(q.bounds); }
    void fill_path(const tk::Path& p, const tk::Fill&) override { path(p); }
    void stroke_path(const tk::Path& p, const tk::Stroke& s) override {
        path(p);
        EXPECT_TRUE(std::isfinite(s.width));
    }
    void draw_text(const tk::Text& t) override { rect(t.bounds); }
    void push_clip(const tk::Rect& r) override { rect(r); }
    void pop_clip() override {}

  private:
    void rect(const tk::Rect& r) {
        ++primitives;
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
                    std::isfinite(r.height))
            << r.x << " " << r.y << " " << r.width << " " << r.height;
    }
    // A path counts as one primitive however many commands it has, but the point of each command
    // is checked.
    void path(const tk::Path& p) {
        ++primitives;
        for (const auto& c : p.commands())
            EXPECT_TRUE(std::isfinite(c.p.x) && std::isfinite(c.p.y)) << c.p.x << " " << c.p.y;
    }
};

// Draws one widget with state S and fails on coordinates that are not finite. More than 10
// primitives are required as well, so a view that meets bad settings by drawing next to nothing
// does not pass.
template <typename S, typename W> void expect_finite(W w, tk::Instant at = std::chrono::seconds(5)) {
    FiniteCanvas c;
    c.set_frame_time(at);
    draw_with_state<S>(c, w, {10, 10}, [&](S& s) {
        // Only the animated views have a start time. Setting it to 0 puts them 5 s into their
        // motion with the default frame time.
        if constexpr (requires { s.started; }) s.started = tk::Instant{0};
    });
    EXPECT_GT(c.primitives, 10);
}

// ---- Chorus ------------------------------------------------------------------------------------

namespace cv = ui::chorus_view;

TEST(ChorusViewMath, VoicesDepthAndDrift) {
    // The number of voices is held to 1..4: 0 is raised to 1 and 6 lowered to 4.
    EXPECT_EQ(cv::voice_label(cv::voice_count(0)), "1 voice");
    EXPECT_EQ(cv::voice_label(cv::voice_count(6)), "4 voices");
    EXPECT_EQ(cv::voice_label(cv::voice_count(2)), "2 voices");

    ui::ChorusSettings s;
    s.delay = 1.0f;
    s.depth = 5.0f;
    // The sweep may not take the delay under 1 ms. A base delay of 1 ms leaves no room below it,
    // so the depth of 5 shrinks to 0 and the trace is a flat line at 1 ms.
    EXPECT_EQ(cv::effective_depth(s), 0.0f) << "the modulated delay stays at 1 ms";
    const cv::Geometry g = cv::geometry({0, 0, 316, 238}); // plot (38, 22, 266, 200)
    for (const tk::Point& p : cv::trace_points(g, s, 1, 2.7f))
        EXPECT_FLOAT_EQ(p.y, g.y_of(1.0f));

    s.delay = 10.0f;
    s.depth = 3.0f;
    // Without drift the span is 0, whatever the delay and depth.
    EXPECT_EQ(cv::drift_span(s), 0.0f);
    s.drift = 1.0f;
    EXPECT_FLOAT_EQ(cv::drift_span(s), 1.6f);
}

TEST(ChorusViewMath, TracesEndAtNowAndOffsetByPhase) {
    const cv::Geometry g = cv::geometry({0, 0, 314, 238}); // a plot width of 264: 3 px steps end on it
    EXPECT_EQ(g.left, 38.0f);
    EXPECT_EQ(g.width, 264.0f);
    // A delay of 40 ms lies on the top edge of the plot.
    EXPECT_FLOAT_EQ(g.y_of(40.0f), 22.0f);
    ui::ChorusSettings s;
    s.rate = 1.0f;
    s.delay = 20.0f;
    s.depth = 10.0f;
    // Each voice runs this fraction of a cycle ahead of the one before it.
    s.phase = 0.25f;
    for (const bool triangle : {false, true}) {
        s.triangle = triangle;
        // At t = 0 the newest point of voice k sits at phase k / 4: 0, +1, 0 (sine and triangle alike).
        const float expect[3] = {20.0f, 30.0f, 20.0f};
        for (uint8_t k = 0; k < 3; ++k) {
            const auto pts = cv::trace_points(g, s, k, 0.0f);
            // 264 px in steps of 3 make 88 intervals and so 89 points. The right end is the
            // present moment.
            ASSERT_EQ(pts.size(), 89u) << "one point per 3 px, both ends";
            EXPECT_FLOAT_EQ(pts.front().x, 38.0f);
            EXPECT_FLOAT_EQ(pts.back().x, 38.0f + 264.0f);
            EXPECT_NEAR(pts.back().y, g.y_of(expect[k]), 1e-3f)
                << int(k) << (triangle ? " triangle" : " sine");
        }
    }
    // Three seconds ago at 1 Hz is a whole number of cycles: the oldest point equals the newest.
    s.triangle = false;
    const auto pts = cv::trace_points(g, s, 0, 0.25f);
    // At 0.25 s and 1 Hz voice 0 is a quarter cycle in, at its peak: 20 + 10 = 30 ms.
    EXPECT_NEAR(pts.front().y, g.y_of(30.0f), 1e-3f);
}

TEST(ChorusViewMath, ToneInsetAndColours) {
    const cv::Geometry g = cv::geometry({0, 0, 316, 238});
    // A tone filter open to 20 kHz has nothing to show, so there is no inset.
    EXPECT_FALSE(cv::tone_box(g, 20000.0f));
    const auto box = cv::tone_box(g, 2000.0f);
    ASSERT_TRUE(box);
    const auto curve = cv::tone_curve(*box, 2000.0f);
    ASSERT_EQ(curve.size(), 118u);
    EXPECT_LT(curve.front().y - box->y, 8.5f) << "flat at 100 Hz";
    EXPECT_GT(curve.back().y, curve.front().y + 10.0f) << "falling toward 20 kHz";
    const tk::Color a = tk::Color::hex(0xFF0000), b = tk::Color::hex(0x0000FF);
    // Colours run from the first voice's to the last voice's. A single voice has no such position
    // and takes the mix of both.
    EXPECT_EQ(cv::voice_color(1, 0, 1.0f, a, b).r, 0.5f) << "one voice has the middle colour";
    EXPECT_EQ(cv::voice_color(3, 0, 1.0f, a, b).r, 1.0f);
    EXPECT_EQ(cv::voice_color(3, 2, 1.0f, a, b).b, 1.0f);
}

// ---- Flanger -----------------------------------------------------------------------------------

namespace fv = ui::flanger_view;

TEST(FlangerViewMath, CaptionFollowsTheLeftDelay) {
    ui::FlangerSettings s;
    s.delay = 5.0f;
    s.depth = 2.0f;
    s.rate = 1.0f;
    const fv::Sweep sw = fv::sweep(s, 0.0f); // the left LFO at zero
    // 5 ms at 48 kHz are 240 samples, plus the one sample each read adds. Notches then lie 48000 /
    // 241 = 199.17 Hz apart, as the caption says.
    EXPECT_FLOAT_EQ(sw.left, 241.0f);
    EXPECT_EQ(fv::notch_caption(s, sw.left), "notches every 199.17012 Hz");
    // The depth of 2 ms is 96 samples either way: 240 - 96 + 1 = 145 and 240 + 96 + 1 = 337.
    EXPECT_FLOAT_EQ(sw.shortest, 145.0f);
    EXPECT_FLOAT_EQ(sw.longest, 337.0f);
    // A mix this close to 0 is already captioned as dry; it need not be exactly 0.
    s.mix = 0.001f;
    EXPECT_EQ(fv::notch_caption(s, sw.left), "mix 0: dry, no comb");

    // Phase 0.5 puts the right channel at the other end of the sweep.
    s.phase = 0.5f;
    // A quarter of a second at 1 Hz puts the left LFO at its top. The right one is half a cycle
    // away, at its bottom.
    const fv::Sweep q = fv::sweep(s, 0.25f);
    EXPECT_FLOAT_EQ(q.left, q.longest);
    EXPECT_NEAR(q.right, q.shortest, 1e-3f);
    // Delays below one sample are raised to one, plus the one every read carries.
    s.delay = 0.0f;
    s.depth = 0.0f;
    EXPECT_EQ(fv::sweep(s, 0.0f).left, 2.0f);
}

TEST(FlangerViewMath, CombPeaksAndNotches) {
    ui::FlangerSettings s;
    s.feedback = 0.95f;
    s.mix = 0.5f;
    s.damp = 20000.0f;
    // At 0 Hz the repeats add up in phase to 1 / (1 - 0.95) = 20. Half of that plus half of the
    // dry signal is 10.5, about 20.4 dB.
    EXPECT_NEAR(fv::comb_magnitude(s, 0.0f, 241.0f), 20.0f * std::log10(10.5f), 1e-3f);
    // Half the notch spacing, about 99.6 Hz: the delayed signal arrives inverted there and cancels
    // part of the dry one. With negative feedback the repeats add up at this frequency instead.
    const float half = 48000.0f / (2.0f * 241.0f); // where a positive feedback has its notch
    const float pos = fv::comb_magnitude(s, half, 241.0f);
    s.feedback = -0.95f;
    EXPECT_GT(fv::comb_magnitude(s, half, 241.0f), pos + 20.0f) << "negative feedback peaks there";
    s.feedback = 0.95f;
    s.damp = 1000.0f;
    // The thirtieth peak, near 5975 Hz, lies far above the 1 kHz damping. Undamped it would be as
    // high as the one at 0 Hz.
    EXPECT_LT(fv::comb_magnitude(s, 48000.0f / 241.0f * 30.0f, 241.0f), 6.0f) << "damped peaks fall off";
    s.mix = 0.0f;
    EXPECT_NEAR(fv::comb_magnitude(s, half, 241.0f), 0.0f, 1e-5f) << "dry: flat";

    const fv::Geometry g = fv::geometry({0, 0, 316, 238});
    s.mix = 0.5f;
    s.damp = 20000.0f;
    const auto pts = fv::response_points(g, s, 241.0f);
    // One point every 2 px with both ends: 133 steps cover 266 px.
    ASSERT_EQ(pts.size(), 134u);
    EXPECT_FLOAT_EQ(pts.front().y, g.top) << "+20.4 dB clamps to the top line";
    for (const tk::Point& p : pts)
        EXPECT_TRUE(p.y >= g.top && p.y <= g.bottom());
    EXPECT_EQ(fv::response_points(fv::geometry({0, 0, 40, 60}), s, 241.0f).size(), 1u)
        << "a plot under 2 px still has the point at 0";
}

// ---- Reverb ------------------------------------------------------------------------------------

namespace re = ui::reverb_echo;

TEST(ReverbEchoMath, KeyEquality) {
    // Builds a key from the settings under test; the width stays at 1, so the cases say nothing
    // about it.
    const auto key = [](float size, float pre, uint8_t type = 0, float damp = 0.5f) {
        return ui::reverb_envelope_key({size, damp, 1.0f, pre, type});
    };
    // Settings that round to the same key can share an envelope. Size goes in steps of 1/200:
    // 0.5001 rounds to step 100 like 0.5, while 0.503 is 100.6 steps and rounds to 101. Pre-delay
    // goes in whole milliseconds: 10.1 and 10.4 both give 10, and 10.6 gives 11. Values out of
    // range are clamped and NaN becomes 0 before rounding, which matters because a NaN left in a
    // key would not equal itself.
    struct Case {
        const char* name;
        ui::ReverbEnvelopeKey a, b;
        bool same;
    } cases[] = {
        {"size within a step", key(0.5f, 0), key(0.5001f, 0), true},
        {"size across a step", key(0.5f, 0), key(0.503f, 0), false},
        {"pre-delay within a ms", key(0.5f, 0.0101f), key(0.5f, 0.0104f), true},
        {"pre-delay across a ms", key(0.5f, 0.0101f), key(0.5f, 0.0106f), false},
        {"type", key(0.5f, 0, 0), key(0.5f, 0, 1), false},
        {"NaN size is 0", key(nan, 0), key(0.0f, 0), true},
        {"size over 1 is 1", key(7.0f, 0), key(1.0f, 0), true},
        {"NaN damping is 0", key(0.5f, 0, 0, nan), key(0.5f, 0, 0, 0.0f), true},
        {"negative pre-delay is 0", key(0.5f, -1.0f), key(0.5f, 0.0f), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a == c.b, c.same) << c.name;
    EXPECT_EQ(key(0.5f, 0.0104f).pre_delay_ms, 10u);
    EXPECT_EQ(key(0.5f, 0).size_steps, 100u);
}

TEST(ReverbEchoMath, EnvelopeColumnsAndLevels) {
    // Width 0 leaves no side signal: both channels alike.
    const auto e = ui::compute_reverb_envelope(ui::reverb_envelope_key({0.6f, 0.3f, 0.0f, 0.05f, 1}), 0.05f);
    ASSERT_TRUE(e);
    for (const auto& p : e->envelope)
        ASSERT_EQ(p.left, p.right);
    const float peak = re::peak(*e);
    EXPECT_GT(peak, 0.0f);
    // The 50 ms pre-delay (1200 samples) leaves the first 12 points silent.
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(e->envelope[i].left, 0.0f) << i;
    // Sound must begin soon after the silent stretch: somewhere in points 12 to 39, at 100 samples
    // each.
    EXPECT_TRUE(std::any_of(e->envelope.begin() + 12, e->envelope.begin() + 40,
                            [](const ui::EnvelopePoint& p) { return p.left > 0.0f; }));

    EXPECT_EQ(re::level(peak, peak), 1.0f);
    EXPECT_EQ(re::level(peak * 0.001f, peak), 0.0f) << "60 dB under the peak";
    // Bars span 54 dB below the peak. A hundredth of the peak is 40 dB down and leaves 14/54 of
    // the height; 60 dB down is past the floor and gives 0.
    EXPECT_NEAR(re::level(peak * 0.01f, peak), 1.0f - 40.0f / 54.0f, 1e-5f);
    EXPECT_EQ(re::level(1.0f, 0.0f), 0.0f) << "a silent envelope draws no bars";
    // The 480 points are spread over the plot's width: column 10 of 240 shows point 10 x 480 / 240
    // = 20. In a plot of 960 columns, column 11 works out at 5.5 and is cut to 5, and the last
    // column still lands on the last point, 479.
    EXPECT_EQ(re::column_point(10, 240), 20u) << "narrow plots step over points";
    EXPECT_EQ(re::column_point(11, 960), 5u) << "wide plots repeat them";
    EXPECT_EQ(re::column_point(959, 960), 479u);

    const re::Geometry g = re::geometry({0, 0, 216, 116});
    EXPECT_EQ(re::drag_seconds(g, 0.0f), 0.0f);
    // 50 px right of the plot's left edge at 100 px per second. The result may exceed the longest
    // pre-delay; the parameter's range limits it when the drag sets it.
    EXPECT_FLOAT_EQ(re::drag_seconds(g, 8.0f + 50.0f), 0.5f);
    EXPECT_EQ(re::shown_pre_delay(nan), 0.0f);
    // The drawn value, in contrast, is limited to 0.25 s here, and NaN is drawn as 0.
    EXPECT_EQ(re::shown_pre_delay(3.0f), 0.25f);
}

// Holds what a view refers to and builds a new view from the parameter's current value. The
// harness calls view() through a lambda that captures the rig by reference, so a rig has to be
// declared before its harness.
struct ReverbRig {
    orvel::FxReverbParams p{orvel::kFxDefaults};
    ui::ReverbEnvelopes envs;
    bool with_param = true;
    // 216 x 116: plot (8, 8, 200, 100), centre line at 58; 100 px per second.
    ui::ReverbEchoView view() {
        ui::ReverbEchoView v(envs, 216.0f, 116.0f);
        v.settings({0.5f, 0.5f, 1.0f, p.pre->unmodulated_value(), 0});
        if (with_param) v.pre_delay_param(*p.pre);
        return v;
    }
};

TEST(ReverbEchoEvents, DragClampsAndDoubleClickResets) {
    ReverbRig r;
    r.p.pre->set_plain(0.1f);
    Harness h([&] { return r.view(); }, {300, 200});
    // The handle for 0.1 s sits at 8 + 0.1 x 100 = 18.
    h.rt.move_to({18, 58});
    h.rt.press();
    h.rt.move_to({-40, 58});
    EXPECT_EQ(r.p.pre->unmodulated_value(), 0.0f) << "left of the plot sets 0 s";
    // (150 - 8) / 100 = 1.42 s, which the parameter cuts to 0.25.
    h.rt.move_to({150, 58});
    EXPECT_EQ(r.p.pre->unmodulated_value(), 0.25f) << "beyond 0.25 s sets the maximum";
    h.rt.release();
    // One letter per edit: begin, two sets, end. The press itself sets nothing.
    EXPECT_EQ(kinds(h.app.edits()), "BSSE");
    EXPECT_TRUE(check_gestures(h.app.edits()).empty());

    // The handle is at 0.25 s now: press-release-press is a double click, a reset.
    h.app.clear();
    // Lets the double-click time run out, so that the next press counts as a first click and not
    // as the second one after the drag.
    h.rt.advance(std::chrono::seconds(1));
    h.rt.move_to({33, 58});
    h.rt.press();
    h.rt.release();
    h.rt.advance(std::chrono::milliseconds(100));
    h.rt.press();
    h.rt.release();
    // The first click is an empty gesture, begin and end. The second press begins another, sets
    // the default and ends on release.
    EXPECT_EQ(kinds(h.app.edits()), "BEBSE");
    EXPECT_EQ(r.p.pre->unmodulated_value(), 0.0f);
    EXPECT_TRUE(check_gestures(h.app.edits()).empty());

    // Without the parameter the view takes no presses.
    r.with_param = false;
    // The view was built with the parameter; with_param takes effect only once the harness builds
    // a new one.
    h.rebuild();
    h.app.clear();
    h.rt.advance(std::chrono::seconds(1));
    // Where the handle would be, as the pre-delay is 0 after the reset.
    h.rt.move_to({8, 58});
    h.rt.press();
    h.rt.release();
    EXPECT_TRUE(h.app.edits().empty());
}

TEST(ReverbEchoEvents, ReleaseEndsTheDragWhereverThePointerWent) {
    ReverbRig r;
    Harness h([&] { return r.view(); }, {300, 200});
    h.rt.move_to({8, 58});
    h.rt.press();
    h.rt.move_to({28, 58});
    // The pointer leaving the window must not end the drag; the single end comes with the release.
    h.rt.send(tk::Event::of(tk::Event::Type::CursorLeft));
    h.rt.release();
    EXPECT_EQ(kinds(h.app.edits()), "BSE");
    EXPECT_TRUE(check_gestures(h.app.edits()).empty());
    // 20 px from the left edge of the plot at 100 px per second.
    EXPECT_FLOAT_EQ(r.p.pre->unmodulated_value(), 0.2f);
}

// ---- Delay -------------------------------------------------------------------------------------

namespace dt = ui::delay_taps;

TEST(DelayTapsMath, EchoesAndGrid) {
    // Plot (8, 8, 400, 100) without the loop section.
    const dt::Geometry g = dt::geometry({0, 0, 416, 116}, false);
    const dt::Shown v = dt::shown(0.25f, 0.5f, 20, 20000, 2.0f);
    const float span = dt::span(v, true);
    // With a free delay time the axis is as long as the longest time, here 2 s.
    EXPECT_EQ(span, 2.0f);
    const auto e = dt::echoes(g, v, span);
    ASSERT_EQ(e.size(), 7u) << "the eighth, -48.2 dB, ends the run";
    for (size_t i = 0; i < e.size(); ++i) {
        // 400 px for 2 s make 200 px per second, so echoes 0.25 s apart stand 50 px apart.
        EXPECT_FLOAT_EQ(e[i].top.x, 8.0f + 50.0f * float(i + 1));
        if (i) {
            // Level is a fraction of the 48 dB range. Feedback of 0.5 costs 6.02 dB per echo, so
            // the seventh is at -42.1 dB and the eighth would fall below the floor.
            EXPECT_NEAR((e[i - 1].level - e[i].level) * 48.0f, 6.0206f, 1e-3f);
        }
    }
    // A bar at full level is 90 px high above the baseline at y = 108; the first echo is already
    // one pass of feedback down.
    EXPECT_FLOAT_EQ(e[0].top.y, 108.0f - (1.0f - 6.0206f / 48.0f) * 90.0f);

    const auto many = dt::echoes(g, dt::shown(0.001f, 1.5f, 20, 20000, 2.0f), 0.6f);
    // Echoes 1 ms apart fit 600 times into 0.6 s, and at 0.99 each loses only 0.087 dB, so neither
    // the span nor the floor ends this run. The count itself is limited to 63.
    EXPECT_EQ(many.size(), 63u) << "feedback over 0.99 is drawn as 0.99";
    EXPECT_TRUE(dt::echoes(g, dt::shown(0.3f, 0.0f, 20, 20000, 2.0f), 2.0f).empty()) << "dry bar only";

    const auto grid = dt::grid(2.0f);
    ASSERT_EQ(grid.size(), 7u);
    // Of the seven lines only the fourth, the middle one, is flagged.
    for (size_t i = 0; i < grid.size(); ++i)
        EXPECT_EQ(grid[i].second, i == 3) << grid[i].first;
    // For a synced delay there is no longest time to go by, and the span follows the note: 2 s
    // gives an axis of 8 s, 0.05 s one of 0.6 s.
    EXPECT_EQ(dt::span(dt::shown(2.0f, 0.5f, 20, 20000, 0.0f), false), 8.0f) << "a long synced note";
    EXPECT_FLOAT_EQ(dt::span(dt::shown(0.05f, 0.5f, 20, 20000, 0.0f), false), 0.6f);

    EXPECT_FLOAT_EQ(dt::filter_tint(dt::shown(0.3f, 0.5f, 20, 20000, 2), true), 0.12f);
    // Both cuts at 1 kHz leave the narrowest band. That raises the tint from 0.12 to 0.62, but
    // only with the flag set, as the next check shows.
    EXPECT_FLOAT_EQ(dt::filter_tint(dt::shown(0.3f, 0.5f, 1000, 1000, 2), true), 0.62f);
    EXPECT_FLOAT_EQ(dt::filter_tint(dt::shown(0.3f, 0.5f, 1000, 1000, 2), false), 0.12f);
}

TEST(DelayTapsMath, LoopSectionAndHandles) {
    // 416 x 216: H = 200, eh = 116, EB = 124, LT = 156, LH = 48.
    const dt::Geometry g = dt::geometry({0, 0, 416, 216}, true);
    EXPECT_EQ(g.echo_height, 116.0f);
    EXPECT_EQ(g.loop_top, 156.0f);
    EXPECT_EQ(g.loop_height, 48.0f);
    const dt::Shown open = dt::shown(0.3f, 0.5f, 20, 20000, 2);
    // The cuts at 20 Hz and 20 kHz are the ends of the axis and leave the curve flat. The 0 dB
    // line lies one seventh of the section's height below its top.
    for (const tk::Point& p : dt::loop_filter_curve(g, open, 3))
        EXPECT_NEAR(p.y, g.loop_top + g.loop_height / 7.0f, 1e-3f) << "flat at 0 dB";
    // The last argument is the step in pixels: at 1 px a plot 400 px wide gives 400 points.
    EXPECT_EQ(dt::loop_filter_curve(g, open, 1).size(), 400u);
    const dt::Shown narrow = dt::shown(1000, 0.5f, 200, 2000, 2);
    const auto lp = dt::loop_points(g, narrow);
    EXPECT_NEAR(lp[0].x, g.x_of_hz(200), 1e-4f);
    EXPECT_GT(lp[0].y, g.y_of_db(0.0f)) << "the cut frequencies sit below 0 dB";
    // The axis is logarithmic from 20 Hz to 20 kHz, three decades, so a third of the width is one
    // decade: 200 Hz. Positions left of the plot stay at 20 Hz.
    EXPECT_NEAR(dt::loop_drag(g, g.left + g.width / 3.0f), 200.0f, 0.05f);
    EXPECT_EQ(dt::loop_drag(g, -100.0f), 20.0f);

    // The echo drag: the top of the section is full feedback, the bottom -48 dB.
    EXPECT_FLOAT_EQ(dt::echo_drag(g, open, {8, 0}).second, 1.0f);
    // 10^(-48/20) = 0.00398, so a drag to the bottom does not reach a feedback of 0.
    EXPECT_NEAR(dt::echo_drag(g, open, {8, 200}).second, 0.00398f, 1e-5f);
    // 200 px of 400 is half of the 2 s axis.
    EXPECT_FLOAT_EQ(dt::echo_drag(g, open, {208, 0}).first, 1.0f);
}

struct DelayRig {
    orvel::FxDelayParams p{orvel::kFxDefaults};
    // Clearing echo stands for a synced delay: the view then has no echo point, and the loop
    // handles move down to indices 0 and 1.
    bool echo = true, loop = true;
    // 416 x 216: as in LoopSectionAndHandles.
    ui::DelayTapsEditor view() {
        ui::DelayTapsEditor v(416.0f, 216.0f);
        v.values(p.time->value(), p.fb->value());
        if (echo) v.echo_params(*p.time, *p.fb);
        if (loop) v.loop_params(*p.lcut, *p.hcut);
        return v;
    }
};

TEST(DelayTapsMath, HandleParamsFollowTheHandles) {
    DelayRig r;
    // Gives "none" both for an index without a handle and for a handle that lacks this one of its
    // two parameters.
    const auto name = [&](std::optional<ui::DelayHandleParams> h, uint8_t k) {
        fw::FloatParam* p = !h ? nullptr : k == 0 ? h->params.first : h->params.second;
        return p ? p->name() : std::string("none");
    };
    auto v = r.view();
    EXPECT_EQ(name(v.handle_params(0), 0), "Delay Time");
    EXPECT_EQ(name(v.handle_params(0), 1), "Delay Feedback");
    EXPECT_EQ(name(v.handle_params(1), 0), "Delay Low Cut");
    EXPECT_EQ(name(v.handle_params(2), 0), "Delay High Cut");
    r.echo = false;
    v = r.view();
    // The low cut was handle 1 above and is handle 0 now. An index therefore has a meaning only
    // together with the view it came from.
    EXPECT_EQ(name(v.handle_params(0), 0), "Delay Low Cut");
    EXPECT_EQ(name(v.handle_params(1), 0), "Delay High Cut");
    EXPECT_EQ(name(v.handle_params(2), 0), "none") << "no parameter past the handles";
}

TEST(DelayTapsEvents, EchoPointDragsTimeAndFeedback) {
    DelayRig r;
    Harness h([&] { return r.view(); }, {500, 300});
    // Asks a separate view for the handle's place, so the test need not repeat the layout
    // arithmetic. It must have the size that the harness's view gets.
    const tk::Point echo = r.view().handle_points({0, 0, 416, 216})[0];
    h.rt.move_to(echo);
    h.rt.press();
    // x = 108 is 100 px into the plot, a quarter of its width. The two moves go above and below
    // the view to reach both ends of the feedback scale.
    h.rt.move_to({108, -50});
    h.rt.move_to({108, 300});
    h.rt.release();
    const auto s = h.app.edits();
    EXPECT_TRUE(check_gestures(s).empty());
    // Two parameters in one gesture need at least two begins and two ends; time comes before
    // feedback.
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(s[0].param, fw::ParamRef(*r.p.time));
    EXPECT_EQ(s[1].param, fw::ParamRef(*r.p.fb));
    EXPECT_NEAR(r.p.time->unmodulated_value(), 0.5f, 0.002f) << "a quarter of the 2 s axis";
    EXPECT_NEAR(r.p.fb->unmodulated_value(), 0.00398f, 1e-4f) << "the bottom is -48 dB";

    // Double click on the low cut resets only the low cut.
    r.p.lcut->set_plain(500.0f);
    r.p.hcut->set_plain(5000.0f);
    h.app.clear();
    h.rt.advance(std::chrono::seconds(1));
    // With the echo point shown, index 1 is the low cut.
    const tk::Point low = r.view().handle_points({0, 0, 416, 216})[1];
    h.rt.move_to(low);
    h.rt.press();
    h.rt.release();
    // No time passes between the clicks, so this press makes a double click.
    h.rt.press();
    h.rt.release();
    EXPECT_EQ(kinds(h.app.edits()), "BEBSE");
    EXPECT_TRUE(check_gestures(h.app.edits()).empty());
    EXPECT_EQ(r.p.lcut->unmodulated_value(), r.p.lcut->default_value());
    EXPECT_EQ(r.p.hcut->unmodulated_value(), 5000.0f);
}

TEST(DelayTapsEvents, FeedbackDragTopIsTheRangeMaximum) {
    DelayRig r;
    Harness h([&] { return r.view(); }, {500, 300});
    h.rt.move_to(r.view().handle_points({0, 0, 416, 216})[0]);
    h.rt.press();
    // At the top the drag asks for a feedback of 1, but the parameter's range ends at 0.95.
    h.rt.move_to({60, 8});
    h.rt.release();
    EXPECT_FLOAT_EQ(r.p.fb->unmodulated_value(), 0.95f);
    EXPECT_TRUE(check_gestures(h.app.edits()).empty());
}

TEST(DelayTapsEvents, DragKeepsItsParametersWhenSyncRenumbersTheHandles) {
    DelayRig r;
    r.p.lcut->set_plain(200.0f);
    r.p.hcut->set_plain(5000.0f);
    Harness h([&] { return r.view(); }, {500, 300});
    // Take the high cut (index 2), then sync the delay: the echo point goes and index 2 is gone.
    h.rt.move_to(r.view().handle_points({0, 0, 416, 216})[2]);
    h.rt.press();
    r.echo = false;
    h.rebuild();
    // Two thirds of three decades are two decades: 20 Hz x 100 = 2000 Hz. A drag that looked its
    // handle up by index again would find nothing at 2 by now.
    h.rt.move_to({8 + 400.0f * 2.0f / 3.0f, 180});
    h.rt.release();
    const auto s = h.app.edits();
    // One complete gesture on the high cut: the rebuild in the middle neither ends it nor starts
    // another.
    EXPECT_EQ(kinds(s), "BSE");
    for (const auto& m : s)
        EXPECT_EQ(m.param, fw::ParamRef(*r.p.hcut));
    EXPECT_NEAR(r.p.hcut->unmodulated_value(), 2000.0f, 5.0f);
    EXPECT_EQ(r.p.lcut->unmodulated_value(), 200.0f);

    // The echo point dragged while the sync turns on still moves time and feedback and ends them.
    r.echo = true;
    h.rebuild();
    h.app.clear();
    h.rt.advance(std::chrono::seconds(1));
    h.rt.move_to(r.view().handle_points({0, 0, 416, 216})[0]);
    h.rt.press();
    r.echo = false;
    h.rebuild();
    h.rt.move_to({58, 60});
    h.rt.release();
    EXPECT_TRUE(check_gestures(h.app.edits()).empty());
    // The gesture opens with time and closes with feedback, although the view on screen at the
    // release has no echo point.
    EXPECT_EQ(h.app.edits().front().param, fw::ParamRef(*r.p.time));
    EXPECT_EQ(h.app.edits().back().param, fw::ParamRef(*r.p.fb));
}

TEST(DelayTapsEvents, ReleaseEndsTheDragWhereverThePointerWent) {
    DelayRig r;
    Harness h([&] { return r.view(); }, {500, 300});
    h.rt.move_to(r.view().handle_points({0, 0, 416, 216})[0]);
    h.rt.press();
    h.rt.move_to({150, 40});
    h.rt.send(tk::Event::of(tk::Event::Type::CursorLeft));
    h.rt.release();
    const auto s = h.app.edits();
    EXPECT_TRUE(check_gestures(s).empty());
    // One end for each of the two dragged parameters.
    EXPECT_EQ(kinds(s).substr(kinds(s).size() - 2), "EE");
}

// ---- Clamped geometry --------------------------------------------------------------------------

TEST(EffectViews, SettingsOutOfRangeDrawFiniteGeometry) {
    for (const float bad : {nan, inf, -inf, 1e30f, -1e30f}) {
        SCOPED_TRACE(bad);
        // The voice count of 9 is out of range as well; it lies past the limit of four.
        ui::ChorusSettings c{bad, bad, bad, bad, bad, bad, bad, 9, true};
        expect_finite<ui::ChorusViewState>(ui::ChorusView(316.0f, 238.0f).settings(c));
        ui::FlangerSettings f{bad, bad, bad, bad, bad, bad, bad, false};
        expect_finite<ui::FlangerViewState>(ui::FlangerView(316.0f, 238.0f).settings(f));
        // The parameters keep their defaults while the drawn values are bad. They are attached so
        // that the handles are drawn too.
        orvel::FxDelayParams p{orvel::kFxDefaults};
        expect_finite<ui::DelayTapsState>(ui::DelayTapsEditor(416.0f, 216.0f)
                                              .values(bad, bad)
                                              .echo_params(*p.time, *p.fb)
                                              .loop_params(*p.lcut, *p.hcut));
        ui::ReverbEnvelopes envs;
        orvel::FxReverbParams rp{orvel::kFxDefaults};
        expect_finite<ui::ReverbEchoState>(ui::ReverbEchoView(envs, 216.0f, 116.0f)
                                               .settings({bad, bad, bad, bad, 7})
                                               .pre_delay_param(*rp.pre));
    }
    // A cutoff that is not a number becomes 20 kHz, the open filter, and not 0. For the chorus the
    // same holds for the tone.
    EXPECT_EQ(ui::flanger_view::sanitized({nan, 9, -3, 4, nan, 2, nan, false}).damp, 20000.0f);
    EXPECT_EQ(ui::chorus_view::sanitized({1, 2, nan, 0, 0, nan, 0, 2, false}).tone, 20000.0f);
}

} // namespace

// The captions and the chorus's tone inset come after the moving traces, so that no trace runs
// over them.
TEST(EffectViewsDraw, CaptionsLieOverTheTraces) {
    // Finds the index of the last stroke with the given width and of the first text with the given
    // content. Later operations are painted over earlier ones, so a caption lies on top if its
    // index is larger. An index stays -1 if nothing matches.
    const auto last_trace_and_first_caption = [](const tk::RecordingCanvas& c, float trace_width,
                                                 const std::string& caption) {
        long trace = -1, text = -1;
        for (size_t i = 0; i < c.ops.size(); ++i) {
            const auto& op = c.ops[i];
            if (op.kind == tk::RecordingCanvas::Op::Kind::Stroke && op.stroke.width == trace_width)
                trace = long(i);
            if (op.kind == tk::RecordingCanvas::Op::Kind::Text && op.text.content == caption && text < 0)
                text = long(i);
        }
        return std::pair{trace, text};
    };
    tk::RecordingCanvas chorus;
    ui::ChorusSettings cs{0.8f, 4.0f, 14.0f, 1.0f, 0.25f, 4000.0f, 0.6f, 3, false};
    draw_with_state<ui::ChorusViewState>(chorus, ui::ChorusView(636.0f, 190.0f).settings(cs), {0, 0},
                                         nullptr);
    // "wet tone" belongs to the tone inset, which is drawn here because the tone of 4 kHz is below
    // 20 kHz.
    for (const char* caption : {"3 voices", "wet tone"}) {
        const auto [trace, text] = last_trace_and_first_caption(chorus, 1.8f, caption);
        // Without this check a missing trace, at -1, would let the comparison pass whenever the
        // caption is there. A missing caption fails the comparison itself.
        ASSERT_GE(trace, 0);
        EXPECT_GT(text, trace) << caption;
    }
    tk::RecordingCanvas flanger;
    ui::FlangerSettings fs{0.4f, 1.0f, 1.5f, 0.7f, 0.5f, 0.25f, 6000.0f, false};
    draw_with_state<ui::FlangerViewState>(flanger, ui::FlangerView(636.0f, 180.0f).settings(fs), {0, 0},
                                          nullptr);
    const auto [trace, text] = last_trace_and_first_caption(flanger, 1.8f, "left orange, right cyan");
    ASSERT_GE(trace, 0);
    EXPECT_GT(text, trace);
}
