/*
 * Plays a list of timed notes through a fresh plug-in instance and returns the stereo output. Note
 * times in seconds become sample positions, are sorted, and are handed out block by block as
 * events with offsets inside the block. The sound's parameters are set after initialize and reset
 * and before the first block. The remaining functions build the phrases that go in, and no state
 * survives between renders.
 */
#include "tests/presets/render_support.h"

#include <algorithm>
#include <memory>

#include "src/lib/orvel_plugin.h"

namespace orvel::presets {
namespace {

// Callers pass offset 0; the render loop overwrites it once the event's block is known.
fw::Event note_event(uint32_t offset, int key, bool on, float velocity) {
    fw::Event e;
    e.type = on ? fw::Event::Type::NoteOn : fw::Event::Type::NoteOff;
    e.offset = offset;
    e.note = static_cast<int16_t>(key);
    e.value = velocity;
    return e;
}

} // namespace

test_support::Stereo render_sound(const PresetRecord& sound, uint8_t id, const Phrase& phrase, float velocity,
                                  double settle_s) {
    constexpr uint32_t kBlock = 256;
    auto plugin = std::make_unique<OrvelPlugin>();
    plugin->initialize(static_cast<float>(kRenderRate), kBlock);
    plugin->reset();
    for (const fw::ParamChange& c : sound.apply(plugin->synth_params(), id))
        c.param->set_normalized(c.normalized);
    plugin->synth_params().mark_preset_applied();

    struct Timed {
        uint32_t at;
        fw::Event e;
    };
    std::vector<Timed> timed;
    // Adding 0.5 rounds to the nearest sample, so a product a hair under 21600 (0.45 s) does not
    // truncate to 21599. Times must not be negative.
    const auto sample = [](double s) { return static_cast<uint32_t>(s * kRenderRate + 0.5); };
    for (const PhraseNote& n : phrase.notes) {
        const float v = n.velocity < 0.0f ? velocity : n.velocity;
        timed.push_back({sample(n.on_s), note_event(0, n.key, true, v)});
        timed.push_back({sample(n.off_s), note_event(0, n.key, false, v)});
    }
    // Stability matters at equal times: when a key ends just as its next repeat starts, the
    // earlier note's off was pushed first and stays ahead of the new on.
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });

    // Rounded up so the phrase still begins on a block boundary: 0.25 s is 12000 samples, which
    // becomes 47 blocks or 12032. Zero stays zero.
    const uint32_t settle = (sample(settle_s) + kBlock - 1) / kBlock * kBlock; // whole blocks
    for (auto& t : timed)
        t.at += settle;
    if (phrase.bend_down > 0) {
        fw::IntParam& range = *plugin->synth_params().bend;
        range.set_normalized(range.plain_to_normalized(phrase.bend_down));
        fw::Event bend;
        bend.type = fw::Event::Type::PitchBend;
        bend.value = 0.0f;
        // Inserted after the sort and the shift, so the bend sits at sample 0, ahead of the settle
        // and of any note there.
        timed.insert(timed.begin(), {0, bend});
    }
    const uint32_t total = settle + sample(phrase.seconds);
    test_support::Stereo out;
    out.left.resize(total);
    out.right.resize(total);
    std::vector<fw::Event> events;
    size_t next = 0;
    for (uint32_t start = 0; start < total; start += kBlock) {
        const uint32_t n = std::min(kBlock, total - start);
        events.clear();
        // `next` carries over between blocks, so an event is sent once. With no settle, one at
        // 21600 falls in the block from 21504 at offset 96. Events at or past `total` are never
        // sent.
        for (; next < timed.size() && timed[next].at < start + n; ++next) {
            fw::Event e = timed[next].e;
            e.offset = timed[next].at - start;
            events.push_back(e);
        }
        float* ch[2] = {out.left.data() + start, out.right.data() + start};
        fw::AudioBuffer buf{ch, 2, n};
        fw::ProcessContext ctx;
        ctx.events = events;
        plugin->process(buf, ctx);
    }
    // Sample 0 of the result is now the phrase's time 0.
    out.left.erase(out.left.begin(), out.left.begin() + settle);
    out.right.erase(out.right.begin(), out.right.begin() + settle);
    return out;
}

test_support::Stereo render_preset(uint8_t id, const Phrase& phrase, float velocity) {
    return render_sound(FactoryPreset::sound(id), id, phrase, velocity);
}

// Only whole copies fit: a 2.5 s phrase over 6 s starts at 0 and 2.5, and the last second is
// silent. The 1e-9 forgives rounding in the summed `t`. `p.seconds` must be positive or the loop
// never ends.
Phrase repeated(const Phrase& p, double seconds) {
    Phrase out{{}, seconds, p.bend_down};
    for (double t = 0; t + p.seconds <= seconds + 1e-9; t += p.seconds)
        for (PhraseNote n : p.notes)
            n.on_s += t, n.off_s += t, out.notes.push_back(n);
    return out;
}

Phrase held(int key, double hold_s, double tail_s) {
    return {{{0.0, hold_s, key}}, hold_s + tail_s};
}

Phrase category_phrase(PresetCategory c) {
    const auto chord = [](double hold_s, double tail_s) {
        return Phrase{{{0.0, hold_s, 60}, {0.0, hold_s, 64}, {0.0, hold_s, 67}}, hold_s + tail_s};
    };
    switch (c) {
    case PresetCategory::Pad:
        return chord(3.0, 0.5);
    case PresetCategory::Strings:
        return chord(2.0, 0.5);
    case PresetCategory::Brass:
        return chord(1.5, 0.5);
    case PresetCategory::Keys:
        return chord(1.2, 0.5);
    case PresetCategory::Bass:
        return {{{0.0, 0.45, 36}, {0.5, 0.95, 43}, {1.0, 1.6, 36}}, 2.0};
    case PresetCategory::Lead:
        return {{{0.0, 0.45, 72}, {0.5, 0.95, 76}, {1.0, 1.8, 79}}, 2.2};
    case PresetCategory::Pluck:
        return {{{0.0, 0.3, 72}, {0.4, 0.7, 76}, {0.8, 1.1, 79}}, 2.0};
    case PresetCategory::Bell:
        return {{{0.0, 0.5, 72}, {0.8, 1.3, 79}}, 2.5};
    case PresetCategory::Percussion:
        return {{{0.0, 0.1, 48}, {0.25, 0.35, 48}, {0.5, 0.6, 48}, {0.75, 0.85, 48}}, 1.5};
    case PresetCategory::Drone:
        return held(48, 3.0, 0.5);
    case PresetCategory::Fx:
        return held(60, 2.5, 0.5);
    case PresetCategory::Vocal:
    case PresetCategory::Init:
        break;
    }
    // Reached by the categories that break out of the switch.
    return held(57, 2.0, 0.5);
}

} // namespace orvel::presets
