/*
 * Plays a fixed performance through a new plugin for each listed case and boils the audio down to
 * a summary that can be stored and compared. A case names a factory preset, a variation on it, a
 * block size and whether the host reports a tempo. The event script is built from the parameters
 * as they stand once preset and variation are in place, then fed to the plugin block by block. A
 * summary keeps energy and magnitude sums over the whole render plus raw samples from a few
 * windows. The file format stores no case names, so references match cases by position alone.
 */
#include "tests/engine/output_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "quillkit/src/presets/factory.h"
#include "src/lib/orvel_plugin.h"

namespace orvel::output_check {
namespace {

// Adding 0.5 before the truncating cast rounds to the nearest sample; this holds for times of zero
// or more.
constexpr uint32_t at(double seconds) {
    return static_cast<uint32_t>(seconds * kRate + 0.5);
}

fw::Event note(uint32_t offset, int key, bool on, float velocity = 0.8f) {
    fw::Event e;
    e.type = on ? fw::Event::Type::NoteOn : fw::Event::Type::NoteOff;
    e.offset = offset;
    e.note = static_cast<int16_t>(key);
    e.value = velocity;
    return e;
}

fw::Event controller(uint32_t offset, fw::Event::Type type, float value, uint8_t cc = 0) {
    fw::Event e;
    e.type = type;
    e.offset = offset;
    e.cc = cc;
    e.value = value;
    return e;
}

void apply_variant(SynthParams& s, Variant v) {
    switch (v) {
    case Variant::Plain:
        break;
    case Variant::Vosim:
        s.model->set_plain(1);
        break;
    case Variant::LongGrains:
        s.len->set_plain(100.0f);
        break;
    case Variant::WholeChain:
        for (auto& e : s.param_map()) {
            const std::string& id = e.id;
            if (id.rfind("fx_", 0) != 0) continue;
            // The length test comes first because on an id of just "fx_" the next line's size() -
            // 4 would wrap around and compare() would throw.
            if (id.size() > 3 && id.compare(id.size() - 3, 3, "_on") == 0) e.param->set_normalized(1.0f);
            if (id.size() > 4 && id.compare(id.size() - 4, 4, "_mix") == 0)
                if (fw::FloatParam* f = e.param.as_float()) f->set_plain(0.5f);
        }
        break;
    }
}

// Every float parameter moved by a small normalised step at `offset`, `stride` picking
// every n-th one; steps go down where going up would leave the range.
void automate(SynthParams& s, std::vector<fw::Event>& events, uint32_t offset, size_t stride, float step) {
    // Counts only the visible float parameters, so stride 3 picks numbers 0, 3, 6 and so on of
    // those, not of the whole map.
    size_t k = 0;
    for (auto& e : s.param_map()) {
        fw::FloatParam* f = e.param.as_float();
        if (!f || f->hidden()) continue;
        if (k++ % stride != 0) continue;
        const float n = f->normalized();
        fw::Event ev;
        ev.type = fw::Event::Type::ParamValue;
        ev.offset = offset;
        ev.param = f;
        // The target is absolute and worked out before anything is rendered. A parameter at 0.5
        // goes to 0.56 in the first round and to 0.53 in the second, not to 0.59; one at 0.98 with
        // step 0.06 goes down to 0.92.
        ev.value = n + step <= 1.0f ? n + step : n - step;
        events.push_back(ev);
    }
}

// The performance: a chord, a late note at an odd sample, controllers, a full round of
// automation, a sustain pedal, more notes up to a steal, a second round, releases.
std::vector<fw::Event> script(SynthParams& s, int key, bool long_grains) {
    std::vector<fw::Event> ev;
    using T = fw::Event::Type;
    if (long_grains) {
        for (int i = 0; i < 8; ++i)
            ev.push_back(note(0, 79, true));
    } else {
        ev.push_back(note(0, key, true));
        ev.push_back(note(0, key + 7, true));
    }
    ev.push_back(note(at(0.05) + 13, key + 4, true, 0.6f));
    ev.push_back(controller(at(0.1), T::ControlChange, 0.6f, 1));
    ev.push_back(controller(at(0.1) + 1, T::ChannelPressure, 0.5f));
    ev.push_back(controller(at(0.1) + 2, T::PitchBend, 0.7f));
    ev.push_back(controller(at(0.1) + 3, T::ControlChange, 0.4f, 2));
    automate(s, ev, at(0.15) + 5, 1, 0.06f);
    ev.push_back(controller(at(0.2), T::ControlChange, 1.0f, 64));
    for (int k : {12, 16, 19})
        ev.push_back(note(at(0.2) + 3, key + k, true, 0.9f));
    // These bring the ordinary script to 2 + 1 + 3 + 3 = 9 note-ons with no key let go yet, one
    // more than the eight voices.
    for (int k : {-5, 24, 2})
        ev.push_back(note(at(0.25) + 1, key + k, true, 0.7f));
    automate(s, ev, at(0.3) + 7, 3, 0.03f);
    ev.push_back(controller(at(0.33), T::PitchBend, 0.5f));
    // The pedal is down from 0.2 s to 0.38 s, so these key-ups do not release a sounding voice
    // until it lifts.
    ev.push_back(note(at(0.35), key, false));
    ev.push_back(note(at(0.35), key + 7, false));
    ev.push_back(controller(at(0.38), T::ControlChange, 0.0f, 64));
    for (int k : {4, 12, 16, 19, -5, 24, 2})
        ev.push_back(note(at(0.4) + 11, key + k, false));
    if (long_grains) ev.push_back(note(at(0.4) + 11, 79, false));
    // render() walks the list once, so offsets must ascend. The stable sort keeps events on the
    // same sample in the order they were pushed.
    std::stable_sort(ev.begin(), ev.end(),
                     [](const fw::Event& a, const fw::Event& b) { return a.offset < b.offset; });
    return ev;
}

constexpr uint32_t kMagic = 0x4f524631; // "ORF1"

} // namespace

// Adding, removing or reordering cases puts a stored reference out of step, and it must be written
// again.
std::vector<Case> cases() {
    constexpr uint32_t kBlocks[] = {512, 37, 1};
    std::vector<Case> c;
    // Block size cycles by three and tempo by two, so six presets in a row meet every pairing:
    // preset 4 gets block 37 without tempo, preset 5 block 1 with it.
    for (uint32_t id = 0; id < presets::kFactoryPresetCount; ++id)
        c.push_back({static_cast<uint8_t>(id), Variant::Plain, kBlocks[id % 3], id % 2 == 1});
    for (uint32_t block : {1u, 512u}) {
        c.push_back({0, Variant::Vosim, block, false});
        c.push_back({0, Variant::LongGrains, block, false});
        c.push_back({0, Variant::WholeChain, block, true});
    }
    return c;
}

std::string describe(const Case& c) {
    // Indexed by the variant's numeric value, so the texts must stay in the enum's order.
    static const char* const kVariants[] = {"", " VOSIM", " long grains", " whole chain"};
    return "preset " + std::to_string(c.preset) + kVariants[static_cast<int>(c.variant)] + ", block " +
           std::to_string(c.block) + (c.host_tempo ? ", host tempo" : "");
}

Summary render(const Case& c) {
    auto plugin = std::make_unique<OrvelPlugin>();
    plugin->initialize(kRate, 512);
    plugin->reset();
    SynthParams& s = plugin->synth_params();
    for (const fw::ParamChange& ch : presets::FactoryPreset::sound(c.preset).apply(s, c.preset))
        ch.param->set_normalized(ch.normalized);
    apply_variant(s, c.variant);
    s.mark_preset_applied();
    // Spreads the presets over keys 48 to 71: preset 5 gets 48 + 35 % 24 = 59. With the script's
    // intervals of -5 to +24, notes stay within 43 to 95.
    const int key = 48 + (c.preset * 7) % 24;
    // Must follow the preset and the variant, since the automation steps start from the values
    // they set.
    const std::vector<fw::Event> events = script(s, key, c.variant == Variant::LongGrains);

    std::vector<float> left(kTotal), right(kTotal);
    std::vector<fw::Event> block_events;
    size_t next = 0;
    // The block size must be at least 1 or the loop never advances; the last block is cut to what
    // remains.
    for (uint32_t start = 0; start < kTotal; start += c.block) {
        const uint32_t n = std::min(c.block, kTotal - start);
        block_events.clear();
        for (; next < events.size() && events[next].offset < start + n; ++next) {
            fw::Event e = events[next];
            // Offsets become relative to the block: with blocks of 37, an event at sample 100
            // falls in the one starting at 74, at offset 26.
            e.offset -= start;
            block_events.push_back(e);
        }
        float* ch[2] = {left.data() + start, right.data() + start};
        fw::AudioBuffer buf{ch, 2, n};
        fw::ProcessContext ctx;
        ctx.events = block_events;
        ctx.transport.has_tempo = c.host_tempo;
        ctx.transport.tempo = 97.0;
        plugin->process(buf, ctx);
    }

    Summary out;
    const std::vector<float>* chans[2] = {&left, &right};
    for (int k = 0; k < 2; ++k) {
        for (float x : *chans[k]) {
            out.sum_squares[k] += double(x) * x;
            out.sum_abs[k] += std::fabs(double(x));
        }
        // All windows of the left channel come first, then those of the right. Each start plus
        // kWindow must stay within kTotal.
        for (uint32_t w : kWindowStarts)
            out.windows.insert(out.windows.end(), chans[k]->begin() + w, chans[k]->begin() + w + kWindow);
    }
    return out;
}

bool write_reference(const std::string& path, const std::vector<Summary>& s) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // Numbers are written in the machine's own byte order, and the window length is not stored.
    const uint32_t head[2] = {kMagic, static_cast<uint32_t>(s.size())};
    bool ok = std::fwrite(head, sizeof head, 1, f) == 1;
    for (const Summary& x : s) {
        ok = ok && std::fwrite(x.sum_squares.data(), sizeof(double), 2, f) == 2;
        ok = ok && std::fwrite(x.sum_abs.data(), sizeof(double), 2, f) == 2;
        ok = ok && std::fwrite(x.windows.data(), sizeof(float), x.windows.size(), f) == x.windows.size();
    }
    // fclose() stands first so that the file is closed even after a failed write, and because
    // buffered data may only fail to reach the disk here.
    return std::fclose(f) == 0 && ok;
}

