/*
 * Turns an anchor point into a fixed-size box and draws one clipped line in it. Widths come either
 * from the text engine's layout or, more cheaply, from a character count.
 */
#include "quillview/src/draw/text.h"

#include <string>

#include "quillview/src/draw/quads.h"
#include "toolkit/text.h"

namespace draw {

namespace {
constexpr float box_width = 400.0f;
}

void text(tk::Canvas& c, std::string_view content, tk::Font font, tk::AlignX align, float size, tk::Point at,
          const tk::Rect& clip, tk::Color color) {
    if (content.empty()) return;
    tk::Text t;
    t.content = std::string(content);
    t.font = font;
    t.size = size;
    t.line_height = 1.3f;
    t.color = color;
    t.align_x = align;
    t.align_y = tk::AlignY::Center;
    t.wrapping = tk::Wrapping::None;
    // Places the box so that its aligned edge or middle falls on at.x: for 500 it starts at 500
    // (left), 300 (centre) or 100 (right).
    const float left = align == tk::AlignX::Left     ? at.x
                       : align == tk::AlignX::Center ? at.x - box_width * 0.5f
                                                     : at.x - box_width;
    // Size 10 at y 50 gives a box from 43 to 57.
    t.bounds = {left, at.y - 0.7f * size, box_width, 1.4f * size};
    c.push_clip(clip);
    c.draw_text(t);
    c.pop_clip();
}

void labelled_hline(tk::Canvas& c, std::string_view label, float left, float y, float width, tk::Color line,
                    tk::Font font, float size, tk::Color label_color, const tk::Rect& clip) {
    // The clip holds for the label only; the line is drawn over its full width.
    hline(c, line, left, y, width);
    text(c, label, font, tk::AlignX::Right, size, {left - 6.0f, y}, clip, label_color);
}

float text_width(std::string_view content, tk::Font font, float size) {
    return tk::TextEngine::current().measure(content, font, size);
}

MonoWidth mono_text_width(std::string_view content, float size) {
    const size_t n = tk::utf8_length(content);
    return {0.6f * size * static_cast<float>(n), n};
}

} // namespace draw
