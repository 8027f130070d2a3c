/*
 * Turns a vowel's first two formant frequencies into pad coordinates: F1 at 550 Hz with F2 at 1500
 * Hz gives u 0.5, v 0.5.
 */
#include "src/dsp/vowel_position.h"

#include <algorithm>

#include "framework/numeric.h"
#include "src/dsp/vowel_tables.h"

namespace orvel::dsp {

PadPosition vowel_pad_position(uint8_t table, size_t vowel) {
    const Vowel& entry = vowel_table(table)[std::min<size_t>(vowel, 4)];
    const float f1 = entry[0].freq_hz, f2 = entry[1].freq_hz;
    return {num::clamp((2500.0f - f2) / 2000.0f, 0.0f, 1.0f), num::clamp((f1 - 250.0f) / 600.0f, 0.0f, 1.0f)};
}

} // namespace orvel::dsp
