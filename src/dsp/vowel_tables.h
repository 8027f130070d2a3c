// The four built-in vowel tables (Bass, Tenor, Alto, Soprano), five vowels each
// (i, e, a, o, u), five formants per vowel.
#pragma once

#include <array>
#include <cstdint>

namespace orvel::dsp {

struct FormantEntry {
    float freq_hz;
    float level_db;
    float bandwidth_hz;
};

using Vowel = std::array<FormantEntry, 5>;   // F1..F5
using VowelTableData = std::array<Vowel, 5>; // i, e, a, o, u
inline constexpr int kVowelTableCount = 4;

extern const std::array<VowelTableData, kVowelTableCount> kVowelTables;

// Index 4 or more reads the Bass table.
const VowelTableData& vowel_table(uint8_t index);

} // namespace orvel::dsp
