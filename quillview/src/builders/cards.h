// Card builders. Every card is one recipe: a 21 px header strip, a 1 px separator and the body
// padded by px8, in the card body look; a card without any header input is the padded body alone.
#pragma once

#include <optional>
#include <string>

#include "toolkit/widgets.h"

namespace ui {

// The column [header strip around the element, separator], for the sections to extend.
tk::Flex card(tk::Element header);
// Header row: [mono title when given, a filling space, the trailing element when given].
tk::Container titled_section(std::optional<std::string> title, std::optional<tk::Element> trailing,
                             tk::Flex body);
tk::Container titled_section_b(std::optional<std::string> title, std::optional<tk::Element> trailing,
                               tk::Element body);
tk::Container section_card(std::optional<std::string> title, std::optional<tk::Element> trailing,
                           tk::Element body);
// The header element stands in the strip unchanged.
tk::Container mod_card(std::optional<tk::Element> header, tk::Element body);

} // namespace ui
