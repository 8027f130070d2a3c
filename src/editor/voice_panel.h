// The voice page: every control of the sound source (model, grain, vowel, formant offsets,
// vibrato, jitter, breath, glide, spread, amplitude envelope, width and gain) around the live
// displays and the vowel pad. A pure view over the editor state; every message it pushes is an
// editor `Message`.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "src/editor/editor_display.h"
#include "toolkit/widgets.h"

namespace orvel {

class OrvelGui;
class SynthParams;
struct ControlContext;

// What the voice page reads of the editor state.
struct VoicePanelInput {
    SynthParams& params;
    const EditorDisplay& display;
    const std::vector<tk::Point>& trail;
    std::optional<uint8_t> edited_formant_row;
    std::optional<uint8_t> hovered_formant_row;
    // The modulation panel and slots; without them the knobs stay plain and no route strips show.
    const ControlContext* control = nullptr;
};

// The edited row, else the hovered one, else F1 (rows past F5 count as F1).
uint8_t focused_formant(std::optional<uint8_t> edited, std::optional<uint8_t> hovered);

// The whole page, filling the page body.
tk::Element voice_panel(const VoicePanelInput& in);
tk::Element voice_panel(OrvelGui& gui);

} // namespace orvel
