// Where modulation starts: the source chips (dragged, or clicked to arm), the palette strip of
// every source with live meters shown under each page, and the source cards of the modulation
// page whose title rows work as their source's chip.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "quillview/src/modulation/modulation_panel.h"
#include "quillview/src/modulation/sources.h"
#include "toolkit/widgets.h"

namespace orvel::modulation {

// The card container with a draggable title row (dot and title) and the routed targets' names.
tk::Element source_card(const RouteSnapshot& snapshot, std::string title, uint8_t source, tk::Element body);
// The routing card: the slot count, "+ Add" and the routing list over the side element.
tk::Element routing_card(const ModulationPanel& panel, const RoutingSlots& slots, tk::Element side);
// `now` is the editor's clock: a toast shows until its deadline.
// The modulation page: the four source cards (Env 1, Env 2, LFO 1, LFO 2 around the given
// bodies) over the routing card with the side element.
tk::Element modulation_page(const ModulationPanel& panel, const RoutingSlots& slots,
                            std::array<tk::Element, 4> bodies, tk::Element side);
tk::Element source_palette(const ModulationPanel& panel, tk::Instant now);
// Appends one palette chip per source; meters show the published values as they are when drawn
// (missing entries are 0), full bars without values.
tk::Flex source_chip_row(tk::Flex row, const std::shared_ptr<PublishedValues>& values,
                         std::span<const uint8_t> sources);
// The chip in its selected look (the armed chip and the drag ghost).
tk::Element source_chip(uint8_t source);
tk::Element source_code_label(uint8_t source, tk::Color color);

} // namespace orvel::modulation
