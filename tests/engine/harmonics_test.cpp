// Held notes of both sound models measured from rendered audio: the energy away from the
// harmonics of f0 (aliasing) stays low up to the top of the keyboard, a low note's
// harmonics keep their levels, and note-ons carry no thump below 25 Hz. Prints the figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "engine_fixture.h"
#include "tests/support/audio_measure.h"

namespace orvel::test {
namespace {

constexpr float kRate = 48000.0f;
constexpr uint32_t kSettle = 24000;  // 0.5 s: past the attack and the DC blocker's start
constexpr uint32_t kMeasure = 96000; // 2 s: harmonics of low notes stand apart

// A held note at velocity 0.8 on the Init sound in `model`, without vibrato, jitter or
// breath, so that the tone is exactly periodic: `total` samples from the note-on, the
// first `skip` left out. `centred` takes the spread away too (both channels alike).
test_support::Stereo held_note(SoundModel model, int note, uint32_t skip = kSettle,
                               uint32_t total = kSettle + kMeasure, bool centred = false) {
    auto plugin = std::make_unique<OrvelPlugin>();
    SynthParams& s = plugin->synth_params();
    s.vib_d->set_plain(0.0f);
    s.jitter->set_plain(0.0f);
    s.breath->set_plain(0.0f);
    if (centred) s.spread->set_plain(0.0f);
    s.model->set_plain(static_cast<float>(model));
    EXPECT_TRUE(plugin->initialize(kRate, 4096));
    plugin->reset();
    Render r = render(*plugin, {note_on(0, note, 0.8f)}, total);
    test_support::Stereo out;
    out.left.assign(r.left.begin() + skip, r.left.end());
    out.right.assign(r.right.begin() + skip, r.right.end());
    return out;
}

double note_hz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

const char* model_name(SoundModel m) {
    return m == SoundModel::Vosim ? "VOSIM" : "FOF";
}

struct AliasCase {
    SoundModel model;
    int note;
    double limit_db;
};

// The energy more than 8 bins from every harmonic (Blackman-Harris over 0.4 to 1.9 s of a
// 2 s note). VOSIM's corners are band-limited: where a train gives way at a period start
// (value, slope and curvature) and where each sin^2 lobe begins and ends (curvature);
// with the period starts' value and slope alone, VOSIM read -59 dB at MIDI 84, -53 at 96
// and -52 at 108.
TEST(HarmonicPurity, OffHarmonicEnergyStaysLowUpToTheTopNotes) {
    const AliasCase cases[] = {
        {SoundModel::Fof, 48, -85.0},   {SoundModel::Fof, 84, -85.0},    {SoundModel::Fof, 96, -78.0},
        {SoundModel::Fof, 108, -74.0},  {SoundModel::Vosim, 48, -80.0},  {SoundModel::Vosim, 84, -80.0},
        {SoundModel::Vosim, 96, -70.0}, {SoundModel::Vosim, 108, -70.0},
    };
    std::printf("%-6s %5s %16s\n", "model", "note", "off-harmonic dB");
    for (const AliasCase& c : cases) {
        const test_support::Stereo x = held_note(c.model, c.note, 0, 96000, true);
        const double off = test_support::off_harmonic_db(x, 19200, 91200, kRate, note_hz(c.note));
        std::printf("%-6s %5d %16.1f\n", model_name(c.model), c.note, off);
        EXPECT_LT(off, c.limit_db) << model_name(c.model) << " " << c.note;
    }
}

// Level (dB re full scale) of harmonic h of `note` over the whole stretch (left channel).
double harmonic_db(const test_support::Stereo& x, int note, int h) {
    const double m = magnitude_at(x.left, 0, x.size(), h * note_hz(note), kRate);
    return 20 * std::log10(std::max(4.0 * m / double(x.size()), 1e-12)); // Hann: amplitude = 4 |X| / n
}

// MIDI 48 on VOSIM: no train gives way mid-pulse there, and the first 40 harmonics (to
// 5.2 kHz) keep the levels (dB) they had before the jumps were band-limited.
TEST(HarmonicPurity, LowVosimNoteKeepsItsHarmonicLevels) {
    constexpr double kLevels[40] = {
        -26.50, -30.95, -32.66, -31.86, -26.45, -34.60, -41.69, -38.36, -32.59, -35.39,
        -42.17, -61.33, -63.12, -57.67, -54.84, -51.76, -49.26, -47.95, -47.03, -43.89,
        -38.73, -42.12, -41.33, -40.61, -46.02, -47.25, -48.20, -50.72, -52.50, -53.82,
        -54.85, -55.32, -55.94, -56.24, -58.81, -58.08, -58.58, -57.48, -56.58, -55.31,
    };
    const test_support::Stereo x = held_note(SoundModel::Vosim, 48);
    for (int h = 1; h <= 40; ++h)
        EXPECT_NEAR(harmonic_db(x, 48, h), kLevels[h - 1], 0.5) << "harmonic " << h;
}

// VOSIM's pulses are one-sided: the DC blocker used to answer every note-on with a 15 Hz
// swing under the attack (-43 dB re the peak at MIDI 48, -34 dB at 72). Their mean is taken
// off, so the band below 25 Hz stays 45 dB down like FOF's.
TEST(HarmonicPurity, NoteOnsCarryNoThumbBelow25Hz) {
    std::printf("%-6s %5s %10s\n", "model", "note", "<25 Hz dB");
    for (SoundModel model : {SoundModel::Fof, SoundModel::Vosim})
        for (int note : {36, 48, 60, 72}) {
            const double low =
                test_support::low_band_peak_db(held_note(model, note, 0, 24000, true), kRate, 25.0);
            std::printf("%-6s %5d %10.1f\n", model_name(model), note, low);
            EXPECT_LT(low, -45.0) << model_name(model) << " " << note;
        }
}

} // namespace
} // namespace orvel::test
