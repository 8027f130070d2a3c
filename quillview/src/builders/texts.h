// The text builders: labels, captions and muted notes, so every caption looks the same.
#pragma once

#include <string>

#include "toolkit/widgets.h"

namespace ui {

// "Geist Mono" Medium 10.5, primary text.
tk::TextWidget mono_label(std::string text);
// "Geist Mono" Medium 10.5 in the caption colour, centred in the given width.
tk::TextWidget caption(std::string text, float width);
// The default font at 11 in the muted colour.
tk::TextWidget muted_text(std::string text);
// Any text at a size in a colour, line height 1.3 (the shared base of the builders).
tk::TextWidget styled_text(std::string text, tk::Font font, float size, tk::Color color);

} // namespace ui
