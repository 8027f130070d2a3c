#include <gtest/gtest.h>
#include <numbers>

#include <cairo.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "quillkit/src/osc_buffer/published_values.h"
#include "quillkit/src/osc_buffer/voice_snapshot.h"
#include "quillview/src/draw/text.h"
// With the effect displays' colours in the same unit, as the voice page's view will have them.
#include "quillview/src/theme/display_colors.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/switch_colors.h"
#include "src/editor/voice_displays.h"
#include "src/params/synth_params.h"
#include "tests/quillview/widget_harness.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/widgets/flex.h"

namespace orvel {
namespace {

using Op = tk::RecordingCanvas::Op;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// A snapshot of a voice that sounds at `pitch` with the given formants (Hz), 0 dB each.
std::vector<float> sounding(float pitch, std::array<float, 5> freqs, float length = 0.02f) {
    std::vector<float> v(VoiceSnapshot::kCount, 0.0f);
    v[VoiceSnapshot::kF0] = pitch;
    v[VoiceSnapshot::kSounding] = 1.0f;
    v[VoiceSnapshot::kRise] = 0.003f;
    v[VoiceSnapshot::kLength] = length;
    v[VoiceSnapshot::kVowelX] = 0.3f;
    v[VoiceSnapshot::kVowelY] = 0.6f;
    for (size_t k = 0; k < 5; ++k) {
        v[VoiceSnapshot::formant_freq(k)] = freqs[k];
        v[VoiceSnapshot::formant_bandwidth(k)] = 80.0f + 20.0f * float(k);
        v[VoiceSnapshot::formant_level(k)] = -6.0f * float(k);
    }
    return v;
}

// The harmonic bars: the quads in their colour.
size_t bars(const tk::RecordingCanvas& c) {
    size_t n = 0;
    for (const Op* op : c.of(Op::Kind::Quad))
        if (const auto* col = std::get_if<tk::Color>(&op->quad.background))
            n += *col == theme::voice_display_colors::harmonic;
    return n;
}

bool finite(tk::Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Every coordinate the canvas received is a number.
void expect_finite(const tk::RecordingCanvas& c, const char* what) {
    for (const Op& op : c.ops) {
        const tk::Rect& r = op.quad.bounds;
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
                    std::isfinite(r.height))
            << what;
        for (const auto& cmd : op.path.commands())
            EXPECT_TRUE(finite(cmd.p)) << what;
    }
}

std::vector<std::string> texts(const tk::RecordingCanvas& c) {
    std::vector<std::string> out;
    for (const Op* op : c.of(Op::Kind::Text))
        out.push_back(op->text.content);
    return out;
}

struct Voice {
    std::shared_ptr<SynthParams> params = SynthParams::default_params();
    PublishedValues snapshot{VoiceSnapshot::kCount};
    EditorDisplay display() const { return compute_editor_display(*params, snapshot); }
};

TEST(VoiceDisplays, SilentVoiceFollowsTheParameters) {
    Voice v;
    const EditorDisplay d = v.display();
    ASSERT_FALSE(d.sounding);
    EXPECT_FLOAT_EQ(d.pitch, 146.83f);

    // The spectrum shows the harmonics of 146.83 Hz up to 5 kHz and a marker per formant below it.
    tk::RecordingCanvas spectrum;
    plot_formant_spectrum(spectrum, {0, 0, 400, 160}, d, 1);
    EXPECT_EQ(bars(spectrum), size_t(5000.0f / 146.83f));
    size_t markers = 0, focused = 0;
    for (const Op* op : spectrum.of(Op::Kind::Quad))
        if (op->quad.bounds.width == 2 * 8.6f) {
            ++markers;
            focused += std::get<tk::Color>(op->quad.background) == theme::palette::accent;
        }
    EXPECT_EQ(markers, 5u);
    EXPECT_EQ(focused, 1u);
    const auto labels = texts(spectrum);
    // The focused marker (F2) last, in front of any neighbour.
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 5),
              (std::vector<std::string>{"1", "3", "4", "5", "2"}));
    EXPECT_EQ(std::vector<std::string>(labels.begin() + 5, labels.end()),
              (std::vector<std::string>{"0", "1k", "2k", "3k", "4k", "5k"}));

