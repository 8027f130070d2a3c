// Copy and paste of a whole sound through the system clipboard.
#pragma once

#include <optional>
#include <string>

#include "quillkit/src/presets/preset_text.h"

namespace orvel {
class SynthParams;
}

namespace orvel::preset_text {

// Writes the current sound's text to the clipboard; the error text on failure.
std::optional<std::string> copy_sound(const SynthParams& params);
// Reads a sound from the clipboard text, or the first fault's message. Apply the record
// with PresetRecord::apply(params, kNoPreset).
Expected<presets::PresetRecord> paste_sound();

} // namespace orvel::preset_text
