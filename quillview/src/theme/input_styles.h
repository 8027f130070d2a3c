// The looks of the toolkit's text input, pick lists and their drop-down menus.
#pragma once

#include "toolkit/widgets.h"

namespace theme {

// The preset browser's search field: only focus changes its look.
tk::TextInputStyle text_input_style(tk::TextInputStatus status);
// A raised pick list whose outline takes the caller's colour c while hovered or open.
tk::PickListStyle pick_list_style(tk::Color c, tk::PickListStatus status);
// A pick list without a body at rest (the voice panel).
tk::PickListStyle flat_pick_list_style(tk::PickListStatus status);
// The drop-down menu of every pick list.
tk::MenuStyle menu_style();

} // namespace theme
