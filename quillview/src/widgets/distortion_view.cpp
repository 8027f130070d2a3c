/*
 * Turns one set of distortion values into a four-part picture and keeps it cached. draw compares
 * the values and colour with those of the last picture, clears the cache when either differs, and
 * has paint fill it again. paint takes its positions from layout and its numbers from the
 * arithmetic functions, which need no canvas. The transfer square, the output trace and the
 * harmonics all go through shaped, so they follow the same curve; the filter strip uses the
 * response functions directly.
 */
#include "quillview/src/widgets/distortion_view.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "framework/numeric.h"
#include "quillkit/src/effects/distortion/distortion.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/fx_display_styles.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/widgets/fx_plot.h"

namespace ui {

namespace distortion_view {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Non-finite values show as the shaper's neutral settings, so no curve turns to NaN.
float finite(float x, float fallback) {
    return std::isfinite(x) ? x : fallback;
}
} // namespace

// Bias is held to -1..1 after the non-finite check; drive is only made finite, so its range is
// left to the shaper.
float shaped(const DistortionValues& v, float x) {
    return orvel::distortion_transfer(v.shape, finite(v.drive, 1.0f),
                                      num::clamp(finite(v.bias, 0.0f), -1.0f, 1.0f), x);
}

// The square takes the left side and three strips stack in the column to its right, each placed
// from the one above. For a 400 x 200 plot the side is min(176, 160) = 160, so the column starts
// at 8 + 160 + 24 = 192 and is 200 wide. The floors of 20 keep sizes that are later divided by or
// drawn positive, at the price that a tiny view runs past its bounds; draw widens its extent for
// that.
Layout layout(const tk::Rect& b) {
    const fx_plot::Plot p = fx_plot::plot_of(b, inset);
    Layout l;
    l.s = num::fmax(num::fmin(p.height - 24.0f, 0.4f * p.width), 20.0f);
    l.sq = p.left + 8.0f;
    l.st = p.top + (p.height - l.s) * 0.5f;
    l.rx = l.sq + l.s + 24.0f;
    l.rw = num::fmax(p.right() - l.rx - 8.0f, 20.0f);
    l.y0 = p.top + 14.0f;
    l.th = 0.22f * (p.height - 12.0f);
    l.yh = l.y0 + l.th + 24.0f;
    l.bh = 0.26f * (p.height - 12.0f);
    l.yb = l.yh + l.bh;
    l.ft = l.yb + 34.0f;
    l.fh = num::fmax(p.bottom() - l.ft - 14.0f, 20.0f);
    return l;
}

std::vector<tk::Point> transfer(const Layout& l, const DistortionValues& v) {
    std::vector<tk::Point> pts;
    pts.reserve(121);
    for (int i = 0; i <= 120; ++i) {
        // Steps of 1/60 from -1 to 1, so i = 60 lands exactly on x = 0.
        const float x = float(i) / 60.0f - 1.0f;
        const float y = num::clamp(shaped(v, x), -1.0f, 1.0f);
        // Screen y grows downward, so the output is flipped: 1 lies on the top edge of the square
        // and -1 on the bottom edge.
        pts.push_back({l.sq + l.s * (x + 1.0f) * 0.5f, l.st + (1.0f - (y + 1.0f) * 0.5f) * l.s});
    }
    return pts;
}

// Samples one sine cycle through the shaper and correlates it with cosine and sine at each
// harmonic. Since the 256 samples hold a whole number of cycles of every harmonic, no window is
// needed. The tone filters are applied afterwards as a gain per harmonic, at 440 Hz times its
// number, up to 6600 Hz.
std::array<float, 15> harmonics(const DistortionValues& v) {
    std::array<double, 256> x{};
    for (size_t n = 0; n < 256; ++n)
        x[n] = num::clamp(shaped(v, float(std::sin(kTwoPi * double(n) / 256.0))), -1.1f, 1.1f);
    std::array<float, 15> a{};
    for (size_t k = 1; k <= 15; ++k) {
        double re = 0.0, im = 0.0;
        for (size_t n = 0; n < 256; ++n) {
            const double w = kTwoPi * double(k * n) / 256.0;
            re += x[n] * std::cos(w);
            im += x[n] * std::sin(w);
        }
        const float tone =
            orvel::distortion_tone_response(num::clamp(finite(v.tone, 1.0f), 0.0f, 1.0f),
                                            finite(v.presence, 0.0f), 440.0f * float(k), sample_rate);
        // The factor 2/256 makes the result an amplitude: an unshaped sine of height 1 sums to 128
        // at k = 1, and 128 * 2/256 = 1. Both parts are combined, so a phase shift doesn't change
        // the bar.
        a[k - 1] = float(2.0 / 256.0 * std::sqrt(re * re + im * im)) * finite(tone, 0.0f);
    }
    return a;
}

namespace {
// Samples a magnitude at every second pixel of the column and maps +6 dB to the top of the strip
// and -36 dB to the bottom, clamping outside that.
template <typename F> std::vector<tk::Point> response(const Layout& l, F&& magnitude) {
    std::vector<tk::Point> pts;
    const int n = int(std::floor(l.rw));
    for (int g = 0; g < n; g += 2) {
        const float f = fx_plot::fraction_freq(num::clamp(float(g) / l.rw, 0.0f, 1.0f));
        const float m = finite(magnitude(f), 0.0f);
        // The floor of 1e-6 (-120 dB) keeps the logarithm finite for a zero magnitude; such a
        // point lies on the bottom edge.
        const float db = 20.0f * std::log10(num::fmax(m, 1e-6f));
        pts.push_back({l.rx + float(g), l.ft + l.fh * num::clamp((6.0f - db) / 42.0f, 0.0f, 1.0f)});
    }
    return pts;
}
} // namespace

std::array<std::vector<tk::Point>, 3> filters(const Layout& l, const DistortionValues& v) {
    const float tone = num::clamp(finite(v.tone, 1.0f), 0.0f, 1.0f), presence = finite(v.presence, 0.0f);
    const float low_cut = finite(v.low_cut, 20.0f), crossover = finite(v.crossover, 150.0f);
    std::array<std::vector<tk::Point>, 3> out;
    out[0] = response(l, [&](float f) { return orvel::low_cut_response(low_cut, f, sample_rate); });
    out[1] =
        response(l, [&](float f) { return orvel::distortion_tone_response(tone, presence, f, sample_rate); });
    // A NaN keep fails this test too and leaves the curve empty, which paint reads as no clean
    // lows.
    if (v.keep > 0.0f)
        out[2] = response(l, [&](float f) {
            // An infinite keep is capped, so a zero response can't multiply it into NaN.
            return num::fmin(v.keep, 1e6f) * orvel::high_cut_response(crossover, f, sample_rate).left;
        });
    return out;
}

bool marks_even(const DistortionValues& v) {
    return std::fabs(v.bias) > 0.01f;
}

std::array<bool, 15> numbered_harmonics(float slot) {
    // A third of the text size between two numbers reads as a space.
    constexpr float gap = text_size / 3.0f;
    // With two-digit numbers 11 wide and slots of 13, 15 is centred at 188.5 and starts at 183.
    // The number 14 would end at 181 and needs 184 with its gap, so it is dropped; 13 needs only
    // 171 and stays.
    std::array<bool, 15> out{};
    // Infinity lets the first number tested, 15, through whatever the slot width.
    float left_of_kept = std::numeric_limits<float>::infinity();
    for (int k = 15; k >= 1; --k) {
        const float centre = (float(k) - 0.5f) * slot;
        const float half = 0.5f * draw::text_width(std::to_string(k), theme::mono(), text_size);
        if (centre + half + gap > left_of_kept) continue;
        out[size_t(k - 1)] = true;
        // Moves only when a number is kept, so the next one is measured against the last written
        // neighbour and not against a skipped one.
        left_of_kept = centre - half;
    }
    return out;
}

} // namespace distortion_view