    // A FOF grain with its rise marker and labels; the waveform as one curve over the width (two
    // samples per pixel, those on a straight stretch left out).
    tk::RecordingCanvas grain;
    plot_grain_shape(grain, {0, 0, 300, 60}, d);
    EXPECT_EQ(texts(grain), (std::vector<std::string>{"rise", "decay = bandwidth"}));
    EXPECT_EQ(grain.geometry_draws, 3); // upper and lower envelope, the waveform
    tk::RecordingCanvas wave;
    plot_waveform_preview(wave, {0, 0, 300, 36}, d);
    ASSERT_EQ(wave.of(Op::Kind::Stroke).size(), 1u);
    const auto& curve = wave.of(Op::Kind::Stroke)[0]->path.commands();
    EXPECT_GT(curve.size(), 100u);
    EXPECT_LE(curve.size(), 601u);
    EXPECT_EQ(curve.front().p.x, 0.0f);
    EXPECT_EQ(curve.back().p.x, 300.0f);
    // One period marker per pitch period over 40 ms.
    size_t period_markers = 0;
    for (const Op* op : wave.of(Op::Kind::Quad))
        period_markers += op->quad.bounds.width == 1.0f &&
                          std::get<tk::Color>(op->quad.background) == theme::voice_display_colors::marker;
    EXPECT_EQ(period_markers, size_t(std::ceil(0.04f * 146.83f)));
}

TEST(VoiceDisplays, SoundingVoiceFollowsTheSnapshot) {
    Voice v;
    // At 2500 Hz exactly two harmonic bars (2500 and 5000 Hz); a formant at 6000 Hz has no marker.
    v.snapshot.write(sounding(2500.0f, {700, 1200, 2600, 3300, 6000}));
    EditorDisplay d = v.display();
    ASSERT_TRUE(d.sounding);
    EXPECT_EQ(d.formants[4].freq, 6000.0f);
    tk::RecordingCanvas spectrum;
    plot_formant_spectrum(spectrum, {0, 0, 400, 160}, d, 0);
    EXPECT_EQ(bars(spectrum), 2u);
    EXPECT_EQ(texts(spectrum)[3], "1"); // the focused marker last, after F2 to F4
    EXPECT_EQ(texts(spectrum)[4], "0");
    // Above 5000 Hz: none.
    v.snapshot.write(sounding(5001.0f, {700, 1200, 2600, 3300, 4000}));
    tk::RecordingCanvas high;
    plot_formant_spectrum(high, {0, 0, 400, 160}, v.display(), 0);
    EXPECT_EQ(bars(high), 0u);

    // VOSIM, F1 700 Hz at 100 Hz and 20 ms: clamp(14, 1, 7) = 7 pulses.
    v.params->model->set_plain(1);
    v.snapshot.write(sounding(100.0f, {700, 1200, 2600, 3300, 4000}));
    d = v.display();
    ASSERT_TRUE(d.vosim);
    EXPECT_EQ(vosim_pulses(d, 700.0f), 7u);
    tk::RecordingCanvas grain;
    plot_grain_shape(grain, {0, 0, 300, 60}, d);
    const auto labels = texts(grain);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0], "width");
    EXPECT_EQ(labels[1].rfind("7 pulses · b ", 0), 0u) << labels[1];
    EXPECT_EQ(labels[1], "7 pulses · b 0.70"); // e^(-pi 80 / 700)
    EXPECT_EQ(grain.geometry_draws, 2);        // one envelope line above, the pulses
    // The pulses and their baseline stay above the labels' line (y + h - 7, text size 10).
    size_t points = 0;
    for (const Op* op : grain.of(Op::Kind::Stroke))
        for (const auto& c : op->path.commands()) {
            ++points;
            EXPECT_LE(c.p.y, 60.0f - 7.0f - 6.0f);
        }
    EXPECT_GT(points, 100u);
}

