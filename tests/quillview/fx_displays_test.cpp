// The effect displays: their geometry and hit tables apart from events, and event scripts of the
// editable ones through the headless runtime.
#include <gtest/gtest.h>
#include <numbers>

#include <cmath>

#include "quillkit/src/params/fx/fx_defaults.h"
#include "quillkit/src/params/fx/fx_params.h"
#include "quillview/src/widgets/distortion_view.h"
#include "quillview/src/widgets/eq_curve.h"
#include "quillview/src/widgets/filter_view.h"
#include "quillview/src/widgets/rotary_view.h"
#include "quillview/src/widgets/slider.h"
#include "quillview/src/widgets/xy_pad.h"
#include "tests/quillview/widget_harness.h"
#include "toolkit/canvas.h"
#include "toolkit/widgets.h"

using namespace widget_test;
namespace fx_plot = ui::fx_plot;

namespace {

const tk::Color blue = tk::Color::hex(0x4FC3F7);
constexpr tk::Point nowhere{-1e9f, -1e9f};

// NaN and both infinities fail, in either coordinate.
bool finite(tk::Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// ---- EQ -----------------------------------------------------------------------------------------

namespace eq = ui::eq_curve;

// Frequency is logarithmic over 20 Hz to 20 kHz, so the middle is the geometric mean, sqrt(20 *
// 20000) = 632.4555 Hz. Out-of-range input clamps to the nearer end, and NaN lands on the left
// edge.
TEST(EqCurveMath, Axes) {
    struct Case {
        float f, t;
    } freqs[] = {{20, 0}, {10, 0}, {NAN, 0}, {20000, 1}, {40000, 1}, {632.4555f, 0.5f}};
    for (const auto& c : freqs)
        EXPECT_NEAR(fx_plot::freq_fraction(c.f), c.t, 1e-5f) << c.f;
    EXPECT_NEAR(fx_plot::fraction_freq(0.5f), 632.4555f, 0.01f);
    // Gain runs downwards from +24 to -24 dB, v = (24 - g) / 48, so -12 dB gives 36 / 48 = 0.75.
    // Infinity clamps like any large gain, while NaN falls back to the 0 dB line rather than to an
    // edge.
    struct G {
        float g, v;
    } gains[] = {{24, 0}, {30, 0}, {0, 0.5f}, {-12, 0.75f}, {-99, 1}, {NAN, 0.5f}, {INFINITY, 0}};
    for (const auto& c : gains)
        EXPECT_FLOAT_EQ(eq::gain_fraction(c.g), c.v) << c.g;
    EXPECT_FLOAT_EQ(eq::fraction_gain(0.25f), 12.0f);
}

TEST(EqCurveMath, HandlesAndCurve) {
    const fx_plot::Plot p = fx_plot::plot_of({0, 0, 216, 116}, eq::inset); // 200 x 100 from (8, 8)
    // The fields go low cut; low shelf frequency and gain; mid frequency, gain and Q; high shelf
    // frequency and gain; high cut. Both cuts at their ends and all gains at 0 make every band
    // inactive.
    const eq::Values flat{20, 120, 0, 1000, 0, 1, 6000, 0, 20000};
    // On a plot 100 high that starts at y = 8, +12 dB is a quarter of the way down, 8 + 25 = 33,
    // and -24 dB is the bottom edge, 108. A cut has no gain, so its handle stays on the middle
    // line at 58.
    auto h = eq::handles(p, {10, 120, 12, 1000, -24, 1, 6000, 0, 40000});
    EXPECT_EQ(h[0], (tk::Point{8, 58})) << "below 20 Hz: the left edge, on the middle line";
    EXPECT_FLOAT_EQ(h[1].y, 33.0f);
    EXPECT_FLOAT_EQ(h[2].y, 108.0f);
    EXPECT_EQ(h[4], (tk::Point{208, 58})) << "above 20 kHz: the right edge";
    h = eq::handles(p, {20, 1000, 0, 1000, 0, 1, 6000, 0, 20000});
    EXPECT_EQ(h[1], h[2]) << "stacked shelf and mid";

    // The curve has one point per unit of plot width, hence 200 here.
    const auto c = eq::curve(p, flat);
    ASSERT_EQ(c.size(), 200u);
    for (const tk::Point& q : c)
        EXPECT_FLOAT_EQ(q.y, 58.0f) << "every band off: the flat 0 dB line";
    // 10 less two insets of 8 would be negative; the plot is held at a width of 1 instead, which
    // still gives one point.
    EXPECT_EQ(eq::curve(fx_plot::plot_of({0, 0, 10, 50}, eq::inset), flat).size(), 1u) << "a plot 1 wide";
    // Point 100 lies near 632 Hz, a little left of the 1 kHz boost. y grows downwards and 10 units
    // are 4.8 dB, so the check asks for well under half of the 12 dB peak.
    const auto boosted = eq::curve(p, {20, 120, 0, 1000, 12, 1, 6000, 0, 20000});
    EXPECT_LT(boosted[100].y, 58.0f - 10.0f) << "the mid boost lifts the middle of the curve";

    // A gain band counts as active even at 0.02 dB. A cut is judged by its distance from its end
    // of the range, but a nonzero last argument makes it active there too, as the final check
    // shows.
    EXPECT_TRUE(eq::handle_active(2, {20, 120, 0, 1000, 0.02f, 1, 6000, 0, 20000}, 0));
    EXPECT_FALSE(eq::handle_active(2, flat, 0));
    EXPECT_FALSE(eq::handle_active(0, flat, 0.0f)) << "a cut at its end of the range is off";
    EXPECT_TRUE(eq::handle_active(4, flat, 0.5f));
}

// `d` must stay declared before `p`, since members are built in that order and `p` takes `d`. A
// test declares the fixture before its harness, whose closure keeps calling `editor()` by
// reference.
struct EqFixture {
    orvel::FxDefaults d;
    orvel::FxEqParams p{d};
    // 216 x 116 at the origin: the plot is 200 x 100 from (8, 8).
    ui::EqCurveEditor editor() { return ui::EqCurveEditor(216.0f, 116.0f, p, blue); }
    // Computed from the current parameter values, so a point fetched before a drag or a reset is
    // stale afterwards and has to be asked for again.
    tk::Point handle(size_t i) {
        return eq::handles(fx_plot::plot_of({0, 0, 216, 116}, eq::inset),
                           {p.lcut->value(), p.lfreq->value(), p.lgain->value(), p.mfreq->value(),
                            p.mgain->value(), p.mq->value(), p.hfreq->value(), p.hgain->value(),
                            p.hcut->value()})[i];
    }
};

// Press, drag, release; two quick presses reset; a third drags; a fourth resets again.
TEST(EqCurveEvents, PressCycle) {
    EqFixture e;
    Harness h([&] { return e.editor(); }, {300, 200});
    const tk::Point mid = e.handle(2);
    // A handle drags two parameters, frequency and gain, as one gesture: the press begins both,
    // the move sets both, the release ends both. In the recorded string B is a begin, S a set and
    // E an end.
    h.rt.move_to(mid);
    h.rt.press();
    h.rt.move_to({8 + 100, 8}); // to 632 Hz, +24 dB (clamped by the gain's range)
    h.rt.release();
    auto s = h.app.edits();
    EXPECT_EQ(kinds(s), "BBSSEE");
    EXPECT_TRUE(check_gestures(s).empty());
    EXPECT_NEAR(e.p.mfreq->unmodulated_value(), 632.5f, 1.0f);
    // Compared with the top of the gain's own range, not with 24, so the check holds whatever that
    // range is.
    EXPECT_EQ(e.p.mgain->unmodulated_value(), e.p.mgain->range().unnormalize(1.0f));

    h.app.clear();
    // A long pause keeps the next press from counting as the second of a quick pair, which would
    // reset instead of drag.
    h.rt.advance(std::chrono::seconds(1));
    const tk::Point at = e.handle(2);
    h.rt.move_to(at);
    h.rt.press();
    h.rt.release();
    // Short enough to pair the two presses. The reset then runs parameter by parameter, BSE and
    // BSE, unlike the drag's interleaved begins and ends.
    h.rt.advance(std::chrono::milliseconds(100));
    h.rt.press();
    h.rt.release();
    s = h.app.edits();
    EXPECT_EQ(kinds(s), "BBEEBSEBSE") << "a drag without a move, then both reset";
    EXPECT_FLOAT_EQ(e.p.mfreq->unmodulated_value(), e.p.mfreq->default_value());
    h.app.clear();
    h.rt.advance(std::chrono::milliseconds(100));
    // The reset moved the handle back to its default place, so the pointer has to follow it.
    // Although this press is just as quick, the count has started over after the pair, so it
    // begins a drag. The fourth then finds both values at their defaults and sends no Set.
    h.rt.move_to(e.handle(2));
    h.rt.press();
    h.rt.release();
    h.rt.advance(std::chrono::milliseconds(100));
    h.rt.press();
    h.rt.release();
    EXPECT_EQ(kinds(h.app.edits()), "BBEEBEBE") << "the third press drags, the fourth resets (at default)";
    EXPECT_TRUE(check_gestures(h.app.edits()).empty());

    // Far from every handle nothing happens, and a release alone sends nothing.
    h.app.clear();
    h.rt.move_to({150, 20});
    h.rt.press();
    h.rt.release();
    EXPECT_TRUE(h.app.edits().empty());
}

TEST(EqCurveEvents, CutsMoveSidewaysOnlyAndTheDragEndsWithThePointerGone) {
    EqFixture e;
    // Moves the cut away from the left end of the axis before the harness builds its first editor.
    e.p.lcut->set_plain(100.0f);
    Harness h([&] { return e.editor(); }, {300, 200});
    h.rt.move_to(e.handle(0));
    h.rt.press();
    h.rt.move_to({8 + 100, 10}); // 632 Hz and far up: the cut has no gain
    h.rt.send(tk::Event::of(tk::Event::Type::CursorLeft));
    h.rt.release();
    const auto s = h.app.edits();
    EXPECT_EQ(kinds(s), "BSE") << "the release ends the drag though the pointer left";
    EXPECT_NEAR(e.p.lcut->unmodulated_value(), 632.5f, 1.0f);
    h.app.clear();
    h.rt.move_to({9, 40});
    h.rt.press();
    h.rt.move_to({-50, 40}); // past the left edge: 20 Hz, clamped to the range
    h.rt.release();
    EXPECT_TRUE(check_gestures(h.app.edits()).empty());
}

// ---- Filter -------------------------------------------------------------------------------------

namespace fv = ui::filter_view;

// Levels run from +12 dB at the top to -48 dB at the bottom, (12 - db) / 60, so 0 dB sits at 12 /
// 60 = 0.2.
TEST(FilterViewMath, LevelsAndHandles) {
    EXPECT_FLOAT_EQ(fv::level_fraction(12), 0.0f);
    EXPECT_FLOAT_EQ(fv::level_fraction(0), 0.2f);
    EXPECT_FLOAT_EQ(fv::level_fraction(-48), 1.0f);
    // At the cutoff, resonance 0 halves the amplitude, 20 * log10(0.5) = -6.0206 dB, and 0.75
    // doubles it. The notch has no finite level there, so a floor of -180 dB stands in for it.
    struct Case {
        uint8_t mode;
        float resonance, db; // at the cutoff
    } cases[] = {
        {0, 0.0f, -6.0206f}, {1, 0.0f, -6.0206f}, {2, 0.0f, -6.0206f},
        {0, 0.75f, 6.0206f}, {3, 0.3f, -180.0f},  {7, 0.0f, -6.0206f}, // modes above 3 show the low-pass
    };
    for (const auto& c : cases)
        EXPECT_NEAR(fv::level_db(c.mode, 1000.0f, c.resonance, 1000.0f), c.db, 1e-3f) << int(c.mode);

    const fx_plot::Plot p = fx_plot::plot_of({0, 0, 216, 116}, fv::inset);
    // The handle stays inside the plot at every mode's ends: a resonant peak on its top edge, the
    // notch's floor on its bottom edge, at the cutoff's place.
    struct Held {
        // 8 and 108 are the plot's top and bottom edges. The last row is the unclamped case:
        // -6.0206 dB is 18.0206 below the top level, which puts the handle at about y = 38.
        uint8_t mode;
        float cutoff, resonance, y;
    } held[] = {
        {0, 1000.0f, 0.97f, 8.0f},
        {1, 1000.0f, 1.0f, 8.0f},
        {0, 20.0f, 1.0f, 8.0f},
        {0, 20000.0f, 0.95f, 8.0f},
        {3, 1000.0f, 0.0f, 108.0f},
        {3, 1000.0f, 1.0f, 108.0f},
        {3, 20.0f, 0.5f, 108.0f},
        {3, 20000.0f, 0.5f, 108.0f},
        {2, 1000.0f, 0.0f, 8.0f + 18.0206f / 60.0f * 100.0f}, // inside: as it is
    };
    for (const Held& c : held) {
        const tk::Point h = fv::handle(p, c.cutoff, c.resonance, c.mode);
        EXPECT_NEAR(h.y, c.y, 1e-3f) << int(c.mode) << " at " << c.resonance;
        EXPECT_NEAR(h.x, 8.0f + fx_plot::freq_fraction(c.cutoff) * 200.0f, 0.05f) << int(c.mode);
    }
    // Finite but absurd inputs are in the list too, since a negative cutoff could turn a logarithm
    // into NaN. The curve must also stay within the plot's edges, not just be finite.
    for (const float bad : {NAN, INFINITY, -INFINITY, -5.0f, 1e9f}) {
        EXPECT_TRUE(finite(fv::handle(p, bad, bad, 0))) << bad;
        for (const tk::Point q : fv::curve(p, bad, bad, 1)) {
            ASSERT_TRUE(finite(q)) << bad;
            ASSERT_TRUE(q.y >= 8.0f && q.y <= 108.0f);
        }
    }
    // Resonance is relative to the press: 160 units of travel cover the whole range, upwards
    // raising it. So -80 adds 0.5, -200 would give 1.25 and clamps to 1, and 0.4 less a full range
    // clamps to 0.
    struct Drag {
        float start_res, dy, expect;
    } drags[] = {{0.0f, -80, 0.5f}, {0.0f, -200, 1.0f}, {0.4f, 0, 0.4f}, {0.4f, 160, 0.0f}};
    for (const auto& d : drags)
        EXPECT_FLOAT_EQ(fv::drag(p, 50.0f, d.start_res, {108, 50 + d.dy}).resonance, d.expect) << d.dy;
    // Cutoff is absolute, taken from the cursor's x alone: 108 is the middle of the plot.
    EXPECT_NEAR(fv::drag(p, 50, 0, {108, 50}).cutoff_hz, 632.46f, 0.01f);
}

// The view takes cutoff and resonance as plain numbers when it is built, so a change to `mode` or
// `with_params` shows up only after a rebuild.
struct FilterFixture {
    orvel::FxDefaults d;
    orvel::FxFilterParams p{d};
    uint8_t mode = 0;
    bool with_params = true;
    ui::FilterResponseView view() {
        ui::FilterResponseView v(216.0f, 116.0f, blue, p.cutoff->value(), p.res->value(), mode);
        if (with_params) v.params(*p.cutoff, *p.res);
        return v;
    }
    // `y0` is the view's own top edge, for tests that place it under another widget.
    tk::Point handle(float y0 = 0.0f) {
        tk::Point h = fv::handle(fx_plot::plot_of({0, 0, 216, 116}, fv::inset), p.cutoff->value(),
                                 p.res->value(), mode);
        h.y += y0;
        return h;
    }
};

TEST(FilterViewEvents, ResonanceFollowsThePressAndCutoffTheCursor) {
    FilterFixture f;
    // Starts at the bottom of the range, so the resonance after the 80-unit drag is exactly 80 /
    // 160.
    f.p.res->set_plain(0.0f);
    Harness h([&] { return f.view(); }, {300, 200});
    h.rt.move_to(f.handle());
    h.rt.press();
    h.rt.release();
    EXPECT_EQ(kinds(h.app.edits()), "BBEE");
    h.app.clear();
    h.rt.advance(std::chrono::seconds(1));
    const tk::Point at = f.handle();
    h.rt.move_to(at);
    h.rt.press();
    h.rt.move_to({at.x, at.y - 80});
    EXPECT_NEAR(f.p.res->normalized(), 0.5f, 1e-6f);
    // 300 units up runs far past the maximum. Returning to the press point must give the starting
    // resonance exactly, which would fail if moves were added up from clamped values.
    h.rt.move_to({at.x + 30, at.y - 300});
    h.rt.move_to(at);
    h.rt.release();
    EXPECT_NEAR(f.p.res->normalized(), 0.0f, 1e-6f) << "back at the press: the press's resonance";
    EXPECT_TRUE(check_gestures(h.app.edits()).empty());

    // Without parameters the view only draws: events pass through.
    f.with_params = false;
    // Without this the harness would still hold the view that was built with parameters.
    h.rebuild();
    h.app.clear();
    h.rt.advance(std::chrono::seconds(1));
    h.rt.move_to(f.handle());
    h.rt.press();
    h.rt.release();
    EXPECT_TRUE(h.app.edits().empty());
}

// At resonance 1 the peak lies above the view: its handle is held on the plot's top edge, where
// a press grabs it, and the slider just above still takes its own presses.
TEST(FilterViewEvents, AHandleAtAResonantPeakStaysInsideAndGrabbable) {
    FilterFixture f;
    f.p.res->set_plain(1.0f);
    orvel::FxFilterParams& p = f.p;
    Harness h(
        [&] {
            return tk::Element(
                tk::column(tk::Element(ui::ParamSlider(*p.mix, 216.0f, 40.0f)), tk::Element(f.view())));
        },
        {300, 300});
    // The slider is 40 high, so the view starts at y = 40 and the held handle lies one inset below
    // that, at the plot's top edge.
    const tk::Point handle = f.handle(40.0f);
    EXPECT_FLOAT_EQ(handle.y, 40.0f + fv::inset);
    h.rt.move_to(handle);
    h.rt.press();
    // Down 80 of 160 from a resonance of 1 gives 0.5, so the press point counts as the start even
    // though the true peak lies higher.
    h.rt.move_to({handle.x, handle.y + 80.0f});
    h.rt.release();
    EXPECT_NEAR(p.res->normalized(), 0.5f, 1e-6f) << "the handle was grabbed";
    h.app.clear();
    h.rt.advance(std::chrono::seconds(1));
    h.rt.move_to({handle.x, 20.0f});
    h.rt.press();
    h.rt.release();
    const auto s = h.app.edits();
    // Guards the loop below, which would pass without checking anything if no edit had been
    // recorded.
    ASSERT_FALSE(s.empty());
    for (const auto& m : s)
        EXPECT_EQ(m.param, fw::ParamRef(*p.mix)) << "only the slider acted";
}

// ---- Rotary -------------------------------------------------------------------------------------

namespace rv = ui::rotary_view;

TEST(RotaryViewMath, FitMicsAndDrag) {
    const tk::Rect b{0, 0, 316, 216}; // 300 x 200 from (8, 8)
    // The fit takes the smaller of two scales: 300 / 1.5 = 200 across, and 200 / (2 * 0.8271),
    // about 120.9, down. The sine is that of half the spread, 45 degrees.
    const ui::RotaryGeometry g = rv::geometry(b, 1.0f, 90.0f);
    // ex = 1.12, ey = sin 45 + 0.12: the width decides.
    EXPECT_FLOAT_EQ(g.scale, std::fmin(300.0f / 1.5f, 200.0f / (2.0f * (std::sin(0.7853982f) + 0.12f))));
    EXPECT_FLOAT_EQ(g.centre_y, 108.0f);
    const auto m = rv::mics(g, 1.0f, 0.0f);
    EXPECT_EQ(m[0], m[1]) << "spread 0: both at one point";
    EXPECT_FLOAT_EQ(m[0].x, g.centre_x + g.scale);
    for (const float bad : {NAN, INFINITY, -INFINITY}) {
        const ui::RotaryGeometry gb = rv::geometry(b, bad, bad);
        EXPECT_TRUE(std::isfinite(gb.scale) && std::isfinite(gb.centre_x)) << bad;
        for (const tk::Point q : rv::mics(gb, bad, bad))
            EXPECT_TRUE(finite(q)) << bad;
    }
    // Spread is twice the angle from the positive x axis, whichever side the pointer is on: (1, 1)
    // and (1, -1) both give 90. Behind the rotor the angle passes 90 degrees and the spread stops
    // at 180; the distance there is still the true one, sqrt(1.01) = 1.005.
    struct Case {
        tk::Point at; // metres from the rotor
        float distance, spread;
    } cases[] = {
        {{1, 0}, 1, 0},         {{0, 1}, 1, 180},        {{0, -1}, 1, 180}, {{-1, 0.1f}, 1.005f, 180},
        {{1, 1}, 1.41421f, 90}, {{1, -1}, 1.41421f, 90},
    };
    for (const auto& c : cases) {
        const auto [d, s] = rv::drag(g, {g.centre_x + c.at.x * g.scale, g.centre_y + c.at.y * g.scale});
        EXPECT_NEAR(d, c.distance, 1e-3f) << c.at.x << "," << c.at.y;
        EXPECT_NEAR(s, c.spread, 1e-3f) << c.at.x << "," << c.at.y;
    }
}

TEST(RotaryViewEvents, DragKeepsThePressFit) {
    orvel::FxDefaults d;
    orvel::FxRotaryParams p{d};
    p.spread->set_plain(0.0f);
    const tk::Rect b{0, 0, 316, 216};
    Harness h(
        [&] {
            return ui::RotaryView(blue, 316.0f, 216.0f, p.dist->value(), p.spread->value(), std::nullopt)
                .params(*p.dist, *p.spread);
        },
        {400, 300});
    // The fit depends on distance and spread, so it changes as the drag edits them. Keeping the
    // one from the press stops the scale from moving under the pointer; the target below is
    // measured in it.
    const ui::RotaryGeometry g0 = rv::geometry(b, p.dist->value(), 0.0f);
    const tk::Point mic = rv::mics(g0, p.dist->value(), 0.0f)[0];
    h.rt.move_to(mic);
    h.rt.press();
    // Up and out: 1.5 m at 60 degrees from the press's fit.
    const float a = 30.0f * std::numbers::pi_v<float> / 180.0f;
    // An angle of 30 degrees is half of the expected 60-degree spread, and the sine is subtracted
    // because y grows downwards.
    h.rt.move_to({g0.centre_x + 1.5f * g0.scale * std::cos(a), g0.centre_y - 1.5f * g0.scale * std::sin(a)});
    h.rt.release();
    const auto s = h.app.edits();
    EXPECT_EQ(kinds(s), "BBSSEE");
    EXPECT_NEAR(p.dist->unmodulated_value(), 1.5f, 1e-3f) << "measured in the press's fit";
    EXPECT_NEAR(p.spread->unmodulated_value(), 60.0f, 1e-2f);
    EXPECT_TRUE(check_gestures(s).empty());
}

// ---- Distortion ---------------------------------------------------------------------------------

namespace dv = ui::distortion_view;

TEST(DistortionViewMath, LayoutHarmonicsAndFilters) {
    // Bounds too small for the layout stop at 20 for each of these sizes instead of going to zero
    // or below.
    const dv::Layout tiny = dv::layout({0, 0, 10, 10});
    EXPECT_EQ(tiny.s, 20.0f);
    EXPECT_EQ(tiny.rw, 20.0f);
    EXPECT_EQ(tiny.fh, 20.0f);

    ui::DistortionValues v;
    v.drive = 6.0f;
    // Index n holds harmonic n + 1: 0 is the fundamental, 1 the second and 2 the third. A
    // symmetric shaper yields odd harmonics alone, and bias breaks that symmetry, which brings in
    // the second.
    const auto sym = dv::harmonics(v);
    EXPECT_GT(sym[0], 0.5f);
    EXPECT_GT(sym[2], 0.01f) << "odd harmonics from the soft clip";
    EXPECT_LT(sym[1], 1e-4f) << "no even ones without bias";
    EXPECT_FALSE(dv::marks_even(v));
    v.bias = 0.5f;
    EXPECT_GT(dv::harmonics(v)[1], 0.01f);
    EXPECT_TRUE(dv::marks_even(v));

    const dv::Layout l = dv::layout({0, 0, 560, 260});
    // `v` carries over from block to block, so the drive and bias set above still apply here;
    // clearing `keep` explicitly makes the empty third curve independent of its default.
    v.keep = 0.0f;
    auto f = dv::filters(l, v);
    EXPECT_FALSE(f[0].empty());
    EXPECT_TRUE(f[2].empty()) << "no clean lows without keep";
    v.keep = 0.5f;
    EXPECT_EQ(dv::filters(l, v)[2].size(), f[0].size());

    // A heavily driven folding shape is the hard case for staying within the square that starts at
    // `st` and is `s` high.
    v.shape = 2;
    v.drive = 20.0f;
    for (const tk::Point q : dv::transfer(l, v))
        EXPECT_TRUE(q.y >= l.st && q.y <= l.st + l.s) << "folds clipped to the square";
    const ui::DistortionValues bad{NAN, NAN, INFINITY, NAN, NAN, NAN, NAN, 1};
    for (const tk::Point q : dv::transfer(l, bad))
        EXPECT_TRUE(finite(q));
    for (const auto& curve : dv::filters(l, bad))
        for (const tk::Point q : curve)
            EXPECT_TRUE(finite(q));
    for (const float a : dv::harmonics(bad))
        EXPECT_TRUE(std::isfinite(a));
}

// ---- XY pad -------------------------------------------------------------------------------------

namespace xy = ui::xy_pad;

TEST(XyPadMath, PositionsAndReadout) {
    // The pad's inset is 16, not the 8 of the plots above. Values grow upwards, so y = 1 maps to
    // the top edge, 16, and a point below the pad reads as 0.
    const fx_plot::Plot p = xy::pad({0, 0, 232, 132}); // 200 x 100 from (16, 16)
    EXPECT_EQ(xy::position_of(p, 0.5f, 1.0f), (tk::Point{116, 16}));
    const auto pr = xy::pair_at(p, {-50, 500});
    EXPECT_EQ(pr.x, 0.0f);
    EXPECT_EQ(pr.y, 0.0f);
    // Fine steps move at a tenth of the pointer's travel: 100 of 200 units right adds 0.05, and 10
    // of 100 units up adds 0.01.
    const auto fine = xy::fine_step(p, {0.5f, 0.5f}, {100, 50}, {200, 40});
    EXPECT_FLOAT_EQ(fine.x, 0.55f);
    EXPECT_FLOAT_EQ(fine.y, 0.51f);
    const tk::Rect b{0, 0, 232, 132};
    // The readout goes 18 right of the point and 54 above it. At x = 200 it would end at 298, past
    // 232, so it flips to 200 - 18 - 80 = 102. At y = 30 it would start at -24, so it drops to 16
    // below the point.
    EXPECT_EQ(xy::readout_origin(b, {100, 100}, 80), (tk::Point{118, 46}));
    EXPECT_EQ(xy::readout_origin(b, {200, 100}, 80).x, 102.0f) << "flips left near the right edge";
    EXPECT_EQ(xy::readout_origin(b, {100, 30}, 80).y, 46.0f) << "below near the top";
}

// All three ranges are 0 to 1, so plain and normalized values coincide and the expected numbers
// can be read straight off the pad.
struct PadFixture {
    fw::FloatParam x{"X", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::FloatParam y{"Y", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::FloatParam mix{"Mix", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    // 232 x 132 at the origin: the pad is 200 x 100 from (16, 16).
    ui::FxXyPad pad() { return ui::FxXyPad(x, y, "x", "y", blue, 232.0f, 132.0f).wheel_param(mix); }
};

tk::Modifiers shift() {
    tk::Modifiers m;
    m.shift = true;
    return m;
}

TEST(XyPadEvents, JumpFineDragAndShiftMode) {
    PadFixture f;
    Harness h([&] { return f.pad(); }, {300, 200});
    h.rt.move_to({4, 4}); // in the margin: accepted, the clamped corner
    h.rt.press();
    h.rt.release();
    EXPECT_EQ(kinds(h.app.edits()), "BBSSEE");
    EXPECT_EQ(f.x.unmodulated_value(), 0.0f);
    EXPECT_EQ(f.y.unmodulated_value(), 1.0f);

    // Moves the point back to the centre outside any gesture, and `clear` then drops whatever has
    // been recorded so far.
    f.x.set_plain(0.5f);
    f.y.set_plain(0.5f);
    h.app.clear();
    h.rt.advance(std::chrono::seconds(1));
    h.rt.move_to({100, 60}, shift());
    h.rt.press(tk::MouseButton::Left, shift());
    EXPECT_EQ(kinds(h.app.edits()), "BB") << "Shift: the point does not jump";
    // 100 of 200 units at a tenth of the speed: 0.5 + 0.05. Without Shift the same point would
    // give 0.92.
    h.rt.move_to({200, 60}, shift());
    EXPECT_NEAR(f.x.unmodulated_value(), 0.55f, 1e-6f);
    // Shift let go mid-drag: absolute again.
    h.rt.move_to({116, 66});
    EXPECT_NEAR(f.x.unmodulated_value(), 0.5f, 1e-6f);
    h.rt.move_to({1000, -1000}); // past the edges: clamped
    EXPECT_EQ(f.x.unmodulated_value(), 1.0f);
    EXPECT_EQ(f.y.unmodulated_value(), 1.0f);
    h.rt.send(tk::Event::of(tk::Event::Type::CursorLeft));
    h.rt.release();
    EXPECT_TRUE(check_gestures(h.app.edits()).empty()) << "the release ended the drag off the window";
}

// The axis pickers rebind the pad mid-drag: the drag's Sets and Ends stay with its own pair.
TEST(XyPadEvents, DragKeepsItsParameters) {
    PadFixture f;
    // Declared before the harness, like `swapped`, because its closure refers to both at each
    // rebuild.
    fw::FloatParam other{"Other", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    bool swapped = false;
    Harness h([&] { return ui::FxXyPad(swapped ? other : f.x, f.y, "x", "y", blue, 232.0f, 132.0f); },
              {300, 200});
    h.rt.move_to({66, 66});
    h.rt.press();
    // From here the widget is bound to `other`, while the running drag still holds `f.x`. An End
    // sent to the new parameter would leave the old one's gesture open.
    swapped = true;
    h.rebuild();
    // (166 - 16) / 200 = 0.75, which has to arrive in `f.x` although the pad no longer shows it.
    h.rt.move_to({166, 66});
    h.rt.release();
    const auto s = h.app.edits();
    EXPECT_TRUE(check_gestures(s).empty());
    for (const auto& m : s)
        EXPECT_NE(m.param, fw::ParamRef(other));
    EXPECT_FLOAT_EQ(f.x.unmodulated_value(), 0.75f);
}

TEST(XyPadEvents, ResetAndWheel) {
    PadFixture f;
    f.x.set_plain(0.2f);
    Harness h([&] { return f.pad(); }, {300, 200});
    // (66, 66) maps to (0.25, 0.5). y already has that value, so the press begins both parameters
    // but sets x alone.
    h.rt.move_to({66, 66});
    h.rt.press();
    h.rt.release();
    h.rt.advance(std::chrono::milliseconds(100));
    h.rt.press();
    h.rt.release();
    const auto s = h.app.edits();
    EXPECT_EQ(kinds(s), "BBSEEBSEBE") << "a jump of x alone, then a reset of both (y at its default)";
    EXPECT_EQ(f.x.unmodulated_value(), 0.5f);

    h.app.clear();
    h.rt.advance(std::chrono::seconds(1));
    // One line is a step of 0.03 on `mix`, the parameter given by `wheel_param`; x and y stay out
    // of it. Each wheel event is a complete gesture of its own, BSE.
    h.rt.wheel(1.0f);
    EXPECT_NEAR(f.mix.unmodulated_value(), 0.53f, 1e-6f);
    h.rt.wheel_pixels(-40.0f);
    EXPECT_NEAR(f.mix.unmodulated_value(), 0.5f, 1e-6f) << "40 pixels count as a line";
    EXPECT_EQ(kinds(h.app.edits()), "BSEBSE");
}

// ---- Drawing with values out of range -----------------------------------------------------------

TEST(FxDisplays, OutOfRangeValuesDrawFiniteGeometry) {
    // The pad's own parameters stay in range, so for this display the bad numbers enter through
    // the modulated point.
    PadFixture pad;
    for (const float bad : {NAN, INFINITY, -INFINITY, 1e12f}) {
        // A fresh canvas for each value, so a failure's message names the value that caused it.
        // The four displays record into the same list and are checked together.
        tk::RecordingCanvas c;
        draw_with_state<ui::FilterResponseState>(c, ui::FilterResponseView(216.0f, 116.0f, blue, bad, bad, 9),
                                                 {0, 0}, nullptr);
        draw_with_state<ui::RotaryViewState>(
            c, ui::RotaryView(blue, 316.0f, 216.0f, bad, bad, std::pair{bad, bad}), {0, 0}, nullptr);
        draw_with_state<ui::DistortionViewState>(
            c, ui::DistortionView(316.0f, 216.0f, {bad, bad, bad, bad, bad, bad, bad, 2}, blue), {0, 0},
            nullptr);
        draw_with_state<ui::FxXyPadState>(c, pad.pad().modulated(bad, bad), {0, 0}, nullptr);
        // Both the quad and the path are checked on every op, whichever of them it draws, so an
        // op's unused part has to be finite too.
        for (const auto& op : c.ops) {
            const tk::Rect& q = op.quad.bounds;
            ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.width) &&
                        std::isfinite(q.height))
                << bad;
            for (const auto& cmd : op.path.commands())
                ASSERT_TRUE(finite(cmd.p) && std::isfinite(cmd.radius)) << bad;
        }
    }
}

} // namespace
