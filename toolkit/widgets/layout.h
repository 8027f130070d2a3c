// Layout and drawing helpers the standard widgets share.
#pragma once

#include <span>

#include "toolkit/widgets/style.h"

namespace tk {

// The offset that places content in `space` spare pixels along one axis.
float align_offset(Align a, float space);

// Draws the children whose bounds meet the viewport (empty-width ones always).
void draw_children(std::span<const Element> ch, const Tree& tree, Canvas& c, const DrawStyle& s,
                   const Node& l, Point cursor, const Rect& viewport);

// Lays out padded content as a container does: content gets the limits shrunk by the padding.
// A container gives its content loose limits (it may be smaller and is aligned); a button does not.
Node padded(Tree& tree, const Element& content, const Limits& limits, Length w, Length h, const Padding& p,
            Align ax, Align ay, bool loose);

} // namespace tk