TEST(VoiceDisplays, GrainAndPreviewArithmetic) {
    EditorDisplay d;
    d.pitch = 200.0f;
    d.length = 0.2f;
    d.rise = 0.003f;
    d.formants[0] = {500.0f, 60.0f, 0.0f};
    // A FOF grain longer than 30 periods is cut there: 0.15 s at 200 Hz.
    EXPECT_FLOAT_EQ(fof_grain_length(d), 0.15f);
    EXPECT_EQ(grain_sample(d, d.formants[0], 0.15f).envelope, 0.0f);
    EXPECT_GT(grain_sample(d, d.formants[0], 0.149f).envelope, 0.0f);
    EXPECT_EQ(grain_sample(d, d.formants[0], -0.001f).envelope, 0.0f);
    // Rise: half way up the raised cosine at half the rise time.
    EXPECT_NEAR(grain_sample(d, d.formants[0], 0.0015f).envelope,
                0.5f * std::exp(-std::numbers::pi_v<float> * 60.0f * 0.0015f), 1e-5f);

    // Octave weights: at 1 only odd periods, at 0.5 the even ones at half weight, at 2 every fourth.
    EXPECT_EQ(octave_weight(1.0f, 2), 0.0f);
    EXPECT_EQ(octave_weight(1.0f, 3), 1.0f);
    EXPECT_EQ(octave_weight(0.5f, 2), 0.5f);
    EXPECT_EQ(octave_weight(0.5f, 1), 1.0f);
    EXPECT_EQ(octave_weight(2.0f, 1), 0.0f);
    EXPECT_EQ(octave_weight(2.0f, 3), 1.0f);
    EXPECT_EQ(octave_weight(3.0f, 3), 0.0f);
    EXPECT_EQ(octave_weight(3.0f, 7), 1.0f);
    EXPECT_EQ(octave_weight(0.0f, 2), 1.0f);

    // At octave 1 the preview sounds only from the second period on.
    d.octave = 1.0f;
    d.length = 0.002f;
    const std::vector<float> p = WaveformPreview(d, 400).samples(); // 0.1 ms per sample; one period is 50
    for (uint32_t j = 1; j < 50; ++j)
        EXPECT_EQ(p[j], 0.0f) << j;
    EXPECT_NE(p[55], 0.0f);

    // VOSIM width: 1 at 0.3 ms, 0.4 at 20 ms and beyond.
    EXPECT_FLOAT_EQ(vosim_width(0.0003f), 1.0f);
    EXPECT_NEAR(vosim_width(0.02f), 0.4f, 1e-5f);
    EXPECT_FLOAT_EQ(vosim_width(0.5f), 0.4f);
}

// The preview's running products give the sums of its definition: every sounding grain's octave
// weight times its formants' gains times grain_sample, long overlaps, the octave's skipped grains,
// VOSIM's pulse trains and grains shorter than a sample among them.
TEST(VoiceDisplays, PreviewSamplesAreTheSumsOfTheirGrains) {
    struct Case {
        const char* what;
        bool vosim;
        float pitch, length, octave;
        uint32_t n;
    };
    const Case cases[] = {{"typical", false, 261.6f, 0.02f, 0.0f, 458},
                          {"long grains", false, 110.0f, 0.2f, 0.0f, 1800},
                          {"half octave", false, 150.0f, 0.02f, 0.5f, 600},
                          {"two octaves and a half", false, 300.0f, 0.05f, 2.5f, 600},
                          {"high pitch, short grains", false, 5000.0f, 0.2f, 0.0f, 400},
                          {"vosim", true, 140.0f, 0.02f, 0.0f, 458},
                          {"vosim octave", true, 140.0f, 0.02f, 1.0f, 458}};
    for (const Case& c : cases) {
        EditorDisplay d;
        d.vosim = c.vosim;
        d.pitch = c.pitch;
        d.length = c.length;
        d.octave = c.octave;
        d.rise = 0.003f;
        const float f[5] = {650, 1080, 2650, 2900, 3250};
        for (size_t k = 0; k < 5; ++k)
            d.formants[k] = {f[k], 80.0f + 10.0f * float(k), -6.0f * float(k)};
        const WaveformPreview preview(d, c.n);
        const std::vector<float> got = preview.samples();
        ASSERT_EQ(got.size(), size_t(c.n) + 1) << c.what;
        const double period = 1.0 / double(c.pitch);
        std::vector<double> want(got.size(), 0.0);
        double peak = 0.0;
        for (uint32_t j = 0; j <= c.n; ++j) {
            const double t = double(j) / double(c.n) * WaveformPreview::span;
            for (uint64_t i = 0; double(i) * period <= t; ++i) {
                double s = 0.0;
                for (size_t k = 0; k < 5; ++k)
                    s += preview.gains()[k] *
                         grain_sample(d, d.formants[k], float(t - double(i) * period)).sample;
                want[j] += octave_weight(d.octave, i) * s;
            }
            peak = std::fmax(peak, std::fabs(want[j]));
        }
        ASSERT_GT(peak, 0.0) << c.what;
        for (uint32_t j = 0; j <= c.n; ++j)
            ASSERT_NEAR(got[j], want[j], 1e-5 * peak) << c.what << " sample " << j;
    }
}

