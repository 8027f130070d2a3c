// The named container looks. Each is a pure function of its inputs; anything not set is absent
// (no background, no border, no shadow, no text colour).
#pragma once

#include <optional>

#include "toolkit/widgets.h"

namespace theme {

// Routing list rows.
tk::ContainerStyle source_halo(tk::Color c, bool muted);
tk::ContainerStyle left_stripe(tk::Color c);
tk::ContainerStyle row_shade(bool lit);
// Route strips under controls: the outline in c2 when highlighted, else in c1 when given.
tk::ContainerStyle outlined_well(std::optional<tk::Color> c1, tk::Color c2, bool highlight);
// Source chips: raised without an outline colour, sunken and outlined with one.
tk::ContainerStyle raised_chip(std::optional<tk::Color> outline);
tk::ContainerStyle dim_badge();
// Tooltip bubbles, route badges, tooltip labels.
tk::ContainerStyle tag_box();
tk::ContainerStyle tint_box(tk::Color c);
tk::ContainerStyle raised_box();
tk::ContainerStyle tint_box_small(tk::Color c);
tk::ContainerStyle card_header();
tk::ContainerStyle fill_box(tk::Color c);
tk::ContainerStyle card_body();
tk::ContainerStyle inset_panel();
tk::ContainerStyle header_strip();
// Effect chain rows and their slots, and the dragged row.
tk::ContainerStyle chain_row_box(tk::Color c, bool selected, bool outlined);
tk::ContainerStyle chain_slot_box(tk::Color c, bool lit);
tk::ContainerStyle drag_ghost_box(tk::Color c);

} // namespace theme
