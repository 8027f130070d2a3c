// Where the vowels of a table lie on the vowel pad: a high second formant to the left, a high
// first formant low. Pure; the editor's pad draws the vowels there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvel::dsp {

struct PadPosition {
    float u = 0.0f; // across, 0..1
    float v = 0.0f; // down, 0..1
};

// u = (2500 - F2) / 2000 and v = (F1 - 250) / 600, both clamped to 0..1, for vowel 0..4 (i, e, a,
// o, u) of table 0..3 (a table of 4 or more reads Bass, a vowel past 4 reads u).
PadPosition vowel_pad_position(uint8_t table, size_t vowel);

} // namespace orvel::dsp