TEST(VoiceDisplays, RegionReadoutAndHeight) {
    const std::string three = "650 · 80 · +0 dB", two = "650 · +0 dB";
    const float w3 = draw::text_width(three, theme::mono(), 9.0f),
                w2 = draw::text_width(two, theme::mono(), 9.0f);
    ASSERT_LT(w2, w3);
    EXPECT_EQ(formant_readout(650, 80, 0, w3), three);
    EXPECT_EQ(formant_readout(650, 80, 0, w3 - 0.5f), two);
    EXPECT_EQ(formant_readout(650, 80, -0.4f, w2), two); // rounds to 0, written with its plus sign
    EXPECT_EQ(formant_readout(650, 80, 0, w2 - 0.5f), "650");
    EXPECT_EQ(formant_readout(650, 80, 0, 1.0f), "");
    EXPECT_EQ(formant_readout(2345, 120.5f, -12.5f, 1000), "2.35k · 121 · -13 dB");

    // A formant at +6 dB rises to 1.2 x (h - 4): the factor is capped.
    tk::RecordingCanvas c;
    plot_formant_region(c, {0, 0, 100, 26}, 2500, 200, 6, true);
    const auto strokes = c.of(Op::Kind::Stroke);
    ASSERT_EQ(strokes.size(), 1u);
    float top = 26.0f;
    for (const auto& cmd : strokes[0]->path.commands())
        top = std::fmin(top, cmd.p.y);
    EXPECT_NEAR(top, 26.0f - 1.2f * 22.0f, 1e-3f);
    EXPECT_EQ(std::get<tk::Color>(strokes[0]->stroke.paint), theme::palette::accent);
}

TEST(VoiceDisplays, TinyPitchBadValuesAndNarrowDisplaysStayBounded) {
    // The parameter path takes the snapshot's pitch as it is: a tiny one is floored at 20 Hz by the
    // pictures, so at most 250 bars and finite grains.
    Voice v;
    std::vector<float> idle(VoiceSnapshot::kCount, 0.0f);
    idle[VoiceSnapshot::kF0] = 1e-30f;
    v.snapshot.write(idle);
    const EditorDisplay tiny = v.display();
    ASSERT_FALSE(tiny.sounding);
    tk::RecordingCanvas spectrum, wave, grain;
    plot_formant_spectrum(spectrum, {0, 0, 400, 160}, tiny, 0);
    EXPECT_EQ(bars(spectrum), 250u);
    plot_waveform_preview(wave, {0, 0, 300, 36}, tiny);
    plot_grain_shape(grain, {0, 0, 300, 60}, tiny);
    expect_finite(spectrum, "tiny pitch spectrum");
    expect_finite(wave, "tiny pitch waveform");
    expect_finite(grain, "tiny pitch grain");

    // A sounding snapshot with values that are not numbers or not finite draws finite geometry.
    for (const float bad : {nan, inf, -inf, 1e38f}) {
        std::vector<float> s = sounding(bad, {bad, 800, bad, 3000, 4000});
        s[VoiceSnapshot::kRise] = bad;
        s[VoiceSnapshot::kLength] = bad;
        s[VoiceSnapshot::kOctave] = bad;
        s[VoiceSnapshot::formant_level(1)] = bad;
        s[VoiceSnapshot::formant_bandwidth(3)] = bad;
        v.snapshot.write(s);
        for (const bool vosim : {false, true}) {
            v.params->model->set_plain(vosim ? 1 : 0);
            const EditorDisplay d = v.display();
            tk::RecordingCanvas a, b, c, r;
            plot_formant_spectrum(a, {0, 0, 400, 160}, d, 0);
            plot_waveform_preview(b, {0, 0, 300, 36}, d);
            plot_grain_shape(c, {0, 0, 300, 60}, d);
            plot_formant_region(r, {0, 0, 120, 26}, d.formants[0].freq, d.formants[3].bandwidth,
                                d.formants[1].level, false);
            EXPECT_LE(bars(a), 250u);
            const char* names[] = {"spectrum", "waveform", "grain", "region"};
            int i = 0;
            for (const auto* canvas : {&a, &b, &c, &r})
                expect_finite(*canvas, (std::string(names[i++]) + " " + std::to_string(bad) +
                                        (vosim ? " vosim" : " fof"))
                                           .c_str());
        }
    }

    // Narrower than one column: only the panel (its three layers).
    for (const float w : {0.0f, 0.4f, 0.99f}) {
        tk::RecordingCanvas a, b, c, r;
        plot_formant_spectrum(a, {0, 0, w, 160}, tiny, 0);
        plot_waveform_preview(b, {0, 0, w, 36}, tiny);
        plot_grain_shape(c, {0, 0, w, 60}, tiny);
        plot_formant_region(r, {0, 0, w, 26}, 650, 80, 0, true);
        for (const auto* canvas : {&a, &b, &c, &r}) {
            EXPECT_EQ(canvas->ops.size(), 3u) << w;
            expect_finite(*canvas, "narrow");
        }
    }
}

