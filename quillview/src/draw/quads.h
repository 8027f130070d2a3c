// Filled quads of the drawing helpers: plain rectangles, one-pixel lines and the recurring
// bodies (recessed panel, widget well, bevelled and rounded gradient bodies). Coordinates are
// logical pixels of the widget's layout (already scaled by the view).
#pragma once

#include "toolkit/canvas.h"

namespace draw {

void fill_quad(tk::Canvas& c, const tk::Rect& bounds, tk::Color color);
void fill_rect(tk::Canvas& c, const tk::Rect& bounds, tk::Color color, float radius);
void fill_circle(tk::Canvas& c, tk::Color color, tk::Point center, float radius);
// 1 px high, centred on y: (x, y - 0.5, w, 1).
void hline(tk::Canvas& c, tk::Color color, float x, float y, float w);
// 1 px wide, centred on x: (x - 0.5, y, 1, h).
void vline(tk::Canvas& c, tk::Color color, float x, float y, float h);

// The recessed panel every display sits in: fill and outline, an inner top shadow that fades out
// 3 px down (halfway on a very low panel), and a lip highlight just below the bottom edge.
void panel_background(tk::Canvas& c, const tk::Rect& bounds);
// The dark well behind switches and sliders, at opacity o.
void track_well(tk::Canvas& c, const tk::Rect& bounds, float radius, float opacity);
// A bevelled body: vertical gradient with a drop shadow, a 1 px highlight on top and a 1 px shade
// along the bottom.
void gradient_rect(tk::Canvas& c, const tk::Rect& bounds, tk::Color top, tk::Color bottom, float radius,
                   float opacity);
// A gradient body with an inner top shadow (a pressed look).
void gradient_rounded(tk::Canvas& c, const tk::Rect& bounds, tk::Color top, tk::Color bottom, float radius,
                      float opacity);

} // namespace draw
