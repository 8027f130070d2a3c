// Every colour of the editor's one dark look, named by its role. This is the only place where
// colour literals are written; everything else names these.
#pragma once

#include "toolkit/geometry.h"

namespace theme::palette {

using tk::Color;

// Text.
inline constexpr Color text_primary = Color::hex(0xE9EBEE);   // values, active and selected items
inline constexpr Color text_secondary = Color::hex(0x9AA0A8); // idle buttons, header strips, menu items
inline constexpr Color text_muted = Color::hex(0x7E848C);     // placeholders, pick-list arrows, icons
inline constexpr Color text_caption = Color::hex(0x5A6068);   // captions under controls

// The accent: focus outline, text selection, selected rows, the first modulation source.
inline constexpr Color accent = Color::hex(0xFF8A3D);

// Surfaces, from the lightest to the darkest.
inline constexpr Color raised_top = Color::hex(0x262A30);    // raised gradient top, sunken bottom
inline constexpr Color outline = Color::hex(0x24282D);       // tag boxes, buttons, menus, muted chips
inline constexpr Color hover_fill = Color::hex(0x1C1F23);    // hovered buttons and pick lists, tags
inline constexpr Color raised_bottom = Color::hex(0x1B1E22); // raised gradient bottom, sunken top
inline constexpr Color menu_fill = Color::hex(0x15171A);     // drop-downs, idle outline buttons, cards
inline constexpr Color card_header = Color::hex(0x111316);   // card header strip
inline constexpr Color well = Color::hex(0x0E0F11);          // header strips and widget wells
inline constexpr Color panel_fill = Color::hex(0x0A0B0D);    // panels and inputs
inline constexpr Color slot_outline = Color::hex(0x0A0B0C);  // idle outline of effect-chain slots
inline constexpr Color panel_outline = Color::hex(0x050506); // panels and inputs (darkest)

// Tints over any surface.
inline constexpr Color transparent = Color::transparent();
inline constexpr Color white = Color::white();
inline constexpr Color black = Color::black();
inline constexpr Color hover_tint = Color::white(0.03f);
inline constexpr Color hover_tint_strong = Color::white(0.035f);
inline constexpr Color top_highlight = Color::white(0.07f);
inline constexpr Color hover_outline = Color::white(0.25f);
inline constexpr Color row_shade = Color::black(0.16f);
inline constexpr Color idle_shade = Color::black(0.18f);
inline constexpr Color well_shade = Color::black(0.25f);
inline constexpr Color bottom_shade = Color::black(0.28f);
inline constexpr Color slot_shade = Color::black(0.3f);
inline constexpr Color drop_shadow = Color::black(0.45f);
inline constexpr Color inner_shadow = Color::black(0.55f);

// Alphas of the accent and of outlines drawn in a caller's colour.
inline constexpr float focus_alpha = 0.5f;
inline constexpr float selection_alpha = 0.35f;
inline constexpr float halo_alpha = 0.35f;
inline constexpr float hover_outline_alpha = 0.6f;

} // namespace theme::palette
