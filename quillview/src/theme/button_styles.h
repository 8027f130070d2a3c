// The named button looks, tab buttons included. Each takes its inputs and the button status;
// "lit" means hovered or pressed, and a disabled button looks like one at rest.
#pragma once

#include "toolkit/widgets.h"

namespace theme {

tk::ButtonStyle ghost_button(tk::ButtonStatus status);
tk::ButtonStyle outline_button(tk::ButtonStatus status);
tk::ButtonStyle accent_row_button(bool selected, tk::ButtonStatus status);
tk::ButtonStyle chip_button(bool selected, tk::ButtonStatus status);
tk::ButtonStyle icon_button_style(tk::ButtonStatus status);
tk::ButtonStyle toggle_button(bool selected, tk::ButtonStatus status);
// The tabs of a header bar: pressed sinks even the selected tab; selected stays raised on hover.
tk::ButtonStyle tab_button(bool selected, tk::ButtonStatus status);
// The tempo-sync toggle: sunken while on or pressed; its text is `c` only while on.
tk::ButtonStyle sync_button(tk::Color c, bool on, tk::ButtonStatus status);

} // namespace theme
