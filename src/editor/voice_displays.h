// The voice page's four live pictures of the sound source, all drawn from one EditorDisplay: the
// shape of one grain (or pulse train), 40 ms of the summed waveform, the spectrum with its formant
// envelope and harmonics, and one formant's resonance curve per formant row. The widgets only
// draw: no tree state, no events, the default cursor.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillview/src/widgets/leaf_widget.h"
#include "src/editor/editor_display.h"

namespace orvel {

// ---- The arithmetic, apart from drawing -----------------------------------------------------------

// The record as the pictures use it: every value finite, the pitch at least 20 Hz, rise, length,
// frequencies and bandwidths at their floors, the octave within 0..3. A tiny or non-finite pitch
// would ask for unbounded harmonic bars and grains, whichever path the record came from.
EditorDisplay displayable(const EditorDisplay& d);

struct GrainPoint {
    float sample = 0.0f;
    float envelope = 0.0f;
};
// One grain of one formant t seconds after the grain's start (a FOF grain or a VOSIM pulse train
// by the record's model).
GrainPoint grain_sample(const EditorDisplay& d, const Formant& f, float t);

// A FOF grain's length: the record's length, cut at 30 pitch periods.
float fof_grain_length(const EditorDisplay& d);
// VOSIM: the pulses of a train on a formant, and the width of one pulse as a fraction of its period.
uint32_t vosim_pulses(const EditorDisplay& d, float freq);
float vosim_width(float rise);
// The sub-octave weight of the grain at period i: every second grain at octave 1, every fourth at
// 2, every eighth at 3, the others fading out in between.
float octave_weight(float octave, uint64_t i);
// The formant envelope at f Hz: the five resonances summed.
float formant_envelope(const EditorDisplay& d, float f);

// The waveform preview's samples: 40 ms as a train of overlapping grains at the pitch period,
// over the captured record, formant gains and grain window. Sample j (of j = 0..n, at j / n of
// the 40 ms) is the sum over the grains sounding then, each weighted by its octave weight, of
// the formants' gains times `grain_sample`, grains and formants added in order.
class WaveformPreview {
  public:
    static constexpr float span = 0.04f; // s
    WaveformPreview(const EditorDisplay& d, uint32_t n);
    // The n + 1 samples.
    std::vector<float> samples() const;
    const std::array<float, 5>& gains() const { return gains_; }

  private:
    // Adds the formants of the grain that starts at `start` (s) into `into`, over the samples j0..j1.
    void add_fof_grain(double start, uint32_t j0, uint32_t j1, std::vector<float>& into) const;
    void add_vosim_grain(double start, uint32_t j0, uint32_t j1, std::vector<float>& into) const;

    EditorDisplay d_;
    std::array<float, 5> gains_{};
    uint32_t n_ = 1;
    float period_ = 0.05f, reach_ = 0.0f;
};

// The formant row's readout: "650 · 80 · +0 dB", "650 · +0 dB" or "650" (kHz with two decimals from
// 1000 Hz), the first that fits the width (Geist Mono 9), else empty.
std::string formant_readout(float freq, float bandwidth, float level, float max_width);

// Where the grain display's two labels go on their line, given the marker's x and the labels'
// widths. The caption names the marker, so it stays beside it: after it where there is room, else
// before it. The other text keeps its right corner while the caption fits beside the marker;
// VOSIM's labels have the strip under the baseline to themselves, so there it may take the left
// corner instead. A caption with no room is left out rather than drawn over the other text.
struct GrainLabels {
    enum Caption : uint8_t { After, Before, None } caption = After;
    bool text_in_left_corner = false;
};
GrainLabels place_grain_labels(const tk::Rect& b, float mark_x, float caption_width, float text_width,
                               bool vosim);

// ---- Drawing into a layout's bounds ---------------------------------------------------------------

// The curves a display computed (every grain with its sines and exponentials, the envelopes over
// every column), kept and used again while the values they come from and the bounds stay: a
// frame in which nothing the display shows changed recomputes nothing. Drawn from the cache, a
// display draws exactly what it draws without one.
struct PlotCache {
    uint64_t key = 0;
    bool filled = false;
    std::vector<std::vector<tk::Point>> curves;
    // What is drawn from the curves alone, kept as one shared geometry: a backend may keep its
    // pixels (Cairo does) while what moves over or under it is drawn again.
    std::shared_ptr<tk::Geometry> layer;
    float number = 0.0f;
    uint64_t computed = 0; // how often the curves were made
};

// Without a cache each call computes everything.
void plot_grain_shape(tk::Canvas& c, const tk::Rect& b, const EditorDisplay& d, PlotCache* cache = nullptr);
void plot_waveform_preview(tk::Canvas& c, const tk::Rect& b, const EditorDisplay& d,
                           PlotCache* cache = nullptr);
void plot_formant_spectrum(tk::Canvas& c, const tk::Rect& b, const EditorDisplay& d, uint8_t focused,
                           PlotCache* cache = nullptr);
void plot_formant_region(tk::Canvas& c, const tk::Rect& b, float freq, float bandwidth, float level,
                         bool focused, PlotCache* cache = nullptr);

// ---- The widgets ---------------------------------------------------------------------------------

// A display's tree state: its computed curves.
struct VoiceDisplayState {
    mutable PlotCache cache;
};

// The displays' shared leaf: the cache in the tree state, drawing by `plot`. A display reads the
// record it was given while it draws, so that a frame in which only the voice moved draws the new
// record without the view being built again: the record must outlive the widget (the editor's
// own record lives as long as the editor, the view only until the next one is built).
class CachedDisplay : public ui::LeafWidget {
  public:
    tk::Tag tag() const override { return tk::Tag::of<VoiceDisplayState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<VoiceDisplayState>(); }
    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&, const tk::Node& layout,
              tk::Point, const tk::Rect&) const override {
        plot(canvas, layout.bounds, tree.state_as<VoiceDisplayState>().cache);
    }

