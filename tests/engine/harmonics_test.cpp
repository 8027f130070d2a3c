// Held notes of both sound models measured from rendered audio: the energy away from the
// harmonics of f0 (aliasing) stays low up to the top of the keyboard, and a low note's
// harmonics keep their levels. Prints the figures.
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
// breath, so that the tone is exactly periodic.
test_support::Stereo held_note(SoundModel model, int note) {
    auto plugin = std::make_unique<OrvelPlugin>();
    SynthParams& s = plugin->synth_params();
    s.vib_d->set_plain(0.0f);
    s.jitter->set_plain(0.0f);
    s.breath->set_plain(0.0f);
    s.model->set_plain(static_cast<float>(model));
    EXPECT_TRUE(plugin->initialize(kRate, 4096));
    plugin->reset();
    Render r = render(*plugin, {note_on(0, note, 0.8f)}, kSettle + kMeasure);
    test_support::Stereo out;
    out.left.assign(r.left.begin() + kSettle, r.left.end());
    out.right.assign(r.right.begin() + kSettle, r.right.end());
    return out;
}

double note_hz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// The share (dB) of the energy lying more than a quarter tone from every harmonic.
double off_harmonic_db(const test_support::Stereo& x, int note) {
    std::vector<double> harmonics;
    for (double f = note_hz(note); f < kRate / 2; f += note_hz(note))
        harmonics.push_back(f);
    const double on = test_support::energy_share(x, 0, x.size(), kRate, harmonics);
    return 10 * std::log10(std::max(1.0 - on, 1e-12));
}

const char* model_name(SoundModel m) {
    return m == SoundModel::Vosim ? "VOSIM" : "FOF";
}

struct AliasCase {
    SoundModel model;
    int note;
    double limit_db;
};

// The jumps where a pulse train gives way mid-pulse (formants below f0) are band-limited:
// without that, VOSIM reads -64 dB at MIDI 84, -19 dB at 96 and -13 dB at 108.
TEST(HarmonicPurity, OffHarmonicEnergyStaysLowUpToTheTopNotes) {
    const AliasCase cases[] = {
        {SoundModel::Fof, 48, -60.0},   {SoundModel::Fof, 84, -60.0},    {SoundModel::Fof, 96, -60.0},
        {SoundModel::Fof, 108, -50.0},  {SoundModel::Vosim, 48, -60.0},  {SoundModel::Vosim, 84, -60.0},
        {SoundModel::Vosim, 96, -60.0}, {SoundModel::Vosim, 108, -50.0},
    };
    std::printf("%-6s %5s %16s\n", "model", "note", "off-harmonic dB");
    for (const AliasCase& c : cases) {
        const double off = off_harmonic_db(held_note(c.model, c.note), c.note);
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

} // namespace
} // namespace orvel::test
