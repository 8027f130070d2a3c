// The factory library surveyed offline through the whole plug-in, as a table: the level of
// a held note across the keyboard, the loudness on the category's phrase against the
// category's and the library's medians, the loudness over velocity, the true peak of the
// phrase played again for 6 s at full velocity, the peak of wide chords at full velocity (the
// output stage holds samples to +-4), the low end of the kick, and the sounds' character
// (tests/presets/sound_character.h): how one note's velocity reaches another sounding note
// ("cross"), F1's width, the peaks above F1 and the vowel read at C3, C4 and C5 ("formant"), a
// held C4's centroid ("centroid") and a note's start ("attack"). bench/sound-survey builds and
// runs it.
//
//   sound_survey [--ids 1-16,20] [--jobs 4]
//                [--only keys,phrase,vel,peak,chord,kick,alike,cross,formant,centroid,attack|clicks]
//                [--set ID:key=value,key=value ...] [--route ID:Source,Dest,amount ...]
//                [--settle S] [--detail] [--coarse] [--dump-c4 PATH] [--save-character PATH]
//                [--character-reference PATH]
//
// --save-character writes the character figures to a file; --character-reference compares
// them with such a file (a reference voicing): F1 at most 1.3 times as wide or 0.8 octave, the
// reference's peaks above F1 all standing (within a fifth of an octave), the same vowels, the
// centroid of Bell, Pluck and Bright sounds within 3 semitones, and the start of Pluck, Keys
// and Percussion sounds as early (at least 0.8 of the reference's early peak, half the peak at
// most 0.5 ms later).
//
// --coarse measures every third key only (no median step between neighbouring keys). --set changes a sound's
// factory record before it is measured, by its sound-text keys (the record's field names), and --route adds a
// route to the record's last empty slot (source and destination by their sound-text names), so that a voicing
// can be tried without a rebuild; the default performance routes are then added to the changed record as to a
// factory record (a Velocity route in place of the default ones). --detail prints the level of every key.
// "text" prints the sounds' texts instead of measuring. "alike" lists the pairs of surveyed sounds whose held
// C4s lie less than 7 dB apart (third- octave spectrograms, as the factory tests compare them). Each render
// starts with --settle seconds (0.25) of silence that is dropped, so that the notes start after the
// parameters have glided to the sound's values (the output gain glides for 50 ms), as when a preset is chosen
// and then played; --settle 0 starts them in the block that applies the sound.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/sound_survey_clicks.h"
#include "quillkit/src/presets/preset_text.h"
#include "tests/presets/render_support.h"
#include "tests/presets/sound_character.h"

