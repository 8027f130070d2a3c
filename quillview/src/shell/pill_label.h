// The small tag that tooltips show.
#pragma once

#include <string>

#include "toolkit/widgets.h"

namespace shell {

// The text (default font, 11, primary) in a tag box with padding (4, 8, 4, 8).
tk::Container pill_label(std::string text);

} // namespace shell
