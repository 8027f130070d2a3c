/*
 * Sends each builder through styled_text, which sets font, size, line height and colour in one
 * place, so a change there reaches them all.
 */
#include "quillview/src/builders/texts.h"

#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"

namespace ui {

namespace pal = theme::palette;

tk::TextWidget styled_text(std::string text, tk::Font font, float size, tk::Color color) {
    tk::TextWidget t = tk::text(std::move(text));
    t.font(font).size(size).line_height(theme::line_height).color(color);
    return t;
}

tk::TextWidget mono_label(std::string text) {
    return styled_text(std::move(text), theme::mono(tk::Weight::Medium), theme::mono_size, pal::text_primary);
}

// The fixed width is the space the text is centred in, so captions of different lengths keep the
// same middle when their widths are equal.
tk::TextWidget caption(std::string text, float width) {
    tk::TextWidget t =
        styled_text(std::move(text), theme::mono(tk::Weight::Medium), theme::mono_size, pal::text_caption);
    t.width(width).center();
    return t;
}

tk::TextWidget muted_text(std::string text) {
    return styled_text(std::move(text), tk::default_font, theme::label_size, pal::text_muted);
}

} // namespace ui
