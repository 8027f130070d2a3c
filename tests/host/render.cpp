// The test host's note script and offline render, and the WAV writer.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "framework/wrapper/wrapper.h"
#include "quillkit/src/presets/factory.h"
#include "src/params/synth_params.h"
#include "tests/host/host.h"

namespace host {

namespace {

// Sets up a plug-in instance from command-line style settings, plays a note script through it
// block by block, and stores the result as a WAV file. parse_set collects NAME=TEXT pairs in a
// RenderSettings, which apply_settings turns into state and parameter calls on an Instance.
// parse_notes turns the script text into ScriptNotes, and render sends those as note events at
// sample offsets and gathers the output in a Render for write_wav. Activating the instance is left
// to the caller.
std::string lower(std::string s) {
    // tolower takes the values of an unsigned char, so the cast is needed for bytes above 127,
    // which may be negative as a plain char.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A normalised value in the standard's units: CLAP takes a stepped value as its step index
// (0..steps) and a continuous one as 0..1, VST3 everything as 0..1; both are min + n (max - min).
double host_value(const ParamInfo& p, float normalized) {
    // With min 0 and max 4, a normalised 0.5 becomes 2; with min 0 and max 1 it stays 0.5.
    return p.min + (p.max - p.min) * static_cast<double>(normalized);
}

// The pointer leads into `params` and is good as long as that vector is left unchanged; null when
// no entry has the id.
const ParamInfo* find_id(const std::vector<ParamInfo>& params, uint32_t id) {
    for (const ParamInfo& p : params)
        if (p.id == id) return &p;
    return nullptr;
}

// The parameters a typed name means: those of exactly that name, else those that match it
// in any letter case.
std::vector<const ParamInfo*> find_name(const std::vector<ParamInfo>& params, const std::string& name) {
    // If "Gain" and "GAIN" both exist, typing "Gain" finds the first alone, while "gain" finds
    // both and apply_settings refuses it as ambiguous.
    std::vector<const ParamInfo*> exact, loose;
    for (const ParamInfo& p : params) {
        if (p.name == name) exact.push_back(&p);
        if (lower(p.name) == lower(name)) loose.push_back(&p);
    }
    return exact.empty() ? loose : exact;
}

} // namespace

// Splits at the first '=', so the text may hold more of them: "Name=a=b" sets Name to "a=b". An
// empty text is accepted here and left for the plug-in to judge. On failure the settings stay
// unchanged.
bool parse_set(const std::string& arg, RenderSettings& settings, std::string* error) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
        if (error) *error = "bad --set '" + arg + "' (want NAME=TEXT, e.g. \"Delay Time=0.25\")";
        return false;
    }
    settings.sets.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    return true;
}