// The bytes of a plot drawn on a fresh 320 x 100 image at scale 1.5.
std::vector<uint8_t> pixels_of(const std::function<void(tk::Canvas&)>& plot) {
    tk::ImageCanvas img(320, 100, 1.5f);
    plot(img.canvas());
    cairo_surface_flush(img.surface());
    const uint8_t* data = cairo_image_surface_get_data(img.surface());
    return {data, data + size_t(cairo_image_surface_get_stride(img.surface())) * size_t(img.pixel_height())};
}

// The largest difference of one byte between two pictures of the same size.
int byte_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

// A display drawn from its cache draws the pixels it draws afresh, and makes its curves again only
// when what they come from changes: a vibrato's pitch moves the waveform, not the grain, the
// spectrum's envelope or a formant row; a formant moves them all.
TEST(VoiceDisplays, CachedCurvesAreRemadeOnlyWhenTheirValuesChange) {
    using Plot = std::function<void(tk::Canvas&, const EditorDisplay&, PlotCache*)>;
    struct Case {
        const char* what;
        Plot plot;
        bool pitch_remakes;
        // The spectrum's envelope is a kept layer, drawn from Cairo's raster of it from its
        // second use on: a byte apart where its translucent fill meets the bars.
        int tolerance;
    };
    const Case cases[] = {
        {"grain",
         [](tk::Canvas& c, const EditorDisplay& d, PlotCache* k) {
             plot_grain_shape(c, {10, 10, 300, 60}, d, k);
         },
         false, 0},
        {"waveform",
         [](tk::Canvas& c, const EditorDisplay& d, PlotCache* k) {
             plot_waveform_preview(c, {10, 10, 300, 36}, d, k);
         },
         true, 0},
        {"spectrum",
         [](tk::Canvas& c, const EditorDisplay& d, PlotCache* k) {
             plot_formant_spectrum(c, {10, 10, 300, 80}, d, 1, k);
         },
         false, 1},
        {"region",
         [](tk::Canvas& c, const EditorDisplay& d, PlotCache* k) {
             const Formant& f = d.formants[0];
             plot_formant_region(c, {10, 10, 300, 26}, f.freq, f.bandwidth, f.level, true, k);
         },
         false, 0},
    };
    for (const bool vosim : {false, true}) {
        const EditorDisplay d = decode_voice_snapshot(sounding(220.0f, {650, 1080, 2650, 2900, 3250}), vosim);
        EditorDisplay vibrato = d, moved = d;
        vibrato.pitch *= 1.01f;
        moved.formants[0].freq += 40.0f;
        for (const Case& c : cases) {
            PlotCache cache;
            const auto cached = [&](const EditorDisplay& v) {
                return pixels_of([&](tk::Canvas& canvas) { c.plot(canvas, v, &cache); });
            };
            const auto fresh = [&](const EditorDisplay& v) {
                return pixels_of([&](tk::Canvas& canvas) { c.plot(canvas, v, nullptr); });
            };
            const std::string what = std::string(c.what) + (vosim ? " (VOSIM)" : " (FOF)");
            cached(d);
            EXPECT_LE(byte_difference(cached(d), fresh(d)), c.tolerance) << what;
            EXPECT_EQ(cache.computed, 1u) << what;
            EXPECT_LE(byte_difference(cached(vibrato), fresh(vibrato)), c.tolerance) << what;
            // A VOSIM train's pulse count follows the pitch, so only FOF counts are fixed here.
            if (!vosim) {
                EXPECT_EQ(cache.computed, c.pitch_remakes ? 2u : 1u) << what;
            }
            const uint64_t before = cache.computed;
            EXPECT_LE(byte_difference(cached(moved), fresh(moved)), c.tolerance) << what;
            EXPECT_EQ(cache.computed, before + 1) << what;
        }
    }
}

