// The preset browser drawn: the preset bar of the top bar, the browser panel and its filter
// chips, over the browser model. Every element pushes a presets::PresetBrowserMessage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quillkit/src/presets/preset_browser.h"
#include "toolkit/widgets.h"

namespace ui::preset_browser {

// [‹, the bar button (name, modified mark, status or category, caret), ›]. The bar opens the
// browser on the current preset, or on none while the sound is modified.
tk::Flex header(uint8_t current, bool modified, const std::optional<orvel::presets::PresetStatus>& status);
// The panel: the "Type" section with the category chips, the "Presets" section with the search
// field, the character tags, the results (or the empty text) and the key hints.
tk::Flex view(const orvel::presets::PresetBrowser& browser, uint8_t current);
// A category chip; a chip without matches is disabled unless it is the selected one.
tk::Button chip(uint8_t selected_category, std::string label, unsigned count, uint8_t chip_category);

} // namespace ui::preset_browser
