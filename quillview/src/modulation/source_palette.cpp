/*
 * Builds the elements from which a route is started, and the page around them. source_palette
 * shows one of two strips: the armed source with its instructions, or the source chips followed by
 * a hint or a toast. modulation_page sets four source cards over the routing card, which wraps the
 * table from routing_list. Strip chips, the armed chip and card titles all go through draggable
 * and so send the same press message. No state is kept here: what is shown comes from the
 * arguments, and input goes back as messages.
 */
#include "quillview/src/modulation/source_palette.h"

#include <cmath>
#include <vector>

#include "quillview/src/builders/cards.h"
#include "quillview/src/builders/texts.h"
#include "quillview/src/modulation/routing_list.h"
#include "quillview/src/theme/button_styles.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"

namespace orvel::modulation {

namespace {
namespace pal = theme::palette;
using K = ModulationMessage::Kind;
constexpr float kTextSize = 11.0f;
constexpr float kLine = 1.3f;
// Shared by the chips, their inner rows and the strip, so the meter bar runs the full height of a
// chip.
constexpr float kChipHeight = 22.0f;

tk::TextWidget small(std::string s, tk::Color c) {
    tk::TextWidget t = tk::text(std::move(s));
    t.size(kTextSize).line_height(kLine).color(c);
    return t;
}
tk::Message msg(K k, uint8_t i = 0) {
    return tk::Message(ModulationMessage::of(k, i));
}
tk::Element small_button(std::string label, tk::Padding padding, tk::Message m) {
    tk::Button b = tk::button(small(std::move(label), pal::text_primary));
    b.padding(padding).style(theme::outline_button).on_press(std::move(m));
    return b;
}
// The press sends DragSource at once, for a click as much as for a drag; telling them apart is
// left to the receiver. With hover false, entering and leaving send nothing.
tk::Element draggable(tk::Element content, uint8_t s, tk::Cursor cursor, bool hover) {
    tk::MouseArea a = tk::mouse_area(std::move(content));
    a.on_press(msg(K::DragSource, s)).interaction(cursor);
    if (hover) a.on_enter(msg(K::HoverSource, s)).on_exit(msg(K::UnhoverSource, s));
    return a;
}
tk::Element dot(tk::Color c) {
    tk::Container d = tk::container(tk::space(8.0f, 8.0f));
    d.style(theme::tint_box(c));
    return d;
}
} // namespace

tk::Element source_code_label(uint8_t source, tk::Color color) {
    tk::TextWidget t = tk::text(source_code(source));
    t.font(tk::Font::mono(tk::Weight::Medium)).size(10.5f).line_height(kLine).color(color);
    return t;
}

// Only the title row is wrapped as a drag handle. The body stays outside it, so pressing a control
// there does not start a drag.
tk::Element source_card(const RouteSnapshot& snapshot, std::string title, uint8_t s, tk::Element body) {
    tk::Flex title_row = tk::row(dot(source_color(s)), ui::mono_label(std::move(title)));
    title_row.spacing(ui::px8()).align_items(tk::Align::Center);
    tk::Element chip =
        tk::tooltip(draggable(std::move(title_row), s, tk::Cursor::Grab, true),
                    tag_label("Drag onto a control, or click to arm"), tk::Tooltip::Position::Top);
    // The routed targets on one line: a list too long for the header ends in "…" short of the
    // title instead of wrapping over the card's body.
    tk::Flex header = tk::row(std::move(chip), tk::horizontal_space(),
                              small(join_names(snapshot, s), pal::text_muted).elide());
    header.width(tk::Length::fill()).spacing(ui::px8()).align_items(tk::Align::Center);
    return ui::mod_card(tk::Element(std::move(header)), std::move(body));
}

tk::Element routing_card(const ModulationPanel& panel, const RoutingSlots& slots, tk::Element side) {
    const size_t used = used_slots(route_snapshot(slots));
    const bool full = used >= kRoutingSlots;
    tk::TextWidget count = tk::text(std::to_string(used) + " / " + std::to_string(kRoutingSlots) + " slots");
    count.font(tk::Font::mono())
        .size(kTextSize)
        .line_height(kLine)
        .color(full ? panel.accent : pal::text_muted);
    tk::Button add = tk::button(small("+ Add", pal::text_primary));
    add.padding({1.0f, 8.0f}).style(theme::outline_button);
    // With every slot used the button gets no press message, so AddRoute cannot be sent from here.
    if (!full) add.on_press(msg(K::AddRoute));
    tk::Flex header =
        tk::row(ui::mono_label("Routing"), tk::horizontal_space(), std::move(count), std::move(add));
    header.spacing(ui::px8()).width(tk::Length::fill()).align_items(tk::Align::Center);
    tk::Flex body = tk::column(routing_list(panel, slots), std::move(side));
    body.spacing(ui::px(12.0f)).width(tk::Length::fill());
    return ui::mod_card(tk::Element(std::move(header)), std::move(body));
}

tk::Element modulation_page(const ModulationPanel& panel, const RoutingSlots& slots,
                            std::array<tk::Element, 4> bodies, tk::Element side) {
    const RouteSnapshot snapshot = route_snapshot(slots);
    static constexpr const char* titles[4] = {"Env 1", "Env 2", "LFO 1", "LFO 2"};
    tk::Flex cards = tk::row();
    cards.spacing(3.0f).height(tk::Length::fill()).width(tk::Length::fill());
    // The counter is the source number and also the index into titles and bodies, so both arrays
    // must follow the numbering of sources 0 to 3.
    for (uint8_t s = 0; s < 4; ++s)
        cards.push(source_card(snapshot, titles[s], s, std::move(bodies[s])));
    tk::Flex page = tk::column(std::move(cards), routing_card(panel, slots, std::move(side)));
    page.spacing(3.0f).height(tk::Length::fill()).width(tk::Length::fill());
    return page;
}

// Takes the row by value and hands it back extended, so the caller must assign the result, as
// source_palette does.
tk::Flex source_chip_row(tk::Flex row, const std::shared_ptr<PublishedValues>& values,
                         std::span<const uint8_t> sources) {
    for (uint8_t s : sources) {
        tk::Container label = tk::container(source_code_label(s, pal::text_primary));
        label.padding({0.0f, 7.0f}).height(kChipHeight).center_y();
        // The source number doubles as the index of its published value, so whoever fills the
        // values must use the same numbering.
        tk::Flex body = tk::row(live_amount_bar(source_color(s), values, s, 4.0f), std::move(label));
        body.height(kChipHeight).align_items(tk::Align::Center);
        tk::Container chip = tk::container(std::move(body));
        chip.height(kChipHeight).clip(true).style(theme::raised_chip(std::nullopt));
        row.push(tk::tooltip(draggable(std::move(chip), s, tk::Cursor::Grab, true), tag_label(source_name(s)),
                             tk::Tooltip::Position::Top));
    }
    return row;
}

// Has no mouse handling of its own; source_palette adds it by wrapping the chip in draggable.
tk::Element source_chip(uint8_t s) {
    const tk::Color c = source_color(s);
    tk::Flex inner =
        tk::row(source_code_label(s, pal::text_primary), small(source_name(s), pal::text_primary));
    inner.spacing(ui::px6()).align_items(tk::Align::Center);
    tk::Container padded = tk::container(std::move(inner));
    padded.padding({0.0f, 7.0f}).height(kChipHeight).center_y();
    // Without an amount the bar is full, so here it is a colour mark and not a meter.
    tk::Flex body = tk::row(amount_bar(c, std::nullopt, 4.0f), std::move(padded));
    body.height(kChipHeight).align_items(tk::Align::Center);
    tk::Container chip = tk::container(std::move(body));
    chip.height(kChipHeight).clip(true).style(theme::raised_chip(c));
    return chip;
}

// An armed source takes over the whole strip and returns early. A toast raised meanwhile stays
// hidden, and appears after disarming only if its deadline has not passed.
tk::Element source_palette(const ModulationPanel& panel, tk::Instant now) {
    tk::Flex row = tk::row();
    row.spacing(ui::px6()).height(kChipHeight).width(tk::Length::fill()).align_items(tk::Align::Center);
    const uint8_t a = panel.armed_source;
    if (a != ModulationPanel::kNone) {
        // The armed chip still sends DragSource when pressed, but no hover messages.
        row.push(draggable(source_chip(a), a, tk::Cursor::Pointer, false));
        row.push(small(std::string("Drag a control to set its ") + source_name(a) +
                           " amount; click to add or remove it",
                       source_color(a)));
        row.push(tk::horizontal_space());
        row.push(small_button("Done", {2.0f, 10.0f}, msg(K::Escape)));
        return row;
    }
    // The meters read the published values while drawing.
    const std::shared_ptr<PublishedValues>& values = panel.source_values;
    // A given list is shown in its own order without headings, and an empty one gives no chips.
    // Without a list the sources appear in two labelled groups.
    if (panel.offered_sources) {
        row = source_chip_row(std::move(row), values, *panel.offered_sources);
    } else {
        row.push(small("Voice", pal::text_muted));
        row = source_chip_row(std::move(row), values, kVoiceGroup);
        tk::Container divider = tk::container(tk::space(1.0f, 14.0f));
        divider.style(theme::fill_box(pal::outline));
        row.push(std::move(divider));
        row.push(small("Play", pal::text_muted));
        row = source_chip_row(std::move(row), values, kPlayGroup);
    }
    // Tested once, so that the hint and the toast exclude each other. True also means that
    // toast_text is set, which the dereference below relies on. The clock is read only while
    // building, so the strip must be rebuilt after the deadline for the toast to go.
    const bool toast = panel.toast_visible(now);
    if (!toast) row.push(small("Click to arm, or drag onto a control", pal::text_caption));
    row.push(tk::horizontal_space());
    if (toast) {
        // One line above the keyboard, however long the message.
        row.push(
            small(*panel.toast_text, panel.toast_kind != 0 ? panel.accent : pal::text_secondary).elide());
        if (panel.toast_offers_mod_page)
            row.push(small_button("Mod page", {2.0f, 8.0f}, msg(K::OpenModPage)));
    }
    return row;
}

} // namespace orvel::modulation
