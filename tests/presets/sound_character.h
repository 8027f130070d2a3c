// The character of a factory sound measured from renders: its formant envelope (the level of
// each harmonic of a note bent two octaves down, so that the harmonics sample the envelope
// densely), F1's width and the peaks that stand above F1, the vowel that envelope reads as, a
// held note's spectral centroid, the start of a note, and how one note's velocity reaches the
// other notes sounding.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/presets/render_support.h"

namespace orvel::presets::character {

struct Envelope {
    double f0 = 0;
    std::vector<double> db; // harmonic k + 1's level, dB
};

struct Formants {
    double f1_hz = 0, f1_width_oct = 0;
    std::vector<double> peaks_hz; // peaks above F1 at least 6 dB over their valley, within 40 dB of the top
    // The nearest vowel of the sound's table: the one whose formants (at the sound's own
    // offsets and bandwidth scale) shape an envelope closest to the measured one.
    char vowel = '?';
};

// The sound as the formant measures hear it: no vibrato, jitter, breath, spread or effects.
PresetRecord dry(const PresetRecord& sound);

// The envelope of a held `key` at velocity 0.8, bent down 24 semitones.
Envelope envelope(const PresetRecord& sound, uint8_t id, int key);

Formants formants(const Envelope& e, const PresetRecord& sound);

// The spectral centroid of a held C4 as played (velocity 0.8), Hz: over its first 0.3 s for a
// short sound, from 0.1 s to 1.1 s for a held one.
double centroid_hz(const PresetRecord& sound, uint8_t id);

struct Attack {
    double early = 0;     // the peak within the note's first 0.5 ms over the note's peak
    double t_half_ms = 0; // when the note first reaches half its peak
};
Attack attack(const PresetRecord& sound, uint8_t id);

// A held C4 at velocity `held` with a G5 at velocity `other` entering over it: the change of
// the C4's own harmonics (those the G5 does not share, the G5's own power there taken off)
// against the C4 alone, dB; NaN for a sound without harmonics of its own.
double cross_note_db(const PresetRecord& sound, uint8_t id, float held, float other);

} // namespace orvel::presets::character