namespace {

using namespace orvel::presets;
using test_support::Stereo;

// Every key of 48-84 (every third for the range), then every third to 96 (the top octave's range).
constexpr int kLowKey = 48, kHighKey = 84, kKeyStep = 3, kTopKey = 96;
constexpr double kRangeDb = 18.0, kTopRangeDb = 24.0, kLibraryRangeDb = 12.0;
constexpr double kVelocitySpanDb = 5.0;
// The true peak is read over the category's phrase played again until 6 s have passed.
constexpr double kPeakPhraseSeconds = 6.0;
constexpr float kLevelVelocity = 0.8f;
constexpr float kVelocities[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
constexpr size_t kVelocityCount = std::size(kVelocities);
// An open eight-note chord (C E G c e g c' e') with its root from C2 up to where its top
// reaches C6.
constexpr int kChordShape[] = {0, 4, 7, 12, 16, 19, 24, 28};
constexpr int kChordRoots[] = {36, 40, 44, 48, 52, 56};
constexpr float kClampLevel = 3.999f;
constexpr int kKickLow = 24, kKickHigh = 48;
constexpr double kKickBelowHz = 100.0;
constexpr uint8_t kKick = 79;
constexpr double kAlikeReportDb = 7.0;

double db(double x) {
    return 20 * std::log10(std::max(x, 1e-12));
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

bool is_exact(uint8_t id) {
    return id == 0 || id == 17 || id == 99;
}

struct Options {
    std::vector<uint8_t> ids;
    unsigned jobs = 4;
    std::set<std::string> only;
    std::map<uint8_t, std::vector<std::pair<std::string, std::string>>> sets;
    std::map<uint8_t, std::vector<std::string>> routes; // "Source,Dest,amount"
    bool detail = false;
    bool coarse = false; // only every third key (no median step)
    double settle = 0.25;
    std::string dump_c4; // --dump-c4 PATH: the C4 spectrograms, "id frame band dB" lines
    std::string save_character, character_reference;
    bool want(const char* m) const { return only.empty() || only.count(m); }
};

std::vector<uint8_t> parse_ids(const std::string& text) {
    std::vector<uint8_t> ids;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ',')) {
        const size_t dash = part.find('-');
        const int a = std::atoi(part.substr(0, dash).c_str());
        const int b = dash == std::string::npos ? a : std::atoi(part.substr(dash + 1).c_str());
        for (int i = a; i <= b; ++i)
            if (i >= 0 && i < int(kFactoryPresetCount)) ids.push_back(static_cast<uint8_t>(i));
    }
    return ids;
}

bool parse_args(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--ids") {
            o.ids = parse_ids(next());
        } else if (a == "--jobs") {
            o.jobs = static_cast<unsigned>(std::max(1, std::atoi(next().c_str())));
        } else if (a == "--only") {
            std::stringstream ss(next());
            std::string m;
            while (std::getline(ss, m, ','))
                o.only.insert(m);
        } else if (a == "--set") {
            const std::string s = next();
            const size_t colon = s.find(':');
            if (colon == std::string::npos) return false;
            const auto id = static_cast<uint8_t>(std::atoi(s.substr(0, colon).c_str()));
            std::stringstream ss(s.substr(colon + 1));
            std::string kv;
            while (std::getline(ss, kv, ',')) {
                const size_t eq = kv.find('=');
                if (eq == std::string::npos) return false;
                o.sets[id].emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
            }
        } else if (a == "--route") {
            const std::string s = next();
            const size_t colon = s.find(':');
            if (colon == std::string::npos) return false;
            o.routes[static_cast<uint8_t>(std::atoi(s.substr(0, colon).c_str()))].push_back(
                s.substr(colon + 1));
        } else if (a == "--settle") {
            o.settle = std::atof(next().c_str());
        } else if (a == "--save-character") {
            o.save_character = next();
        } else if (a == "--character-reference") {
            o.character_reference = next();
        } else if (a == "--dump-c4") {
            o.dump_c4 = next();
        } else if (a == "--detail") {
            o.detail = true;
        } else if (a == "--coarse") {
            o.coarse = true;
        } else {
            return false;
        }
    }
    if (o.ids.empty())
        for (size_t i = 0; i < kFactoryPresetCount; ++i)
            o.ids.push_back(static_cast<uint8_t>(i));
    return true;
}

// Replaces the value of `key` in a sound text.
void set_key(std::string& text, uint8_t id, const std::string& key, const std::string& value) {
    const std::string line = "\n" + key + " = ";
    const size_t at = text.find(line);
    if (at == std::string::npos) {
        std::fprintf(stderr, "sound %d: no key %s\n", id, key.c_str());
        std::exit(2);
    }
    const size_t end = text.find('\n', at + line.size());
    text.replace(at + line.size(), end - at - line.size(), value);
}

// The factory sound: the factory record with the --set and --route changes made through its
// sound text, then the default performance routes.
PresetRecord sound_of(uint8_t id, const Options& o) {
    const PresetRecord factory = FactoryPreset::record(id);
    const auto sets = o.sets.find(id);
    const auto routes = o.routes.find(id);
    if (sets == o.sets.end() && routes == o.routes.end()) return FactoryPreset::sound(id);
    std::string text = orvel::preset_text::write(factory);
    if (sets != o.sets.end())
        for (const auto& [key, value] : sets->second)
            set_key(text, id, key, value);
    if (routes != o.routes.end()) {
        int slot = kRouteCount;
        for (const std::string& route : routes->second) {
            while (slot > 1 && factory.routes[slot - 1].used())
                --slot;
            std::stringstream ss(route);
            std::string src, dst, amt;
            std::getline(ss, src, ','), std::getline(ss, dst, ','), std::getline(ss, amt, ',');
            if (slot <= 1 || amt.empty()) {
                std::fprintf(stderr, "sound %d: no slot or no amount for %s\n", id, route.c_str());
                std::exit(2);
            }
            const std::string p = "mod" + std::to_string(slot--) + ".";
            set_key(text, id, p + "src", src), set_key(text, id, p + "dst", dst),
                set_key(text, id, p + "amt", amt);
        }
    }
    const auto read = orvel::preset_text::read(text);
    if (!read) {
        std::fprintf(stderr, "sound %d: %s\n", id, read.error().c_str());
        std::exit(2);
    }
    return with_default_routes(*read);
}

