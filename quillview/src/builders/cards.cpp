/*
 * Builds cards from an optional header and a body. The public section functions first turn title
 * and trailing element into one header row, and mod_card takes a finished header; all of them end
 * in card_with, which decides whether a header strip appears. The body gets the same padding and
 * card style either way.
 */
#include "quillview/src/builders/cards.h"

#include "quillview/src/builders/layout.h"
#include "quillview/src/builders/shapes.h"
#include "quillview/src/builders/texts.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"

namespace ui {

namespace {

tk::Container padded_body(tk::Element body) {
    tk::Container c = wrap(std::move(body));
    c.padding(px8());
    return c;
}

tk::Container in_card_body(tk::Element content) {
    tk::Container c = wrap(std::move(content));
    c.style(theme::card_body());
    return c;
}

tk::Container card_with(std::optional<tk::Element> header, tk::Element body) {
    // Without a header there is no strip and no outline box, just the padded body.
    if (!header) return in_card_body(padded_body(std::move(body)));
    tk::Flex col = card(std::move(*header));
    col.push(padded_body(std::move(body)));
    return in_card_body(follow_children(std::move(col)));
}

std::optional<tk::Element> title_row(std::optional<std::string> title, std::optional<tk::Element> trailing) {
    // An empty result makes card_with leave out the strip instead of showing a blank one.
    if (!title && !trailing) return std::nullopt;
    tk::Flex r = tk::row();
    r.spacing(px6()).align_items(tk::Align::Center).width(tk::Length::fill());
    if (title) r.push(mono_label(std::move(*title)));
    // The stretching space sits between the two, so the trailing element stays at the right edge
    // even when there is no title.
    r.push(tk::horizontal_space());
    if (trailing) r.push(std::move(*trailing));
    return tk::Element(std::move(r));
}

} // namespace

// Returns an open column holding just the strip and the outline box; the caller pushes the body
// beneath them, as card_with does.
tk::Flex card(tk::Element header) {
    tk::Container strip(std::move(header));
    strip.width(tk::Length::fill())
        .height(21.0f)
        .center_y()
        .padding({0.0f, 10.0f, 0.0f, 10.0f})
        .style(theme::card_header());
    tk::Flex col = tk::column();
    col.push(std::move(strip));
    col.push(styled_box_c(theme::palette::slot_outline));
    col.width(tk::Length::fill());
    return col;
}

// Differs from the next two functions only in taking a Flex, which converts to an Element in the
// call.
tk::Container titled_section(std::optional<std::string> title, std::optional<tk::Element> trailing,
                             tk::Flex body) {
    return card_with(title_row(std::move(title), std::move(trailing)), std::move(body));
}

tk::Container titled_section_b(std::optional<std::string> title, std::optional<tk::Element> trailing,
                               tk::Element body) {
    return card_with(title_row(std::move(title), std::move(trailing)), std::move(body));
}

tk::Container section_card(std::optional<std::string> title, std::optional<tk::Element> trailing,
                           tk::Element body) {
    return card_with(title_row(std::move(title), std::move(trailing)), std::move(body));
}

tk::Container mod_card(std::optional<tk::Element> header, tk::Element body) {
    return card_with(std::move(header), std::move(body));
}

} // namespace ui
