// Renders event scripts through the plug-in object offline.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "framework/plugin.h"
#include "src/lib/orvel_plugin.h"

namespace orvel::test {

struct Render {
    std::vector<float> left, right;
};

// The offset is the absolute sample time within one render call, not a position in a block; render
// converts it.
inline fw::Event note_on(uint32_t offset, int note, float velocity = 1.0f) {
    fw::Event e;
    e.type = fw::Event::Type::NoteOn;
    e.offset = offset;
    e.note = static_cast<int16_t>(note);
    e.value = velocity;
    return e;
}
inline fw::Event note_off(uint32_t offset, int note) {
    fw::Event e;
    e.type = fw::Event::Type::NoteOff;
    e.offset = offset;
    e.note = static_cast<int16_t>(note);
    return e;
}
inline fw::Event choke(uint32_t offset, int note) {
    fw::Event e = note_off(offset, note);
    e.type = fw::Event::Type::Choke;
    return e;
}
inline fw::Event control(uint32_t offset, uint8_t cc, float value) {
    fw::Event e;
    e.type = fw::Event::Type::ControlChange;
    e.offset = offset;
    e.cc = cc;
    e.value = value;
    return e;
}
// The value runs from 0 to 1 with 0.5 as the centre, so an event left at 0 bends fully down.
inline fw::Event bend(uint32_t offset, float value) {
    fw::Event e;
    e.type = fw::Event::Type::PitchBend;
    e.offset = offset;
    e.value = value;
    return e;
}

// Processes `total` samples in blocks of `block`; events carry absolute sample times
// and are handed to the block they fall in.
inline Render render(OrvelPlugin& plugin, std::vector<fw::Event> events, uint32_t total, uint32_t block = 64,
                     fw::LatencyCell* latency = nullptr) {
    // Events must be sorted by offset, and block must be at least 1 or the loop does not advance.
    // The plug-in keeps its state between calls, while event times start again from 0.
    Render r;
    // The plug-in works directly in these buffers, so they are sized for the whole render and hold
    // silence as its input.
    r.left.assign(total, 0.0f);
    r.right.assign(total, 0.0f);
    std::vector<fw::Event> block_events;
    size_t next = 0;
    for (uint32_t start = 0; start < total; start += block) {
        // The last block may be shorter: 100 samples in blocks of 64 are rendered as 64 and 36.
        const uint32_t n = std::min(block, total - start);
        block_events.clear();
        // Takes the events before the end of this block; next only moves forward, so each is
        // handed over once. Those at or after total are never sent.
        while (next < events.size() && events[next].offset < start + n) {
            fw::Event e = events[next++];
            // Made relative to the block: time 130 with blocks of 64 falls in the one starting at
            // 128 and becomes 2. The offset is unsigned, so an event out of order, earlier than
            // start, would wrap to a huge number.
            e.offset -= start;
            block_events.push_back(e);
        }
        float* channels[2] = {r.left.data() + start, r.right.data() + start};
        fw::AudioBuffer buffer{channels, 2, n};
        fw::ProcessContext ctx;
        ctx.events = block_events;
        ctx.latency = latency;
        plugin.process(buffer, ctx);
    }
    return r;
}

// The end is cut to the length of the signal, so the default covers everything. An empty range
// gives 0 instead of dividing by zero.
inline float rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += double(x[i]) * x[i];
    return to > from ? static_cast<float>(std::sqrt(s / double(to - from))) : 0.0f;
}

// Magnitude of the DFT of x[from, from + len) at frequency f (Hanning window).
inline double magnitude_at(const std::vector<float>& x, size_t from, size_t len, double f, double rate) {
    // The sum is not normalised: a sine of amplitude 1 gives about len / 4, so compare only
    // results of equal length. The window falls to 0 at both ends, which keeps strong neighbouring
    // tones from leaking in. len must be at least 2, and from + len must stay within x.
    std::complex<double> acc = 0;
    for (size_t i = 0; i < len; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(len - 1));
        acc += w * double(x[from + i]) * std::polar(1.0, -2 * std::numbers::pi * f * double(i) / rate);
    }
    return std::abs(acc);
}

// The strongest frequency in [lo, hi] Hz with a fine step.
inline double peak_frequency(const std::vector<float>& x, size_t from, size_t len, double lo, double hi,
                             double step, double rate) {
    // Starting below any magnitude lets the first frequency win even in silence, so the result is
    // then lo. On a tie the lower frequency stays. step must be positive, and it limits the
    // precision; each step costs a full pass over len samples.
    double best_f = lo, best = -1;
    for (double f = lo; f <= hi; f += step) {
        const double m = magnitude_at(x, from, len, f, rate);
        if (m > best) best = m, best_f = f;
    }
    return best_f;
}

inline void set_plain(fw::FloatParam& p, float v) {
    p.set_plain(v);
}

} // namespace orvel::test