  protected:
    CachedDisplay(tk::Length width, tk::Length height, const EditorDisplay& d)
        : LeafWidget(width, height), display_(&d) {}
    virtual void plot(tk::Canvas& canvas, const tk::Rect& bounds, PlotCache& cache) const = 0;
    const EditorDisplay& display() const { return *display_; }

  private:
    const EditorDisplay* display_;
};

class GrainShapeDisplay final : public CachedDisplay {
  public:
    GrainShapeDisplay(tk::Length width, tk::Length height, const EditorDisplay& d)
        : CachedDisplay(width, height, d) {}
    GrainShapeDisplay(tk::Length, tk::Length, const EditorDisplay&&) = delete; // read while drawing

  private:
    void plot(tk::Canvas& canvas, const tk::Rect& b, PlotCache& cache) const override {
        plot_grain_shape(canvas, b, display(), &cache);
    }
};

class WaveformPreviewDisplay final : public CachedDisplay {
  public:
    WaveformPreviewDisplay(tk::Length width, tk::Length height, const EditorDisplay& d)
        : CachedDisplay(width, height, d) {}
    WaveformPreviewDisplay(tk::Length, tk::Length, const EditorDisplay&&) = delete;

  private:
    void plot(tk::Canvas& canvas, const tk::Rect& b, PlotCache& cache) const override {
        plot_waveform_preview(canvas, b, display(), &cache);
    }
};

class FormantSpectrumDisplay final : public CachedDisplay {
  public:
    FormantSpectrumDisplay(tk::Length width, tk::Length height, const EditorDisplay& d, uint8_t focused)
        : CachedDisplay(width, height, d), focused_(focused) {}
    FormantSpectrumDisplay(tk::Length, tk::Length, const EditorDisplay&&, uint8_t) = delete;

  private:
    void plot(tk::Canvas& canvas, const tk::Rect& b, PlotCache& cache) const override {
        plot_formant_spectrum(canvas, b, display(), focused_, &cache);
    }
    uint8_t focused_ = 0;
};

// Formant k (0..4) of the record.
class FormantRegionDisplay final : public CachedDisplay {
  public:
    FormantRegionDisplay(tk::Length width, tk::Length height, const EditorDisplay& d, uint8_t k, bool focused)
        : CachedDisplay(width, height, d), formant_(std::min<uint8_t>(k, 4)), focused_(focused) {}
    FormantRegionDisplay(tk::Length, tk::Length, const EditorDisplay&&, uint8_t, bool) = delete;

  private:
    void plot(tk::Canvas& canvas, const tk::Rect& b, PlotCache& cache) const override {
        const Formant& f = display().formants[formant_];
        plot_formant_region(canvas, b, f.freq, f.bandwidth, f.level, focused_, &cache);
    }
    uint8_t formant_;
    bool focused_;
};

} // namespace orvel
