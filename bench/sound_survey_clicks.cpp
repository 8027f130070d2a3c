// Clicks and thumps, sound by sound, for `sound_survey --only clicks`:
//  - held C4, C5 and C7 (3 s, velocity 0.8) as played and dry (vibrato, jitter, breath and
//    spread 0, the effects off): the 2 ms frames above 10 kHz (fourth-order high-pass) more
//    than 10 dB over their median and the loudest of them re the note's median 2 ms level
//    (a vowel step's click), the largest burst of 10 ms frames over the medians of the 60 ms
//    either side (a vowel step's low burst), and, dry, the share of energy off the harmonics;
//  - the category's phrase: its band below 25 Hz re its peak (a note-on's thump) and its
//    peak above 18 kHz re its peak (a one-sample kink: a tick).
#include "bench/sound_survey_clicks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <thread>

#include "tests/presets/render_support.h"

namespace orvel::presets {
namespace {

using test_support::Stereo;

constexpr int kKeys[] = {60, 72, 96};
constexpr size_t kKeyCount = std::size(kKeys);

struct Biquad {
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    double run(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

std::vector<double> mono(const Stereo& s) {
    std::vector<double> y(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        y[i] = 0.5 * (double(s.left[i]) + s.right[i]);
    return y;
}

// Fourth-order Butterworth, as two sections.
std::vector<double> butterworth(std::vector<double> y, double hz, bool high) {
    const double w = 2 * std::numbers::pi * hz / kRenderRate, cw = std::cos(w), sw = std::sin(w);
    for (double q : {0.54119610, 1.3065630}) {
        const double alpha = sw / (2 * q), a0 = 1 + alpha;
        Biquad f =
            high
                ? Biquad{(1 + cw) / 2 / a0, -(1 + cw) / a0, (1 + cw) / 2 / a0, -2 * cw / a0, (1 - alpha) / a0}
                : Biquad{(1 - cw) / 2 / a0, (1 - cw) / a0, (1 - cw) / 2 / a0, -2 * cw / a0, (1 - alpha) / a0};
        for (double& v : y)
            v = f.run(v);
    }
    return y;
}

double db_power(double e) {
    return 10 * std::log10(std::max(e, 1e-30));
}

std::vector<double> frame_powers(const std::vector<double>& y, size_t from, size_t n) {
    std::vector<double> e;
    for (size_t b = from; b + n <= y.size(); b += n) {
        double s = 0;
        for (size_t i = b; i < b + n; ++i)
            s += y[i] * y[i];
        e.push_back(s / double(n));
    }
    return e;
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

PresetRecord dry(PresetRecord r) {
    r.vib_depth = r.jitter = r.breath = r.spread = 0.0f;
    r.effects = PresetEffects{};
    return r;
}

struct Held {
    int clicks = 0;
    double loudest_db = NAN, burst_db = NAN, off_harmonic_db = NAN;
};

Held held_figures(const PresetRecord& r, uint8_t id, int key, bool is_dry) {
    const Stereo s = render_sound(r, id, held(key, 3.0, 0.0), 0.8f, 0.25);
    const std::vector<double> y = mono(s);
    constexpr size_t kFirst = 9600; // past the attack
    const std::vector<double> high = frame_powers(butterworth(y, 10000.0, true), kFirst, 96);
    const double note = median(frame_powers(y, kFirst, 96)), floor = median(high);
    Held h;
    double loudest = 0;
    for (double e : high) {
        h.clicks += db_power(e) > db_power(floor) + 10.0;
        loudest = std::max(loudest, e);
    }
    // A sound that has died away by then (a pluck, a drum) has no held level to compare with.
    h.loudest_db = note > 1e-20 ? db_power(loudest) - db_power(note) : NAN;
    if (!(note > 1e-20)) h.clicks = 0;
    h.burst_db = test_support::largest_burst_db(s, kFirst, 480, 6);
    if (is_dry && note > 1e-20)
        h.off_harmonic_db = test_support::off_harmonic_db(s, 19200, 139200, kRenderRate,
                                                          440.0 * std::exp2((key - 69) / 12.0));
    return h;
}

struct Figures {
    Held played[kKeyCount], dry[kKeyCount];
    double below_25_db = NAN, above_18k_db = NAN;
};

void note_figures(const PresetRecord& r, uint8_t id, Figures& f) {
    const Stereo s = render_sound(r, id, category_phrase(FactoryPreset{id}.category()), 0.8f, 0.25);
    const std::vector<double> y = mono(s);
    double peak = 0;
    for (double v : y)
        peak = std::max(peak, std::fabs(v));
    const std::vector<double> high = butterworth(y, 18000.0, true);
    double top = 0;
    for (size_t i = 2000; i < high.size(); ++i) // past the filter's own start
        top = std::max(top, std::fabs(high[i]));
    f.below_25_db = test_support::low_band_peak_db(s, kRenderRate, 25.0);
    f.above_18k_db = 20 * std::log10(std::max(top, 1e-30) / std::max(peak, 1e-30));
}

} // namespace

int survey_clicks(const std::vector<uint8_t>& ids, unsigned jobs,
                  const std::function<PresetRecord(uint8_t)>& sound_of) {
    std::vector<PresetRecord> sounds;
    for (uint8_t id : ids)
        sounds.push_back(sound_of(id));
    std::vector<Figures> fig(ids.size());
    std::vector<std::function<void()>> tasks;
    for (size_t n = 0; n < ids.size(); ++n) {
        tasks.push_back([&, n] { note_figures(sounds[n], ids[n], fig[n]); });
        for (size_t k = 0; k < kKeyCount; ++k) {
            tasks.push_back(
                [&, n, k] { fig[n].played[k] = held_figures(sounds[n], ids[n], kKeys[k], false); });
            tasks.push_back(
                [&, n, k] { fig[n].dry[k] = held_figures(dry(sounds[n]), ids[n], kKeys[k], true); });
        }
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned j = 0; j < std::max(1u, jobs); ++j)
        pool.emplace_back([&] {
            for (size_t t; (t = next++) < tasks.size();)
                tasks[t]();
        });
    for (std::thread& t : pool)
        t.join();

    std::printf(
        "# held C4 / C5 / C7: clicks (2 ms frames above 10 kHz 10 dB over their median), the loudest re "
        "the note (dB), the largest 10 ms burst (dB); played, then dry with the share off the "
        "harmonics (dB)\n");
    std::printf("# phrase: below 25 Hz and above 18 kHz, peaks re the phrase's peak (dB)\n");
    std::printf("%-24s %-44s %-62s %8s %8s\n", "sound", "played C4 | C5 | C7", "dry C4 | C5 | C7", "<25Hz",
                ">18kHz");
    for (size_t n = 0; n < ids.size(); ++n) {
        const Figures& f = fig[n];
        std::string played, dried;
        char cell[64];
        for (size_t k = 0; k < kKeyCount; ++k) {
            const Held& p = f.played[k];
            std::snprintf(cell, sizeof cell, "%s%3d %6.1f %5.1f", k ? " |" : "", p.clicks, p.loudest_db,
                          p.burst_db);
            played += cell;
            const Held& d = f.dry[k];
            std::snprintf(cell, sizeof cell, "%s%3d %6.1f %5.1f %6.1f", k ? " |" : "", d.clicks, d.loudest_db,
                          d.burst_db, d.off_harmonic_db);
            dried += cell;
        }
        const std::string label = std::to_string(ids[n]) + " " + std::string(FactoryPreset{ids[n]}.name());
        std::printf("%-24s %-44s %-62s %8.1f %8.1f\n", label.c_str(), played.c_str(), dried.c_str(),
                    f.below_25_db, f.above_18k_db);
    }
    return 0;
}

} // namespace orvel::presets
