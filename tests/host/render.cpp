// The test host's note script and offline render, and the WAV writer.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/host/host.h"

namespace host {

std::optional<std::vector<ScriptNote>> parse_notes(const std::string& text, std::string* error) {
    std::vector<ScriptNote> notes;
    std::stringstream all(text);
    std::string item;
    while (std::getline(all, item, ',')) {
        if (item.empty()) continue;
        ScriptNote n;
        char c1 = 0, c2 = 0, c3 = 0;
        std::stringstream s(item);
        if (!(s >> n.time >> c1 >> n.key >> c2 >> n.velocity >> c3 >> n.length) || c1 != ':' || c2 != ':' ||
            c3 != ':' || !(s >> std::ws).eof() || !(n.time >= 0) || n.key < 0 || n.key > 127 ||
            !(n.velocity > 0 && n.velocity <= 1) || !(n.length > 0)) {
            if (error) *error = "bad note '" + item + "' (want t:key:vel:len, seconds, key 0..127, vel 0..1)";
            return std::nullopt;
        }
        notes.push_back(n);
    }
    return notes;
}

std::optional<Render> render(Instance& inst, const std::vector<ScriptNote>& notes, double rate,
                             double seconds, uint32_t block, std::optional<double> tempo) {
    const uint64_t total = static_cast<uint64_t>(std::llround(seconds * rate));
    struct Timed {
        uint64_t at;
        bool on;
        int key;
        double vel;
    };
    std::vector<Timed> timeline;
    for (const ScriptNote& n : notes) {
        timeline.push_back({static_cast<uint64_t>(std::llround(n.time * rate)), true, n.key, n.velocity});
        timeline.push_back(
            {static_cast<uint64_t>(std::llround((n.time + n.length) * rate)), false, n.key, 0.0});
    }
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const Timed& a, const Timed& b) { return a.at < b.at; });
    Render r;
    r.left.assign(total, 0.0f);
    r.right.assign(total, 0.0f);
    std::mt19937 rng(1234);
    size_t next = 0;
    for (uint64_t pos = 0; pos < total;) {
        uint32_t frames = block ? block : 1 + rng() % 700;
        frames = static_cast<uint32_t>(std::min<uint64_t>(frames, total - pos));
        Block b;
        b.frames = frames;
        b.tempo = tempo;
        while (next < timeline.size() && timeline[next].at < pos + frames) {
            const Timed& t = timeline[next++];
            NoteEvent e;
            e.offset = static_cast<uint32_t>(t.at < pos ? 0 : t.at - pos);
            e.kind = t.on ? NoteEvent::Kind::On : NoteEvent::Kind::Off;
            e.key = t.key;
            e.value = t.on ? t.vel : 0.0;
            b.notes.push_back(e);
        }
        float* out[2] = {r.left.data() + pos, r.right.data() + pos};
        if (!inst.process(b, out)) return std::nullopt;
        inst.idle();
        pos += frames;
    }
    return r;
}

bool write_wav(const std::string& path, const Render& r, double rate) {
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    const uint32_t frames = static_cast<uint32_t>(r.left.size());
    const uint32_t data_bytes = frames * 2 * 4;
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + data_bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 8);
    u16(8);
    u16(32);
    f.write("data", 4);
    u32(data_bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        f.write(reinterpret_cast<const char*>(&r.left[i]), 4);
        f.write(reinterpret_cast<const char*>(&r.right[i]), 4);
    }
    return static_cast<bool>(f);
}

} // namespace host
