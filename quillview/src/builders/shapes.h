// Small shapes of the builders: colour dots and rules.
#pragma once

#include "toolkit/widgets.h"

namespace ui {

// An 8 x 8 round dot in the colour (two names for two kinds of parent view).
tk::Container styled_box_a(tk::Color c);
tk::Container styled_box_b(tk::Color c);
// A horizontal rule: width fill, 1 high.
tk::Container styled_box_c(tk::Color c);
// A vertical rule in the outline colour: 1 wide, height fill.
tk::Container styled_box_d();

} // namespace ui