float worst_difference(const Summary& a, const Summary& b) {
    float worst = 0.0f;
    for (size_t k = 0; k < a.windows.size() && k < b.windows.size(); ++k) {
        const float d = std::fabs(a.windows[k] - b.windows[k]);
        // fmax() ignores a NaN operand, so a NaN difference would vanish; turned into infinity, it
        // sticks as the worst value to the end.
        worst = std::isnan(d) ? INFINITY : std::fmax(worst, d);
    }
    return a.windows.size() == b.windows.size() ? worst : INFINITY;
}

bool read_reference(const std::string& path, std::vector<Summary>& s) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint32_t head[2] = {};
    bool ok = std::fread(head, sizeof head, 1, f) == 1 && head[0] == kMagic;
    // Two channels of every window, from the current constants: changing them calls for a new
    // reference file.
    const size_t window_floats = 2 * kWindowStarts.size() * kWindow;
    // The caller's list is replaced even on failure: a wrong magic leaves it empty, a file cut
    // short leaves entries that were not filled, so use it only when true is returned.
    s.assign(ok ? head[1] : 0, Summary{});
    for (Summary& x : s) {
        x.windows.resize(window_floats);
        ok = ok && std::fread(x.sum_squares.data(), sizeof(double), 2, f) == 2;
        ok = ok && std::fread(x.sum_abs.data(), sizeof(double), 2, f) == 2;
        ok = ok && std::fread(x.windows.data(), sizeof(float), window_floats, f) == window_floats;
    }
    std::fclose(f);
    return ok;
}

} // namespace orvel::output_check
