// A small bipolar knob with the parameter's value text beside it.
#pragma once

#include "framework/params.h"
#include "toolkit/widgets.h"

namespace ui {

// A row of the given width (spacing px6, centred): a bipolar 22 px knob in the accent without a
// label of its own, and the parameter's current value text ("Geist Mono" 11, width 52).
tk::Flex knob_cell(float width, fw::ParamRef param);

} // namespace ui
