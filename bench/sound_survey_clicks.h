// The survey's clicks and thumps table (bench/sound_survey_clicks.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "quillkit/src/presets/preset_record.h"

namespace orvel::presets {

/// Prints, for each sound, what its vowel steps and note-ons leave that a musician hears as a
/// click or a thump; `sound_of` gives each sound's record. Returns the program's exit code.
int survey_clicks(const std::vector<uint8_t>& ids, unsigned jobs,
                  const std::function<PresetRecord(uint8_t)>& sound_of);

} // namespace orvel::presets