struct Figures {
    std::vector<double> keys = std::vector<double>(kTopKey - kLowKey + 1, NAN); // LUFS per key
    std::array<double, kVelocityCount> vel{};                                   // phrase LUFS
    double true_peak_db = NAN;
    double chord_peak_db = NAN;
    int chord_clamped = 0;
    int chord_root = 0;        // the chord position of the peak
    double chord_peak_s = 0.0; // and its time after the note-ons
    std::vector<double> kick;
    test_support::Spectrogram c4; // a held C4, for "alike"
    // Character: the held C4's change when a soft G5 enters over a loud C4 and a loud one over
    // a soft C4 (dB), the formants at C4 and the vowels at C3, C4, C5, centroid, attack.
    double cross_soft = NAN, cross_loud = NAN;
    character::Formants formants;
    std::string vowels = "---";
    double centroid = NAN;
    character::Attack attack;
    bool measured_character = false;
};

// The character figures of a voicing, one line a sound: id, F1 Hz, F1 width, vowels, centroid,
// early peak, half-peak time, then the peaks above F1.
struct Character {
    double f1 = 0, width = 0, centroid = 0, early = 0, t_half = 0;
    std::string vowels;
    std::vector<double> peaks;
};

std::map<uint8_t, Character> read_character(const std::string& path) {
    std::map<uint8_t, Character> out;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        std::stringstream ss(line);
        int id = -1;
        Character c;
        ss >> id >> c.f1 >> c.width >> c.vowels >> c.centroid >> c.early >> c.t_half;
        for (double p; ss >> p;)
            c.peaks.push_back(p);
        if (id >= 0) out[static_cast<uint8_t>(id)] = c;
    }
    std::fclose(f);
    return out;
}

bool is_fof(uint8_t id) {
    return FactoryPreset::record(id).model == static_cast<uint8_t>(orvel::SoundModel::Fof);
}

// The reference keeps its character here too (see the file's head).
struct CharacterVerdict {
    bool width = true, peaks = true, vowels = true, centroid = true, attack = true;
};

CharacterVerdict judge(uint8_t id, const Figures& f, const Character& ref) {
    CharacterVerdict v;
    const FactoryPreset p{id};
    if (is_fof(id)) {
        v.width = f.formants.f1_width_oct <= std::max(1.3 * ref.width, 0.8) + 1e-9;
        for (double want : ref.peaks) {
            bool found = false;
            for (double got : f.formants.peaks_hz)
                found |= std::fabs(std::log2(got / want)) <= 0.2;
            v.peaks &= found;
        }
        v.vowels = f.vowels == ref.vowels;
    }
    const PresetCategory c = p.category();
    if (c == PresetCategory::Bell || c == PresetCategory::Pluck || (p.listed_characters() & kBright))
        v.centroid = std::fabs(12 * std::log2(f.centroid / ref.centroid)) <= 3.0;
    if (c == PresetCategory::Pluck || c == PresetCategory::Keys || c == PresetCategory::Percussion)
        v.attack = f.attack.early >= 0.8 * ref.early && f.attack.t_half_ms <= ref.t_half + 0.5;
    return v;
}

Phrase chord_at(int root) {
    Phrase p;
    for (int o : kChordShape)
        p.notes.push_back({0.0, 2.5, root + o});
    p.seconds = 3.5;
    return p;
}

int clamped_samples(const Stereo& s) {
    int n = 0;
    for (size_t i = 0; i < s.size(); ++i)
        n += (std::fabs(s.left[i]) >= kClampLevel) + (std::fabs(s.right[i]) >= kClampLevel);
    return n;
}