// The four widgets in a column of a headless window over one record, as the editor's view is:
// they follow a silent and then a sounding voice, read from the record while drawing (the view is
// not built again), and take no event.
TEST(VoiceDisplays, WidgetsFollowTheVoiceAndTakeNoEvents) {
    Voice v;
    EditorDisplay d = v.display();
    widget_test::Harness h(
        [&]() -> tk::Element {
            return tk::column(GrainShapeDisplay(tk::Length::fill(), 60.0f, d),
                              WaveformPreviewDisplay(tk::Length::fill(), 36.0f, d),
                              FormantSpectrumDisplay(tk::Length::fill(), 160.0f, d, 0),
                              FormantRegionDisplay(tk::Length::fill(), 26.0f, d, 0, true))
                .width(tk::Length::fill());
        },
        {300, 300});
    tk::RecordingCanvas silent;
    h.rt.draw(silent);
    EXPECT_EQ(bars(silent), size_t(5000.0f / 146.83f));
    EXPECT_EQ(texts(silent)[0], "rise");

    h.rt.click({150, 30});
    h.rt.click({150, 150});
    h.rt.wheel(1.0f);
    EXPECT_TRUE(h.app.edits().empty());
    EXPECT_TRUE(h.app.received.empty());
    EXPECT_EQ(h.rt.runtime().cursor(), tk::Cursor::Arrow);

    v.params->model->set_plain(1);
    v.snapshot.write(sounding(2500.0f, {700, 1200, 2600, 3300, 6000}));
    const uint64_t views = h.rt.runtime().views_built();
    d = v.display();
    tk::RecordingCanvas voiced;
    h.rt.draw(voiced);
    EXPECT_EQ(bars(voiced), 2u);
    EXPECT_EQ(texts(voiced)[0], "width");
    EXPECT_EQ(h.rt.runtime().views_built(), views);
    expect_finite(voiced, "sounding page");
}

// The voice page's displays as it stacks them, on a silent FOF voice and a sounding VOSIM one.
void displays(tk::Canvas& c) {
    c.fill_quad({{0, 0, 620, 330}, {}, {}, theme::palette::menu_fill});
    Voice silent;
    const EditorDisplay fof = silent.display();
    Voice voiced;
    voiced.params->model->set_plain(1);
    voiced.snapshot.write(sounding(110.0f, {650, 1080, 2650, 2900, 3250}, 0.02f));
    const EditorDisplay vosim = voiced.display();
    const float col[2] = {10, 315};
    const EditorDisplay* ds[2] = {&fof, &vosim};
    for (int i = 0; i < 2; ++i) {
        const EditorDisplay& d = *ds[i];
        const float x = col[i];
        plot_grain_shape(c, {x, 10, 295, 60}, d);
        plot_waveform_preview(c, {x, 80, 295, 36}, d);
        plot_formant_spectrum(c, {x, 126, 295, 120}, d, uint8_t(i + 1));
        for (int k = 0; k < 2; ++k) {
            const Formant& f = d.formants[size_t(k + i * 2)];
            plot_formant_region(c, {x, 256.0f + 34.0f * float(k), k == 0 ? 295.0f : 80.0f, 26}, f.freq,
                                f.bandwidth, f.level, k == 0);
        }
    }
}

TEST(VoiceDisplays, GoldenAtScalesOneAndOneSeventyFive) {
    for (const float scale : {1.0f, 1.75f}) {
        tk::ImageCanvas img(620, 330, scale);
        displays(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR,
                                    scale == 1.0f ? "voice_displays" : "voice_displays_scale175");
    }
}

} // namespace
} // namespace orvel
