// Button builders: the copy and paste icon buttons with their tooltip, the tab strip of a header
// bar and a group of outline buttons.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/widgets.h"

namespace ui {

enum class Icon : uint8_t { Copy, Paste };

// The icon's glyph in the "Phosphor" font.
const char* icon_glyph(Icon icon);

// A 26 px wide icon button sending `message`, with the tooltip text in a pill below it.
tk::Tooltip icon_button(Icon icon, std::string tooltip, tk::Message message);

// One tab per label sharing the strip's width; the tab at `selected` is raised with a Medium label
// (an index outside the list selects none).
tk::Container header_bar(const std::vector<std::string>& labels, size_t selected,
                         const std::function<tk::Message(const std::string&, size_t)>& on_select);

// Appends one 32 px high outline button per (label, message) to the row, in order.
tk::Flex header_group(std::vector<std::pair<std::string, tk::Message>> entries, tk::Flex row);

} // namespace ui