namespace {
namespace fx = theme::fx_display_colors;
using distortion_view::text_size;
} // namespace

void DistortionView::paint(tk::Canvas& c, const tk::Rect& b) const {
    namespace dv = distortion_view;
    const dv::Layout l = dv::layout(b);
    const tk::Rect clip = b.expanded(2000.0f); // small views may overflow their bounds
    const auto caption = [&](std::string_view t, tk::AlignX a, tk::Point at, tk::Color color) {
        draw::text(c, t, theme::mono(), a, text_size, at, clip, color);
    };
    draw::panel_background(c, b);

    // The transfer square.
    draw::hline(c, fx::grid, l.sq, l.st + l.s * 0.5f, l.s);
    draw::vline(c, fx::grid, l.sq + l.s * 0.5f, l.st, l.s);
    // The diagonal is output equal to input, the reference for the curve drawn over it.
    draw::stroke_line(c, fx::inactive, {l.sq, l.st + l.s}, {l.sq + l.s, l.st}, 1.0f);
    draw::stroke_polyline(c, dv::transfer(l, values_), color_, 2.0f);
    caption("transfer", tk::AlignX::Left, {l.sq + 4.0f, l.st + 8.0f}, fx::caption);

    // The traces.
    const fx_plot::Plot p = fx_plot::plot_of(b, dv::inset);
    caption("in and out", tk::AlignX::Left, {l.rx, p.top + 6.0f}, fx::caption);
    const float axis = l.y0 + l.th * 0.5f;
    draw::hline(c, fx::grid, l.rx, axis, l.rw);
    std::vector<tk::Point> in, out;
    for (int i = 0; i <= 120; ++i) {
        const float px = l.rx + float(i) * l.rw / 120.0f;
        // Two full cycles over 120 steps, 60 steps each. The factor 0.45 below leaves a twentieth
        // of the strip free above and below the peaks.
        const float v = std::sin(4.0f * std::numbers::pi_v<float> * float(i) / 120.0f);
        in.push_back({px, axis - 0.45f * l.th * num::clamp(v, -1.0f, 1.0f)});
        const float y = dv::shaped(values_, v);
        out.push_back({px, axis - 0.45f * l.th * num::clamp(y, -1.0f, 1.0f)});
    }
    draw::stroke_polyline(c, std::move(in), fx::inactive, 1.2f);
    draw::stroke_polyline(c, std::move(out), color_, 1.8f);

    // The harmonics.
    const bool even = dv::marks_even(values_);
    caption(even ? "harmonics (even in cyan)" : "harmonics", tk::AlignX::Left, {l.rx, l.yh - 10.0f},
            fx::caption);
    const std::array<float, 15> a = dv::harmonics(values_);
    const float slot = l.rw / 15.0f, bar = num::fmax(slot - 4.0f, 1.0f);
    const std::array<bool, 15> numbered = dv::numbered_harmonics(slot);
    for (int k = 1; k <= 15; ++k) {
        const float ak = a[size_t(k - 1)];
        // A bar is full at amplitude 1.3 and never lower than one pixel, so a missing harmonic
        // still marks its slot.
        const float hk = num::fmax(num::clamp(ak / 1.3f, 0.0f, 1.0f) * l.bh, 1.0f);
        // The fundamental is drawn in the neutral colour without fading. The others go from 0.35
        // opacity at zero to full at amplitude 0.5.
        const tk::Color col = k == 1 ? fx::inactive
                                     : (k % 2 == 0 && even ? fx::even : color_)
                                           .with_alpha(0.35f + 0.65f * num::clamp(2.0f * ak, 0.0f, 1.0f));
        draw::fill_quad(c, {l.rx + float(k - 1) * slot + 2.0f, l.yb - hk, bar, hk}, col);
        if (numbered[size_t(k - 1)])
            caption(std::to_string(k), tk::AlignX::Center,
                    {l.rx + float(k - 1) * slot + slot * 0.5f, l.yb + 8.0f}, fx::label);
    }

    // The filters.
    caption("filters", tk::AlignX::Left, {l.rx, l.ft - 10.0f}, fx::caption);
    for (const fx_plot::GridLine& g : fx_plot::freq_grid) {
        draw::vline(c, fx::grid, l.rx + g.t * l.rw, l.ft, l.fh);
        caption(g.label, tk::AlignX::Center, {l.rx + g.t * l.rw, l.ft + l.fh + 8.0f}, fx::label);
    }
    // The 0 dB line: response puts 0 dB at (6 - 0) / 42 = 1/7 of the height, so this has to change
    // with that mapping.
    draw::hline(c, fx::grid_strong, l.rx, l.ft + l.fh / 7.0f, l.rw);
    auto curves = dv::filters(l, values_);
    draw::stroke_polyline(c, std::move(curves[0]), fx::low_cut, 1.6f);
    draw::stroke_polyline(c, std::move(curves[1]), color_, 1.6f);
    // Noted before the curve is moved out, because the legend below needs it afterwards.
    const bool keep = !curves[2].empty();
    if (keep) draw::stroke_polyline(c, std::move(curves[2]), fx::even, 1.4f);
    struct Entry {
        std::string_view text;
        tk::Color color;
    };
    const Entry entries[3] = {
        {"low cut", fx::low_cut}, {"tone + presence", color_}, {"clean lows", fx::even}};
    float xl = l.rx + l.rw;
    // The legend is laid out from the right edge leftward, so leaving out the clean lows entry
    // leaves no hole.
    for (int i = keep ? 2 : 1; i >= 0; --i) {
        caption(entries[i].text, tk::AlignX::Right, {xl, l.ft - 10.0f}, entries[i].color);
        // Advances by an estimated 0.6 of the text size per character plus a gap of 12: "low cut"
        // takes 7 * 5.4 + 12 = 49.8.
        xl -= float(entries[i].text.size()) * text_size * 0.6f + 12.0f;
    }
}

void DistortionView::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&,
                          const tk::Node& layout, tk::Point, const tk::Rect&) const {
    const auto& s = tree.state_as<DistortionViewState>();
    const tk::Rect& b = layout.bounds;
    // The whole picture is static for its values: drawn again only when they (or the colour) change.
    if (s.key != values_ || !(s.key_color == color_)) {
        // The key starts empty and so differs from any values, which makes the first call come
        // through here as well.
        s.picture.clear();
        s.key = values_;
        s.key_color = color_;
    }
    namespace dv = distortion_view;
    const dv::Layout l = dv::layout(b);
    // Covers the bounds or the laid-out content, whichever reaches further, plus one pixel on each
    // side. The 16 below the filter strip makes room for the frequency labels centred 8 under it.
    const tk::Rect extent{b.x - 1.0f, b.y - 1.0f, num::fmax(b.width, l.rx + l.rw + 4.0f - b.x) + 2.0f,
                          num::fmax(b.height, l.ft + l.fh + 16.0f - b.y) + 2.0f};
    canvas.draw_geometry(s.picture.draw(extent, [&](tk::Frame& f) { paint(f, b); }));
}

} // namespace ui