void run_parallel(std::vector<std::function<void()>>& tasks, unsigned jobs) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < tasks.size();)
                tasks[i]();
        });
    for (std::thread& t : threads)
        t.join();
}

struct KeyFigures {
    double range3 = NAN, median_step = NAN, worst_step = NAN, top_range = NAN;
    int quiet_key = 0, loud_key = 0;
};

// The percussion is played in its own register, and the overtone sounds pick out one harmonic
// at a time as their names ask: the keyboard's figures leave them out.
bool judged_on_keys(uint8_t id) {
    return !is_exact(id) && id != 9 && id != 62 && FactoryPreset{id}.category() != PresetCategory::Percussion;
}

KeyFigures key_figures(const std::vector<double>& keys) {
    KeyFigures f;
    double lo = INFINITY, hi = -INFINITY;
    for (int k = kLowKey; k <= kHighKey; k += kKeyStep) {
        const double l = keys[k - kLowKey];
        if (l < lo) lo = l, f.quiet_key = k;
        if (l > hi) hi = l, f.loud_key = k;
    }
    f.range3 = hi - lo;
    double top_lo = INFINITY, top_hi = -INFINITY;
    for (int k = kHighKey; k <= kTopKey; k += kKeyStep)
        top_lo = std::min(top_lo, keys[k - kLowKey]), top_hi = std::max(top_hi, keys[k - kLowKey]);
    f.top_range = top_hi - top_lo;
    std::vector<double> steps;
    for (int k = kLowKey + 1; k <= kHighKey; ++k)
        steps.push_back(std::fabs(keys[k - kLowKey] - keys[k - 1 - kLowKey]));
    f.median_step = median(steps); // NaN with --coarse
    f.worst_step = *std::max_element(steps.begin(), steps.end());
    return f;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_args(argc, argv, o)) {
        std::fprintf(
            stderr,
            "usage: %s [--ids LIST] [--jobs N] "
            "[--only keys,phrase,vel,peak,chord,kick,alike,cross,formant,centroid,attack] "
            "[--set ID:key=value,...] [--route ID:Source,Dest,amount] [--settle S] [--detail] [--coarse] "
            "[--dump-c4 PATH] [--save-character PATH] [--character-reference PATH]\n",
            argv[0]);
        return 2;
    }
    if (o.only.count("clicks")) // vowel steps' clicks and bursts, note-ons' thumps and ticks
        return survey_clicks(o.ids, o.jobs, [&](uint8_t id) { return sound_of(id, o); });
    if (o.only.count("text")) { // the sounds' texts, nothing measured
        for (uint8_t id : o.ids)
            std::printf("# %d\n%s", id, orvel::preset_text::write(sound_of(id, o)).c_str());
        return 0;
    }
    std::map<uint8_t, Figures> fig;
    std::map<uint8_t, PresetRecord> sound;
    for (uint8_t id : o.ids)
        fig[id], sound[id] = sound_of(id, o);

    std::vector<std::function<void()>> tasks;
    const double settle = o.settle;
    for (uint8_t id : o.ids) {
        Figures& f = fig[id];
        const PresetRecord& s = sound[id];
        const Phrase phrase = category_phrase(FactoryPreset{id}.category());
        if (o.want("keys"))
            for (int k = kLowKey; k <= kTopKey; k += k < kHighKey && !o.coarse ? 1 : kKeyStep)
                tasks.push_back([&f, &s, id, k, settle] {
                    f.keys[k - kLowKey] = test_support::loudness_lufs(
                        render_sound(s, id, held(k, 1.5, 0.5), kLevelVelocity, settle));
                });
        for (size_t v = 0; v < kVelocityCount; ++v)
            if (o.want("vel") || (o.want("phrase") && kVelocities[v] == kLevelVelocity))
                tasks.push_back([&f, &s, id, v, phrase, settle] {
                    f.vel[v] =
                        test_support::loudness_lufs(render_sound(s, id, phrase, kVelocities[v], settle));
                });
        if (o.want("peak"))
            tasks.push_back([&f, &s, id, phrase, settle] {
                f.true_peak_db = db(test_support::true_peak(
                    render_sound(s, id, repeated(phrase, kPeakPhraseSeconds), 1.0f, settle)));
            });
        if (o.want("cross")) {
            tasks.push_back([&f, &s, id] { f.cross_soft = character::cross_note_db(s, id, 1.0f, 0.2f); });
            tasks.push_back([&f, &s, id] { f.cross_loud = character::cross_note_db(s, id, 0.2f, 1.0f); });
        }
        if (o.want("formant") || o.want("centroid") || o.want("attack")) f.measured_character = true;
        if (o.want("formant")) {
            tasks.push_back([&f, &s, id] {
                f.formants = character::formants(character::envelope(s, id, 60), s);
                f.vowels[1] = f.formants.vowel;
            });
            for (int i : {0, 2})
                tasks.push_back([&f, &s, id, i] {
                    f.vowels[i] = character::formants(character::envelope(s, id, 48 + 12 * i), s).vowel;
                });
        }
        if (o.want("centroid")) tasks.push_back([&f, &s, id] { f.centroid = character::centroid_hz(s, id); });
        if (o.want("attack")) tasks.push_back([&f, &s, id] { f.attack = character::attack(s, id); });
        if (o.want("chord")) {
            // One task for all positions of a sound, so that the maximum needs no lock.
            tasks.push_back([&f, &s, id, settle] {
                f.chord_peak_db = -INFINITY;
                for (int root : kChordRoots) {
                    const Stereo out = render_sound(s, id, chord_at(root), 1.0f, settle);
                    size_t at = 0;
                    for (size_t i = 0; i < out.size(); ++i)
                        if (std::max(std::fabs(out.left[i]), std::fabs(out.right[i])) >
                            std::max(std::fabs(out.left[at]), std::fabs(out.right[at])))
                            at = i;
                    const double p = db(test_support::peak(out));
                    f.chord_clamped += clamped_samples(out);
                    if (p > f.chord_peak_db)
                        f.chord_peak_db = p, f.chord_root = root, f.chord_peak_s = at / kRenderRate;
                }
            });
        }
        if (o.want("alike"))
            tasks.push_back([&f, &s, id] {
                f.c4 = test_support::third_octave_spectrogram(render_sound(s, id, held(60, 1.5, 0.0), 0.8f),
                                                              kRenderRate);
            });
        if (o.want("kick") && id == kKick) {
            f.kick.assign(kKickHigh - kKickLow + 1, NAN);
            for (int k = kKickLow; k <= kKickHigh; ++k)
                tasks.push_back([&f, &s, id, k, settle] {
                    const Stereo out = render_sound(s, id, held(k, 0.1, 0.5), kLevelVelocity, settle);
                    f.kick[k - kKickLow] =
                        test_support::energy_share_below(out, 0, out.size(), kRenderRate, kKickBelowHz);
                });
        }
    }
    run_parallel(tasks, o.jobs);

    // Medians: the category's over its sounds in the run, the library's over every sound
    // in the run.
    const size_t vi = 3; // velocity 0.8
    std::map<PresetCategory, std::vector<double>> by_cat;
    std::vector<double> all;
    for (uint8_t id : o.ids)
        if (id != 0 && !std::isnan(fig[id].vel[vi]) && fig[id].vel[vi] != 0.0)
            by_cat[FactoryPreset{id}.category()].push_back(fig[id].vel[vi]), all.push_back(fig[id].vel[vi]);
    const double library = median(all);

    int fail_range = 0, fail_top = 0, fail_level = 0, fail_vel = 0, fail_peak = 0, fail_clamp = 0;
    std::vector<double> ranges;
    std::printf("%-22s %-10s | %6s %5s %5s %7s %5s | %6s %5s | %5s %5s | %6s | %6s %4s %3s %5s\n", "sound",
                "category", "range", "step", "worst", "lo-hi", "top", "LUFS", "dev", "vel", "min", "dBTP",
                "chord", "clip", "at", "s");
    for (uint8_t id : o.ids) {
        const Figures& f = fig[id];
        const FactoryPreset p{id};
        const std::string name = std::to_string(id) + " " + std::string(p.name());
        std::printf("%-22s %-10s |", name.c_str(), std::string(category_name(p.category())).c_str());
        const bool designed = !is_exact(id);
        if (o.want("keys")) {
            const KeyFigures k = key_figures(f.keys);
            std::printf(" %6.1f %5.1f %5.1f %3d-%3d %5.1f |", k.range3, k.median_step, k.worst_step,
                        k.quiet_key, k.loud_key, k.top_range);
            if (judged_on_keys(id)) {
                ranges.push_back(k.range3);
                fail_range += k.range3 > kRangeDb;
                fail_top += k.top_range > kTopRangeDb;
            }
        } else {
            std::printf(" %37s |", "");
        }
        if (o.want("phrase") || o.want("vel")) {
            const auto cat = by_cat.find(p.category());
            const double dev = cat == by_cat.end() ? 0.0 : f.vel[vi] - median(cat->second);
            std::printf(" %6.1f %+5.1f |", f.vel[vi], dev);
            fail_level += designed && std::fabs(dev) > 3.0;
        } else {
            std::printf(" %12s |", "");
        }
        if (o.want("vel")) {
            double min_step = INFINITY;
            for (size_t v = 1; v < kVelocityCount; ++v)
                min_step = std::min(min_step, f.vel[v] - f.vel[v - 1]);
            const double span = f.vel[kVelocityCount - 1] - f.vel[0];
            std::printf(" %5.1f %5.1f |", span, min_step);
            fail_vel += designed && (span < kVelocitySpanDb || min_step < 0.0);
        } else {
            std::printf(" %11s |", "");
        }
        if (o.want("peak")) {
            std::printf(" %+6.1f |", f.true_peak_db);
            fail_peak += designed && f.true_peak_db >= -1.0;
        } else {
            std::printf(" %6s |", "");
        }
        if (o.want("chord")) {
            std::printf(" %+6.1f %4d %3d %5.3f", f.chord_peak_db, f.chord_clamped, f.chord_root,
                        f.chord_peak_s);
            fail_clamp += f.chord_clamped > 0;
        }
        std::printf("\n");
        if (o.detail && o.want("keys")) {
            std::printf("    keys %d..%d:", kLowKey, kHighKey);
            for (size_t i = 0; i < f.keys.size(); ++i)
                if (!std::isnan(f.keys[i])) std::printf("%s%.1f", i % 12 ? " " : "\n     ", f.keys[i]);
            std::printf("\n");
        }
        if (!f.kick.empty()) {
            const double least = *std::min_element(f.kick.begin(), f.kick.end());
            std::printf("    energy below %.0f Hz at keys %d..%d: least %.1f %%:", kKickBelowHz, kKickLow,
                        kKickHigh, 100 * least);
            for (size_t i = 0; i < f.kick.size(); i += 3)
                std::printf(" %d:%.0f", kKickLow + int(i), 100 * f.kick[i]);
            std::printf("\n");
        }
    }
    if (o.want("phrase") || o.want("vel")) {
        std::printf("\nlibrary median %.1f LUFS; categories (median, spread, median - library):\n", library);
        for (const auto& [c, v] : by_cat) {
            const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            std::printf("  %-10s %6.1f %5.1f %+5.1f\n", std::string(category_name(c)).c_str(), median(v),
                        *hi - *lo, median(v) - library);
        }
    }
    if (o.want("alike") && !o.dump_c4.empty()) {
        if (FILE* out = std::fopen(o.dump_c4.c_str(), "w")) {
            for (uint8_t id : o.ids)
                for (size_t f = 0; f < fig[id].c4.size(); ++f)
                    for (size_t k = 0; k < fig[id].c4[f].size(); ++k)
                        std::fprintf(out, "%d %zu %zu %.3f\n", id, f, k, fig[id].c4[f][k]);
            std::fclose(out);
        }
    }
    if (o.want("alike")) {
        std::printf("\nheld C4s closer than %.0f dB:\n", kAlikeReportDb);
        for (size_t a = 0; a < o.ids.size(); ++a)
            for (size_t b = a + 1; b < o.ids.size(); ++b) {
                const double d = test_support::spectral_distance_db(fig[o.ids[a]].c4, fig[o.ids[b]].c4);
                if (d < kAlikeReportDb) std::printf("  %4.1f dB  %d / %d\n", d, o.ids[a], o.ids[b]);
            }
    }
    int fail_cross = 0, fail_width = 0, fail_peaks = 0, fail_vowels = 0, fail_centroid = 0, fail_attack = 0;
    const bool character_wanted = o.want("cross") || fig[o.ids.front()].measured_character;
    std::map<uint8_t, Character> reference;
    if (!o.character_reference.empty()) reference = read_character(o.character_reference);
    FILE* save = o.save_character.empty() ? nullptr : std::fopen(o.save_character.c_str(), "w");
    if (character_wanted)
        std::printf("\n%-22s | %6s %6s | %6s %5s %-5s %-24s | %7s | %5s %5s | %s\n", "sound", "x-soft",
                    "x-loud", "F1 Hz", "oct", "vowel", "peaks above F1 (Hz)", "centr.", "early", "half",
                    "vs reference");
    for (uint8_t id : o.ids) {
        if (!character_wanted) break;
        const Figures& f = fig[id];
        const std::string name = std::to_string(id) + " " + std::string(FactoryPreset{id}.name());
        std::string peaks;
        for (double p : f.formants.peaks_hz)
            peaks += (peaks.empty() ? "" : " ") + std::to_string(static_cast<int>(p));
        std::printf("%-22s | %+6.2f %+6.2f | %6.0f %5.2f %-5s %-24s | %7.0f | %5.2f %5.2f |", name.c_str(),
                    f.cross_soft, f.cross_loud, f.formants.f1_hz, f.formants.f1_width_oct, f.vowels.c_str(),
                    peaks.c_str(), f.centroid, f.attack.early, f.attack.t_half_ms);
        if (!std::isnan(f.cross_soft) && !is_exact(id))
            fail_cross += std::fabs(f.cross_soft) > 0.5 || std::fabs(f.cross_loud) > 0.5;
        const auto ref = reference.find(id);
        if (ref != reference.end() && f.measured_character) {
            const CharacterVerdict v = judge(id, f, ref->second);
            const Character& r = ref->second;
            std::printf(" oct %.2f %s%s", r.width, r.vowels.c_str(), v.width ? "" : " WIDER");
            if (!v.peaks) std::printf(" PEAKS-LOST");
            if (!v.vowels) std::printf(" VOWEL");
            if (!v.centroid) std::printf(" CENTROID %+.1f st", 12 * std::log2(f.centroid / r.centroid));
            if (!v.attack) std::printf(" ATTACK (%.2f %.2f)", r.early, r.t_half);
            const bool judged = !is_exact(id);
            fail_width += judged && !v.width, fail_peaks += judged && !v.peaks,
                fail_vowels += judged && !v.vowels;
            fail_centroid += judged && !v.centroid, fail_attack += judged && !v.attack;
        }
        std::printf("\n");
        if (save) {
            std::fprintf(save, "%d %.1f %.4f %s %.1f %.4f %.3f", id, f.formants.f1_hz,
                         f.formants.f1_width_oct, f.vowels.c_str(), f.centroid, f.attack.early,
                         f.attack.t_half_ms);
            for (double p : f.formants.peaks_hz)
                std::fprintf(save, " %.1f", p);
            std::fprintf(save, "\n");
        }
    }
    if (save) std::fclose(save);
    if (o.want("keys"))
        std::printf("\nkeys %d-%d: median range %.1f dB over the sounds judged on the keys (goal %.0f)\n",
                    kLowKey, kHighKey, median(ranges), kLibraryRangeDb);
    std::printf(
        "\nover the goals: range %d-%d > %.0f dB %d, %d-%d > %.0f dB %d (designed sounds but 9, 62 and "
        "the percussion); level off the category median > 3 LU %d; velocity span < %.0f dB or falling "
        "%d; true peak >= -1 dBTP %d (designed); chords at the clamp %d\n",
        kLowKey, kHighKey, kRangeDb, fail_range, kHighKey, kTopKey, kTopRangeDb, fail_top, fail_level,
        kVelocitySpanDb, fail_vel, fail_peak, fail_clamp);
    if (character_wanted)
        std::printf(
            "character: a note's velocity moving another's by more than 0.5 dB %d; against the reference: "
            "F1 wider %d, peaks lost %d, vowels changed %d, centroids moved %d, attacks later %d\n",
            fail_cross, fail_width, fail_peaks, fail_vowels, fail_centroid, fail_attack);
    return 0;
}
