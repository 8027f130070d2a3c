#include "src/editor/voice_displays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "framework/numeric.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/switch_colors.h"
#include "toolkit/fingerprint.h"

namespace orvel {

namespace col = theme::voice_display_colors;

namespace {

constexpr float max_freq = 5000.0f; // the spectrum's and the formant rows' axis
constexpr float floor_db = 54.0f;   // the spectrum's bottom line, below its peak
// A level far enough out that its linear gain, squared and summed, stays a finite float.
constexpr float level_limit = 240.0f;
// Grains that overlap one preview sample: a FOF grain lasts at most 30 periods, a VOSIM train one.
constexpr uint64_t max_overlap = 33;

const tk::Color accent = theme::palette::accent;

float at_least(float v, float floor) {
    return v > floor && std::isfinite(v) ? v : floor;
}

float gain_of(float db) {
    return std::pow(10.0f, db / 20.0f);
}

// Half away from zero, as every text of the editor rounds.
std::string fixed(float v, int decimals) {
    const double scale = decimals == 2 ? 100.0 : 1.0;
    // Far beyond any frequency or level shown, and clear of the integer limits.
    const long long n = num::round_to<long long>(num::clamp(double(v) * scale, -1e15, 1e15));
    char buf[48];
    if (decimals == 2)
        std::snprintf(buf, sizeof buf, "%s%lld.%02lld", n < 0 ? "-" : "", std::llabs(n) / 100,
                      std::llabs(n) % 100);
    else
        std::snprintf(buf, sizeof buf, "%lld", n);
    return buf;
}

std::string signed_db(float level) {
    const long long n = num::round_to<long long>(double(level));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+lld dB", n);
    return buf;
}

// Narrower than one column of samples: there is nothing to plot but the panel.
bool too_narrow(const tk::Rect& b) {
    return !(b.width >= 1.0f) || !(b.height > 0.0f) || !std::isfinite(b.width);
}

void label(tk::Canvas& c, const std::string& text, tk::AlignX align, float size, tk::Point at,
           const tk::Rect& clip, tk::Color color) {
    draw::text(c, text, theme::mono(), align, size, at, clip, color);
}

// The points a curve needs: a point that lies within a tenth of a pixel of the chord between its
// kept neighbours adds nothing to the picture but costs the rasteriser a join. Two samples per
// pixel make most of a smooth curve such points.
std::vector<tk::Point> simplified(const std::vector<tk::Point>& in) {
    constexpr float tolerance = 0.1f;
    constexpr size_t max_run = 64;
    if (in.size() < 3) return in;
    std::vector<tk::Point> out;
    out.reserve(in.size());
    out.push_back(in[0]);
    size_t anchor = 0;
    for (size_t i = 2; i < in.size(); ++i) {
        const tk::Point a = in[anchor], b = in[i];
        const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
        bool fits = i - anchor <= max_run && len > 0.0f;
        for (size_t k = anchor + 1; fits && k < i; ++k)
            fits = std::fabs((in[k].x - a.x) * dy - (in[k].y - a.y) * dx) <= tolerance * len;
        if (!fits) {
            anchor = i - 1;
            out.push_back(in[anchor]);
        }
    }
    out.push_back(in.back());
    return out;
}

// What a display's curves come from: its kind, the bounds and the values it plots.
enum class Plot : uint64_t { Grain = 1, Waveform, Spectrum, Region };

tk::Fingerprint plot_key(Plot kind, const tk::Rect& b) {
    tk::Fingerprint f{uint64_t(kind)};
    for (float v : {b.x, b.y, b.width, b.height})
        f.add(v);
    return f;
}

void add_formants(tk::Fingerprint& f, const EditorDisplay& d) {
    for (const Formant& k : d.formants)
        for (float v : {k.freq, k.bandwidth, k.level})
            f.add(v);
}

void add_record(tk::Fingerprint& f, const EditorDisplay& d) {
    f.add(uint64_t(d.vosim));
    for (float v : {d.pad_x, d.pad_y, d.pitch, d.rise, d.length, d.octave})
        f.add(v);
    add_formants(f, d);
}

// The cache's curves for `key`, made by `make` when it holds others (or there is no cache).
template <typename F> const PlotCache& curves(PlotCache* cache, PlotCache& scratch, uint64_t key, F&& make) {
    PlotCache& c = cache ? *cache : scratch;
    if (!c.filled || c.key != key) {
        c.curves.clear();
        make(c);
        c.key = key;
        c.filled = true;
        ++c.computed;
    }
    return c;
}

} // namespace

EditorDisplay displayable(const EditorDisplay& d) {
    EditorDisplay s = d;
    s.pitch = at_least(d.pitch, 20.0f);
    s.rise = at_least(d.rise, 0.00001f);
    s.length = at_least(d.length, 0.001f);
    s.octave = num::clamp(num::finite_or(d.octave, 0.0f), 0.0f, 3.0f);
    s.pad_x = num::finite_or(d.pad_x, 0.0f);
    s.pad_y = num::finite_or(d.pad_y, 0.0f);
    for (Formant& f : s.formants) {
        f.freq = at_least(f.freq, 1.0f);
        f.bandwidth = at_least(f.bandwidth, 1.0f);
        f.level = num::clamp(num::finite_or(f.level, 0.0f), -level_limit, level_limit);
    }
    return s;
}

float fof_grain_length(const EditorDisplay& d) {
    return num::fmin(d.length, 30.0f / num::fmax(d.pitch, 1.0f));
}

uint32_t vosim_pulses(const EditorDisplay& d, float freq) {
    const uint32_t most =
        std::max(num::saturate_cast<uint32_t>(std::floor(freq / num::fmax(d.pitch, 1.0f))), 1u);
    return std::clamp(num::round_to<uint32_t>(freq * d.length), 1u, most);
}

float vosim_width(float rise) {
    // 1 at a rise of 0.3 ms to 0.4 at 20 ms; 4.199705 = ln(0.02 / 0.0003).
    return 1.0f - 0.6f * num::clamp(std::log(rise / 0.0003f) / 4.199705f, 0.0f, 1.0f);
}

GrainPoint grain_sample(const EditorDisplay& d, const Formant& f, float t) {
    // In double: a huge (finite) frequency or bandwidth times 2 pi would overflow a float.
    const double freq = f.freq, decay = std::numbers::pi * double(f.bandwidth), time = t;
    if (!d.vosim) {
        const double len = fof_grain_length(d);
        if (!(time >= 0.0) || time >= len) return {};
        const double r = std::fmin(double(d.rise), 0.5 * len), q = std::fmin(len - r, 0.3 * len);
        double window = time < r ? (1.0 - std::cos(std::numbers::pi * time / r)) * 0.5 : 1.0;
        if (time > len - q) window *= (1.0 + std::cos(std::numbers::pi * (time - (len - q)) / q)) * 0.5;
        const double env = window * std::exp(-decay * time);
        return {float(env * std::sin(2.0 * std::numbers::pi * freq * time)), float(env)};
    }
    const uint32_t pulses = vosim_pulses(d, f.freq);
    const double c = vosim_width(d.rise), pos = time * freq;
    const double j = std::floor(pos), frac = pos - j;
    if (!(time >= 0.0) || j >= double(pulses)) return {};
    const double env = std::pow(std::exp(-decay / std::fmax(freq, 1.0)), j);
    const double s = frac < c ? std::sin(std::numbers::pi * frac / c) : 0.0;
    return {float(s * s * env), float(env)};
}

float octave_weight(float octave, uint64_t i) {
    const float u1 = num::clamp(octave, 0.0f, 1.0f), u2 = num::clamp(octave - 1.0f, 0.0f, 1.0f),
                u3 = num::clamp(octave - 2.0f, 0.0f, 1.0f);
    if (u1 == 0.0f) return 1.0f;
    float v = i % 2 == 1 ? 1.0f : 1.0f - u1;
    if (u2 > 0.0f && (i + 1) % 4 != 0) v *= 1.0f - u2;
    if (u3 > 0.0f && (i + 1) % 8 != 0) v *= 1.0f - u3;
    return v;
}

float formant_envelope(const EditorDisplay& d, float f) {
    float e = 0.0f;
    for (const Formant& k : d.formants) {
        const float x = (f - k.freq) / (k.bandwidth * 0.5f);
        e += gain_of(k.level) / std::sqrt(1.0f + x * x);
    }
    return e;
}

WaveformPreview::WaveformPreview(const EditorDisplay& raw, uint32_t n)
    : d_(displayable(raw)), n_(std::max(n, 1u)), period_(1.0f / d_.pitch) {
    if (d_.vosim) {
        for (size_t k = 0; k < 5; ++k)
            gains_[k] = gain_of(d_.formants[k].level);
        reach_ = period_;
    } else {
        // A FOF grain is silent past its (cut) length, so the grains further back add nothing.
        reach_ = fof_grain_length(d_);
        const FormantSet set{d_.formants, d_.pad_x, d_.pad_y};
        gains_ = dsp::formant_gains(set, d_.pitch, num::fmin(d_.rise, 0.5f * reach_));
        for (float& g : gains_)
            g = num::finite_or(g, 0.0f);
    }
}

// Grain by grain rather than sample by sample: within one FOF grain the sine and the decay of a
// formant are one complex exponential of the time, which a sample steps on by one complex
// multiplication (a running product, in double: a few hundred steps stay within a rounding of
// the float samples) instead of a sine and an exponential per sample, grain and formant; the
// window is the same for all five formants. Each sample still adds its grains in order, and within
// a grain its formants in order, so the sums are the ones the definition gives.
std::vector<float> WaveformPreview::samples() const {
    std::vector<float> out(size_t(n_) + 1, 0.0f), grain(size_t(n_) + 1, 0.0f);
    const double dt = double(span) / double(n_), period = period_, reach = reach_;
    // Every sample lies under a bounded number of grains, so a grain that reaches no sample (a
    // very high pitch with grains shorter than a sample) jumps to the next one that does.
    const uint64_t most = max_overlap * (uint64_t(n_) + 1);
    uint64_t visited = 0;
    for (uint64_t i = 0; visited < most; ++visited) {
        const double start = double(i) * period;
        if (start > double(span)) break;
        const uint32_t j0 = num::saturate_cast<uint32_t>(std::ceil(start / dt));
        if (j0 > n_) break;
        const double end = std::fmin((start + reach) / dt, double(n_) + 1.0);
        if (!(double(j0) < end)) {
            i = std::max(i + 1, num::saturate_cast<uint64_t>(std::ceil((double(j0) * dt - reach) / period)));
            continue;
        }
        const uint32_t j1 = std::min(num::saturate_cast<uint32_t>(std::ceil(end)) - 1, n_);
        const float v = octave_weight(d_.octave, i);
        if (v > 0.0f) {
            std::fill(grain.begin() + j0, grain.begin() + j1 + 1, 0.0f);
            if (d_.vosim)
                add_vosim_grain(start, j0, j1, grain);
            else
                add_fof_grain(start, j0, j1, grain);
            for (uint32_t j = j0; j <= j1; ++j)
                out[j] += v * grain[j];
        }
        ++i;
    }
    return out;
}

void WaveformPreview::add_fof_grain(double start, uint32_t j0, uint32_t j1, std::vector<float>& into) const {
    const double dt = double(span) / double(n_);
    const double len = fof_grain_length(d_), r = std::fmin(double(d_.rise), 0.5 * len),
                 q = std::fmin(len - r, 0.3 * len);
    // The window of grain_sample: a raised cosine over the rise, one, a falling one over the tail.
    std::vector<double> window(size_t(j1 - j0) + 1, 0.0);
    for (uint32_t j = j0; j <= j1; ++j) {
        const double t = double(j) * dt - start;
        double w = t < r ? (1.0 - std::cos(std::numbers::pi * t / r)) * 0.5 : 1.0;
        if (t > len - q) w *= (1.0 + std::cos(std::numbers::pi * (t - (len - q)) / q)) * 0.5;
        window[j - j0] = t >= 0.0 && t < len ? w : 0.0;
    }
    for (size_t k = 0; k < 5; ++k) {
        if (gains_[k] == 0.0f) continue;
        const double decay = std::numbers::pi * double(d_.formants[k].bandwidth),
                     omega = 2.0 * std::numbers::pi * double(d_.formants[k].freq);
        // z = e^(-decay t) (cos omega t + i sin omega t), stepped by its value at t = dt.
        const double t0 = double(j0) * dt - start, m0 = std::exp(-decay * t0), ms = std::exp(-decay * dt);
        double re = m0 * std::cos(omega * t0), im = m0 * std::sin(omega * t0);
        const double step_re = ms * std::cos(omega * dt), step_im = ms * std::sin(omega * dt);
        for (uint32_t j = j0; j <= j1; ++j) {
            into[j] += gains_[k] * float(window[j - j0] * im);
            const double next_re = re * step_re - im * step_im;
            im = re * step_im + im * step_re;
            re = next_re;
        }
    }
}

void WaveformPreview::add_vosim_grain(double start, uint32_t j0, uint32_t j1,
                                      std::vector<float>& into) const {
    const double dt = double(span) / double(n_);
    for (size_t k = 0; k < 5; ++k)
        for (uint32_t j = j0; j <= j1; ++j)
            into[j] += gains_[k] * grain_sample(d_, d_.formants[k], float(double(j) * dt - start)).sample;
}

std::string formant_readout(float freq, float bandwidth, float level, float max_width) {
    const std::string f = freq < 1000.0f ? fixed(freq, 0) : fixed(freq / 1000.0f, 2) + "k";
    const std::string db = signed_db(level);
    for (const std::string& text : {f + " · " + fixed(bandwidth, 0) + " · " + db, f + " · " + db, f})
        if (draw::text_width(text, theme::mono(), 9.0f) <= max_width) return text;
    return {};
}

// Room under VOSIM's baseline for the labels (size 10, centred on y + h - 7).
constexpr float kVosimBaseAboveBottom = 15.0f;

GrainLabels place_grain_labels(const tk::Rect& b, float mark_x, float caption_width, float text_width,
                               bool vosim) {
    // One character of space between the two, and the caption inside the display.
    constexpr float gap = 6.0f;
    const float lo = b.x + 4.0f, hi = b.x + b.width - 4.0f;
    const float corners[] = {b.x + b.width - 8.0f - text_width, b.x + 8.0f};
    const float captions[] = {mark_x + 4.0f, mark_x - 4.0f - caption_width};
    for (int t = 0; t < (vosim ? 2 : 1); ++t)
        for (int k = 0; k < 2; ++k) {
            const float cl = captions[k], cr = cl + caption_width, tl = corners[t], tr = tl + text_width;
            if (cl >= lo && cr <= hi && (cr + gap <= tl || tr + gap <= cl))
                return {k == 0 ? GrainLabels::After : GrainLabels::Before, t == 1};
        }
    return {GrainLabels::None, false};
}

void plot_grain_shape(tk::Canvas& c, const tk::Rect& b, const EditorDisplay& raw, PlotCache* cache) {
    draw::panel_background(c, b);
    if (too_narrow(b)) return;
    const EditorDisplay d = displayable(raw);
    const float x = b.x, y = b.y, w = b.width, h = b.height;
    draw::hline(c, col::centre_line, x, y + 0.5f * h, w);

    const Formant& f1 = d.formants[0];
    float span = 0.0f, mark = 0.0f;
    uint32_t pulses = 0;
    if (d.vosim) {
        pulses = vosim_pulses(d, f1.freq);
        span = 1.1f * num::fmax(float(pulses) / f1.freq, 0.001f);
        mark = vosim_width(d.rise) / f1.freq;
    } else {
        span = fof_grain_length(d);
        mark = num::fmin(d.rise, 0.5f * span);
    }
    const float mark_x = x + num::clamp(mark / span, 0.0f, 1.0f) * w;
    draw::vline(c, col::marker, mark_x, y + 4.0f, num::fmax(h - 8.0f, 0.0f));

    // What one grain of F1 follows (the pitch only through the span and the pulse count).
    tk::Fingerprint key = plot_key(Plot::Grain, b);
    key.add(uint64_t(d.vosim) << 32 | pulses);
    for (float v : {d.rise, span, f1.freq, f1.bandwidth})
        key.add(v);
    PlotCache scratch;
    const PlotCache& made = curves(cache, scratch, key.value(), [&](PlotCache& out) {
        const uint32_t n = num::saturate_cast<uint32_t>(std::floor(2.0f * w));
        std::vector<tk::Point> wave, upper, lower;
        wave.reserve(n + 1);
        upper.reserve(n + 1);
        if (!d.vosim) lower.reserve(n + 1);
        // VOSIM's pulses stand on a baseline above the labels, reaching up to y + 0.1 h as before, so
        // that neither the baseline nor the pulses run through the labels' line at y + h - 7.
        const float base = d.vosim ? y + h - kVosimBaseAboveBottom : y + 0.5f * h;
        const float amp = d.vosim ? num::fmax(base - (y + 0.1f * h), 0.0f) * 0.5f : 0.4f * h;
        const float k = d.vosim ? 2.0f : 1.0f;
        for (uint32_t j = 0; j <= n; ++j) {
            const float px = x + 0.5f * float(j);
            const GrainPoint g = grain_sample(d, f1, float(j) / float(n) * span);
            wave.push_back({px, base - k * g.sample * amp});
            upper.push_back({px, base - k * g.envelope * amp});
            if (!d.vosim) lower.push_back({px, base + g.envelope * amp});
        }
        out.curves = {simplified(wave), simplified(upper)};
        if (!lower.empty()) out.curves.push_back(simplified(lower));
    });
    draw::stroke_pattern(c, made.curves[1], theme::rim, b, 3.0f, 3.0f, 1.0f);
    if (made.curves.size() > 2) draw::stroke_pattern(c, made.curves[2], theme::rim, b, 3.0f, 3.0f, 1.0f);
    draw::stroke_polyline(c, made.curves[0], accent, 1.5f);

    const float ly = y + h - 7.0f;
    const std::string caption = d.vosim ? "width" : "rise";
    const std::string right =
        d.vosim ? std::to_string(pulses) + " pulses · b " +
                      fixed(std::exp(-std::numbers::pi_v<float> * f1.bandwidth / num::fmax(f1.freq, 1.0f)), 2)
                : std::string("decay = bandwidth");
    const GrainLabels at = place_grain_labels(b, mark_x, draw::text_width(caption, theme::mono(), 10.0f),
                                              draw::text_width(right, theme::mono(), 10.0f), d.vosim);
    if (at.caption == GrainLabels::After)
        label(c, caption, tk::AlignX::Left, 10.0f, {mark_x + 4.0f, ly}, b, col::label);
    else if (at.caption == GrainLabels::Before)
        label(c, caption, tk::AlignX::Right, 10.0f, {mark_x - 4.0f, ly}, b, col::label);
    if (at.text_in_left_corner)
        label(c, right, tk::AlignX::Left, 10.0f, {x + 8.0f, ly}, b, col::label);
    else
        label(c, right, tk::AlignX::Right, 10.0f, {x + w - 8.0f, ly}, b, col::label);
}

void plot_waveform_preview(tk::Canvas& c, const tk::Rect& b, const EditorDisplay& raw, PlotCache* cache) {
    draw::panel_background(c, b);
    if (too_narrow(b)) return;
    const EditorDisplay d = displayable(raw);
    const float x = b.x, y = b.y, w = b.width, h = b.height, period = 1.0f / d.pitch;
    const uint32_t markers =
        std::min(num::saturate_cast<uint32_t>(std::ceil(WaveformPreview::span * d.pitch)), 400u);
    for (uint32_t i = 0; i < markers; ++i)
        draw::vline(c, col::marker, x + float(i) * period / WaveformPreview::span * w, y + 4.0f,
                    num::fmax(h - 8.0f, 0.0f));

    tk::Fingerprint key = plot_key(Plot::Waveform, b);
    add_record(key, d);
    PlotCache scratch;
    const PlotCache& made = curves(cache, scratch, key.value(), [&](PlotCache& out) {
        const uint32_t n = num::saturate_cast<uint32_t>(std::floor(2.0f * w));
        const std::vector<float> samples = WaveformPreview(d, n).samples();
        float peak = 0.000001f;
        for (float s : samples)
            peak = num::fmax(peak, std::fabs(s));
        const float mid = d.vosim ? y + h - 6.0f : y + 0.5f * h, amp = d.vosim ? h - 12.0f : 0.4f * h;
        std::vector<tk::Point> points;
        points.reserve(n + 1);
        for (uint32_t j = 0; j <= n; ++j)
            points.push_back({x + 0.5f * float(j), mid - samples[j] / peak * amp});
        out.curves = {simplified(points)};
    });
    draw::stroke_polyline(c, made.curves[0], accent, 1.25f);
}

void plot_formant_spectrum(tk::Canvas& c, const tk::Rect& b, const EditorDisplay& raw, uint8_t focused,
                           PlotCache* cache) {
    draw::panel_background(c, b);
    if (too_narrow(b)) return;
    const EditorDisplay d = displayable(raw);
    const float x = b.x, y = b.y, w = b.width, h = b.height;
    const float top = y + 22.0f, bottom = y + h - 20.0f, envelope_width = 1.5f;
    // The envelope and its peak follow the formants alone, not the pitch (a vibrato moves only
    // the harmonics).
    tk::Fingerprint key = plot_key(Plot::Spectrum, b);
    add_formants(key, d);
    PlotCache scratch;
    float peak = 1e-9f;
    const auto level_y = [&](float e) {
        const float db = -20.0f * std::log10(num::fmax(e / peak, 1e-9f));
        return top + num::clamp(db / floor_db, 0.0f, 1.0f) * (bottom - top);
    };
    const auto freq_x = [&](float f) { return x + f / max_freq * w; };
    const PlotCache& made = curves(cache, scratch, key.value(), [&](PlotCache& out) {
        for (int i = 0; i < 500; ++i)
            peak = num::fmax(peak, formant_envelope(d, 10.0f * float(i)));
        const uint32_t columns = num::saturate_cast<uint32_t>(std::floor(w));
        std::vector<tk::Point> curve;
        curve.reserve(columns + 1);
        for (uint32_t i = 0; i <= columns; ++i)
            curve.push_back({x + float(i), level_y(formant_envelope(d, float(i) / w * max_freq))});
        out.curves = {simplified(curve)};
        out.number = peak;
        // The envelope's fill and line stay while a vibrato moves the harmonic bars beneath.
        tk::Frame layer(b.expanded(envelope_width));
        draw::fill_under_polyline(layer, out.curves[0], bottom, accent.with_alpha(0.08f), b);
        draw::stroke_polyline(layer, out.curves[0], accent, envelope_width);
        out.layer = std::make_shared<tk::Geometry>(layer.into_geometry());
    });
    peak = made.number;

    draw::hline(c, col::grid, x, bottom, w);
    for (int k = 1; k <= 4; ++k)
        draw::vline(c, col::grid, x + 0.2f * float(k) * w, y + 8.0f, num::fmax(bottom - (y + 8.0f), 0.0f));

    for (uint32_t k = 1; d.pitch <= max_freq && float(k) * d.pitch <= max_freq; ++k) {
        const float f = float(k) * d.pitch, ly = level_y(formant_envelope(d, f));
        draw::fill_quad(c, {freq_x(f) - 1.0f, ly, 2.0f, num::fmax(bottom - ly, 0.0f)}, col::harmonic);
    }

    c.draw_geometry(*made.layer);

    // The focused marker goes last, so that a neighbour close by never covers it.
    const auto marker = [&](uint8_t k) {
        const Formant& f = d.formants[k];
        if (f.freq > max_freq) return;
        const tk::Point at{freq_x(f.freq), num::fmax(level_y(formant_envelope(d, f.freq)) - 14.0f, y + 9.0f)};
        draw::fill_circle(c, k == focused ? accent : theme::rim, at, 8.6f);
        draw::fill_circle(c, col::badge_hole, at, 7.4f);
        label(c, std::string(1, char('1' + k)), tk::AlignX::Center, 10.0f, at, b, col::badge_text);
    };
    for (uint8_t k = 0; k < 5; ++k)
        if (k != focused) marker(k);
    if (focused < 5) marker(focused);

    // Labels need the room between their clamps.
    if (w < 8.0f) return;
    const float ly = y + h - 7.0f, lo = x + 4.0f, hi = x + w - 4.0f;
    label(c, "0", tk::AlignX::Left, 9.5f, {num::clamp(x, lo, hi), ly}, b, col::axis_label);
    const char* khz[] = {"1k", "2k", "3k", "4k"};
    for (int k = 0; k < 4; ++k)
        label(c, khz[k], tk::AlignX::Center, 9.5f, {num::clamp(x + w * 0.2f * float(k + 1), lo, hi), ly}, b,
              col::axis_label);
    label(c, "5k", tk::AlignX::Right, 9.5f, {num::clamp(x + w, lo, hi), ly}, b, col::axis_label);
}

void plot_formant_region(tk::Canvas& c, const tk::Rect& b, float freq, float bandwidth, float level,
                         bool focused, PlotCache* cache) {
    draw::panel_background(c, b);
    if (too_narrow(b)) return;
    EditorDisplay one;
    one.formants[0] = {freq, bandwidth, level};
    const Formant f = displayable(one).formants[0];
    const float x = b.x, y = b.y, w = b.width, h = b.height;
    const tk::Color line = focused ? accent : col::idle_line;
    const tk::Color fill = focused ? accent.with_alpha(0.18f) : col::idle_line.with_alpha(0.08f);
    const float a = num::fmin(std::sqrt(gain_of(f.level)), 1.2f);

    tk::Fingerprint key = plot_key(Plot::Region, b);
    for (float v : {f.freq, f.bandwidth, f.level})
        key.add(v);
    PlotCache scratch;
    const PlotCache& made = curves(cache, scratch, key.value(), [&](PlotCache& out) {
        const uint32_t columns = num::saturate_cast<uint32_t>(std::floor(w));
        std::vector<tk::Point> curve;
        curve.reserve(columns + 1);
        for (uint32_t i = 0; i <= columns; ++i) {
            const float r = (float(i) / w * max_freq - f.freq) / (f.bandwidth * 0.5f);
            curve.push_back({x + float(i), y + h - a * (h - 4.0f) / std::sqrt(1.0f + r * r)});
        }
        out.curves = {simplified(curve)};
    });
    const std::vector<tk::Point>& curve = made.curves[0];
    draw::fill_under_polyline(c, curve, y + h, fill, b);
    draw::stroke_polyline(c, curve, line, 1.25f);

    const std::string text = formant_readout(f.freq, f.bandwidth, f.level, w - 10.0f);
    if (text.empty()) return;
    const float right = x + w - 6.0f, t = draw::text_width(text, theme::mono(), 9.0f);
    draw::fill_rect(c, {right - t - 2.0f, y + 2.0f, t + 4.0f, 12.0f}, col::readout_box, 3.0f);
    label(c, text, tk::AlignX::Right, 9.0f, {right, y + 8.0f}, b, col::label);
}

} // namespace orvel
