// Layout helpers of the builders: a container or a row whose lengths follow its content
// (fill when the content fills, else shrink), so a filling child makes its parents fill.
#pragma once

#include "toolkit/widgets.h"

namespace ui {

// A container around the element, as wide and high as the element asks (fill or shrink).
tk::Container wrap(tk::Element content);
// Gives a row or column width (height) fill when any child fills that axis.
tk::Flex follow_children(tk::Flex flex);

} // namespace ui