// Works in a fixed order, state file, factory sound, then single values, so that the later ones
// override the earlier. bad_input tells a mistake in the caller's settings (true) from a refusal
// by the plug-in (false); it and error are written on failure alone. What was applied before a
// failure is not undone.
bool apply_settings(Instance& inst, const RenderSettings& settings, std::string* error, bool* bad_input) {
    const auto fail = [&](bool input, const std::string& message) {
        if (error) *error = message;
        if (bad_input) *bad_input = input;
        return false;
    };
    if (!settings.state_file.empty()) {
        std::ifstream f(settings.state_file, std::ios::binary);
        std::stringstream bytes;
        // Streaming an empty buffer sets the fail bit, so an empty state file is refused here too.
        if (!f || !(bytes << f.rdbuf()))
            return fail(true, "cannot read the state file " + settings.state_file);
        if (!inst.load_state(bytes.str()))
            return fail(false, "the plug-in refused the state in " + settings.state_file);
    }
    const std::vector<ParamInfo> params = inst.params();
    if (settings.preset) {
        const int n = *settings.preset;
        if (n < 0 || n > 99) return fail(true, "no factory sound " + std::to_string(n) + " (they are 0..99)");
        // The sound's parameter values, worked out on a tree of our own and sent as a host
        // sends values, by host id.
        orvel::SynthParams tree;
        // Keyed by the parameter's address, so it fits changes made for this very tree; `tree`
        // must stay alive while the changes are read.
        std::map<const fw::Param*, std::string> ids;
        for (const fw::ParamMapEntry& e : tree.param_map())
            ids[e.param.param] = e.id;
        const auto id = static_cast<uint8_t>(n);
        for (const fw::ParamChange& c : orvel::presets::FactoryPreset::sound(id).apply(tree, id)) {
            const std::string& sid = ids[c.param.param];
            const uint32_t hid = fw::host_param_id(sid);
            const ParamInfo* p = find_id(params, hid);
            if (!p || !inst.set_value(hid, host_value(*p, c.normalized)))
                return fail(false, "the plug-in does not take the value of " + sid);
        }
    }
    for (const auto& [name, text] : settings.sets) {
        const std::vector<const ParamInfo*> found = find_name(params, name);
        if (found.empty())
            return fail(true, "no parameter is named '" + name + "' (orvel-host info lists them)");
        if (found.size() > 1)
            return fail(true, "'" + name + "' names " + std::to_string(found.size()) + " parameters");
        // The plug-in reads the text itself, so units and step names are whatever it accepts, and
        // the result is already in the units set_value takes.
        const std::optional<double> v = inst.text_to_value(found[0]->id, text);
        if (!v) return fail(true, "'" + text + "' is not a value of '" + found[0]->name + "'");
        if (!inst.set_value(found[0]->id, *v)) return fail(false, "the plug-in refused " + found[0]->name);
    }
    return true;
}

// "0:60:0.8:0.5,0.5:64:0.8:0.5" gives two notes of half a second, one after the other. Empty items
// are passed over, so a trailing comma is harmless and an empty text is a valid script without
// notes.
std::optional<std::vector<ScriptNote>> parse_notes(const std::string& text, std::string* error) {
    std::vector<ScriptNote> notes;
    std::stringstream all(text);
    std::string item;
    while (std::getline(all, item, ',')) {
        if (item.empty()) continue;
        ScriptNote n;
        char c1 = 0, c2 = 0, c3 = 0;
        std::stringstream s(item);
        // The comparisons are written as !(x > 0) because a NaN fails them as well. Only blanks
        // may follow the length, so "0:60:1:1x" is refused.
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

// The instance must already be active at `rate`, with a block limit of at least `block`, or 700
// when `block` is 0. One block that fails gives up the whole render.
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
    // Stable, so events at the same sample keep script order: in "0:60:1:0.5,0.5:60:1:0.5" the
    // first note's off is sent before the second one's on.
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const Timed& a, const Timed& b) { return a.at < b.at; });
    Render r;
    r.left.assign(total, 0.0f);
    r.right.assign(total, 0.0f);
    std::mt19937 rng(1234);
    size_t next = 0;
    for (uint64_t pos = 0; pos < total;) {
        // Block 0 asks for changing sizes from 1 to 700 frames. The fixed seed makes the sequence
        // the same in every run.
        uint32_t frames = block ? block : 1 + rng() % 700;
        frames = static_cast<uint32_t>(std::min<uint64_t>(frames, total - pos));
        Block b;
        b.frames = frames;
        b.tempo = tempo;
        // Takes the events that fall inside this block; one at sample 600 in a block starting at
        // 512 gets offset 88. Events at or after `total` are not sent.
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

// Writes interleaved 32-bit float stereo; `right` must be as long as `left`. The numbers go out in
// the machine's byte order, which matches WAV on a little-endian one.
bool write_wav(const std::string& path, const Render& r, double rate) {
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    const uint32_t frames = static_cast<uint32_t>(r.left.size());
    const uint32_t data_bytes = frames * 2 * 4;
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    // The bytes after this field without the samples: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header.
    u32(36 + data_bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(static_cast<uint32_t>(rate));
    // Bytes per second, at 8 bytes a frame: 48000 Hz gives 384000.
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
