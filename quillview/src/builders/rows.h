// Row and block builders: labelled rows, headed blocks, key-cap lists, the 32 px inset rows and
// the labelled section of the preset browser. Spacings scale with the UI (px4, px6, px8).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolkit/widgets.h"

namespace ui {

// [dot in c, text (default font, 11, muted)], spacing px6, centred vertically.
tk::Flex label_row(tk::Color c, std::string text);
// [dot in c, label ("Geist" Medium 11, secondary, width w), control], spacing px6.
tk::Flex labelled_control(tk::Color c, std::string label, float label_width, tk::Element control);
// A column (spacing px8) of a heading line (mono heading and a rule filling the rest) and the body.
tk::Flex headed_block(std::string heading, tk::Element body);
// One raised key cap per tag ("Geist Mono" 10.5, secondary), then the note; spacing px4.
tk::Flex mono_list(const std::vector<std::string>& tags, std::string note);
// A 32 px high inset panel with the content centred vertically, padding (2, 4, 2, 4).
tk::Container padded_small(tk::Flex row);
tk::Container row32(tk::Element element);
// A section padded by px8: a header line (spacing px6) of the mono label and the header element
// when either is given, the body under it.
tk::Flex list_row(std::optional<std::string> label, std::optional<tk::Element> header, tk::Element body);

} // namespace ui
