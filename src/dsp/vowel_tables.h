// The four built-in vowel tables (Bass, Tenor, Alto, Soprano), five vowels each
// (i, e, a, o, u), five formants per vowel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "src/dsp/formants.h"

namespace orvel::dsp {

struct FormantEntry {
    float freq_hz;
    float level_db;
    float bandwidth_hz;
};

inline constexpr size_t kVowelCount = 5; // per table

using Vowel = std::array<FormantEntry, kFormantCount>;                 // F1..F5
using VowelTableData = std::array<Vowel, kVowelCount>;                 // i, e, a, o, u
inline constexpr int kVowelTableCount = int(enum_count<VowelTable>()); // one per VowelTable

extern const std::array<VowelTableData, kVowelTableCount> kVowelTables;

// Index 4 or more reads the Bass table.
const VowelTableData& vowel_table(uint8_t index);

} // namespace orvel::dsp
