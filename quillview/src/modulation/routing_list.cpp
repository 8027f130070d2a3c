/*
 * Turns the matrix slots into an editable table. routing_list takes a snapshot, keeps the used
 * slots and passes them to route_rows in two halves; each row shows values from a snapshot while
 * its controls are bound to the slot's own parameters. Nothing is written here: picks, toggles and
 * slider moves leave as messages carrying a parameter edit, hovering and removing as messages
 * carrying the slot index. The controls refer to the parameters, which must therefore outlive the
 * elements. The amount bars further down stand apart from the table and work out their fill while
 * drawing.
 */
#include "quillview/src/modulation/routing_list.h"

#include <algorithm>
#include <cmath>

#include "framework/numeric.h"
#include "quillkit/src/osc_buffer/published_values.h"
#include "quillview/src/draw/color.h"
#include "quillview/src/theme/button_styles.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/input_styles.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "quillview/src/widgets/slider.h"

namespace orvel::modulation {

namespace {
namespace pal = theme::palette;
using K = ModulationMessage::Kind;

constexpr float kRowHeight = 24.0f;
constexpr float kTextSize = 11.0f;
constexpr float kLine = 1.3f;

tk::Message edit(ui::ParamEditMessage p) {
    return tk::Message(ModulationMessage::edit(p));
}
// A click is a whole gesture, so begin, set and end travel in one message.
tk::Message toggle(fw::BoolParam& p, bool on) {
    return edit({ui::ParamEditKind::BeginSetEnd, on ? 1.0f : 0.0f, fw::ParamRef(p)});
}
tk::Element tip(tk::Element content, std::string text) {
    return tk::tooltip(std::move(content), tag_label(std::move(text)), tk::Tooltip::Position::Top);
}
tk::TextWidget small(std::string s, tk::Color c) {
    return tk::text(std::move(s)).size(kTextSize).line_height(kLine).color(c);
}

// The names and options run in parallel. The list widget reports only a position, and the callback
// turns it back into the option's value before making the edit.
tk::Element pick(std::vector<std::string> names, std::span<const uint8_t> options, uint8_t selected,
                 float width, tk::Color accent, fw::EnumParam& param, float extra_left) {
    // A position, not a value: with options {0, 3, 6}, selected 3 gives 1. A selected value that
    // is not among the options leaves this empty, so no entry is marked.
    std::optional<size_t> at;
    if (auto it = std::find(options.begin(), options.end(), selected); it != options.end())
        at = static_cast<size_t>(it - options.begin());
    // Copied because the callback runs after this call has returned, when the span may point at
    // nothing: route_row passes the temporary from target_options(). The parameter is captured by
    // reference and must live as long as the list.
    std::vector<uint8_t> values(options.begin(), options.end());
    tk::PickList list = tk::pick_list(std::move(names), at, [values, &param](size_t n) {
        return edit(pick_option_message(param, values[n]));
    });
    list.text_size(kTextSize)
        .line_height(kLine)
        .handle_size(8.0f)
        .padding({4.0f, 8.0f, 4.0f, 8.0f + extra_left})
        .width(width)
        .style([accent](tk::PickListStatus s) { return theme::pick_list_style(accent, s); })
        .menu_style(theme::menu_style());
    return list;
}

// The index i is the slot's place in the matrix, not the row's place on screen, since the hover
// and remove messages carry it back to the panel.
tk::Element route_row(const ModulationPanel& panel, const MatrixSlotParams& p, const RouteSlot& r, uint8_t i,
                      std::span<const uint8_t> offered) {
    const bool b = r.bypassed;
    const tk::Color chip = b ? pal::text_caption : source_color(r.source);

    // The value to send is fixed when the row is built, as the opposite of the snapshot, so the
    // row must be rebuilt after a change before the next click can switch back.
    tk::Element lamp = tk::button(tk::container(tk::space(8.0f, 8.0f)).style(theme::source_halo(chip, b)))
                           .padding(4.0f)
                           .style(theme::ghost_button)
                           .on_press(toggle(*p.byp, !b));
    tk::Element lamp_cell =
        tk::container(tip(std::move(lamp), b ? "Bypassed: click to turn on" : "On: click to bypass"))
            .width(24.0f)
            .center_x();

    // Lies over the left edge of the source list. Its width of 3 equals the extra left padding
    // given to source_pick, so the text starts at 11 and stays 8 clear of the stripe.
    tk::Element stripe = tk::container(tk::space(3.0f, tk::Length::fill())).style(theme::left_stripe(chip));
    tk::Element source =
        tk::stack(source_pick(offered, r.source, 87.0f, panel.accent, p, 3.0f), std::move(stripe));

    // The range is checked before narrowing to 8 bits: a raw 257 would otherwise wrap to 1 and
    // show a source. Values outside 1 to 13 show as 0, the dash.
    const int32_t via_value = p.via->value();
    const uint8_t via_shown = static_cast<uint8_t>(via_value >= 1 && via_value <= 13 ? via_value : 0);

    tk::Element slider = tk::map(ui::ParamSlider(*p.amt)
                                     .width(tk::Length::fill())
                                     .height(tk::Length::fill())
                                     .text_size(kTextSize)
                                     .bipolar(true)
                                     .color(chip)
                                     .disabled(b),
                                 [](tk::Message m) {
                                     // The slider sends bare edits, so they are wrapped for the
                                     // panel here; other messages pass through unchanged.
                                     if (const auto* e = m.get<ui::ParamEditMessage>()) return edit(*e);
                                     return m;
                                 });

    tk::Element amount = tk::text(format_amount(r.amount, r.destination == 1))
                             .font(tk::Font::mono())
                             .size(kTextSize)
                             .line_height(kLine)
                             .color(b ? pal::text_caption : pal::text_primary)
                             .align_x(tk::AlignX::Right)
                             .width(56.0f);

    // An exclusive or, as flip reverses the source's own polarity: a bipolar source swings both
    // ways with flip off and one way with flip on, and a one-way source does the opposite.
    const bool both = is_bipolar(r.source) != r.flip;
    tk::Element polarity = tk::button(tk::text(both ? "\u00B1" : "+")
                                          .font(tk::Font::mono(tk::Weight::Medium))
                                          .size(kTextSize)
                                          .line_height(kLine))
                               .padding({0.0f, 5.0f})
                               .style([](tk::ButtonStatus s) { return theme::tab_button(true, s); })
                               .on_press(toggle(*p.flip, !r.flip));

    // The gate route shows a label where other rows have the remove button. The test is on the
    // pair of source and target, so it holds whichever slot the route sits in.
    tk::Element remove =
        panel.gate_route == std::pair{r.source, r.destination}
            ? tk::Element(small("gate", pal::text_muted).width(24.0f))
            : tk::Element(tk::button(tk::text("\u00D7").size(12.0f).line_height(kLine))
                              .padding({0.0f, 6.0f})
                              .style(theme::outline_button)
                              .on_press(tk::Message(ModulationMessage::of(K::RemoveRoute, i))));

    tk::Element line = tk::row(std::move(lamp_cell), std::move(source),
                               target_pick(target_options(), r.destination, 96.0f, panel.accent, p),
                               via_pick(via_options(offered), via_shown, 50.0f, panel.accent, p),
                               std::move(slider), std::move(amount),
                               tip(std::move(polarity), both ? "Swings both ways: click for one way"
                                                             : "Swings one way: click for both"),
                               std::move(remove))
                           .spacing(ui::px4())
                           .height(kRowHeight)
                           .width(tk::Length::fill())
                           .align_items(tk::Align::Center);
    const bool lit = panel.hovered_route == i;
    return tk::mouse_area(tk::container(std::move(line))
                              .padding({0.0f, 4.0f, 0.0f, 0.0f})
                              .width(tk::Length::fill())
                              .style(theme::row_shade(lit)))
        .on_enter(tk::Message(ModulationMessage::of(K::HoverRoute, i)))
        .on_exit(tk::Message(ModulationMessage::of(K::UnhoverRoute, i)));
}

float list_height() {
    return 4.0f * (kRowHeight + ui::px4());
}
} // namespace

ui::ParamEditMessage pick_option_message(fw::EnumParam& param, int32_t option) {
    return {ui::ParamEditKind::BeginSetEnd, param.plain_to_normalized(option), fw::ParamRef(param)};
}

std::vector<uint8_t> target_options() {
    std::vector<uint8_t> out;
    // Target 0 is not offered. The counter has 8 bits, so kTargetCount must stay below 255 or the
    // loop would not end.
    for (uint8_t t = 1; t <= kTargetCount; ++t)
        out.push_back(t);
    return out;
}

std::vector<uint8_t> via_options(std::span<const uint8_t> offered) {
    std::vector<uint8_t> out{0};
    // Walking the sources rather than the offered list gives ascending order without duplicates:
    // {5, 2} becomes {0, 3, 6}.
    for (uint8_t s = 0; s < kSourceCount; ++s)
        if (std::find(offered.begin(), offered.end(), s) != offered.end())
            out.push_back(static_cast<uint8_t>(s + 1));
    return out;
}

std::vector<uint8_t> offered_or_all(const ModulationPanel& panel) {
    // A list that is present but empty is returned as it is and offers no source; only an absent
    // list means all.
    if (panel.offered_sources) return *panel.offered_sources;
    std::vector<uint8_t> all;
    for (uint8_t s = 0; s < kSourceCount; ++s)
        all.push_back(s);
    return all;
}

tk::Element source_pick(std::span<const uint8_t> options, uint8_t selected, float width, tk::Color accent,
                        const MatrixSlotParams& slot, float extra_left) {
    std::vector<std::string> names;
    for (uint8_t s : options)
        names.emplace_back(source_name(s));
    return pick(std::move(names), options, selected, width, accent, *slot.src, extra_left);
}

tk::Element target_pick(std::span<const uint8_t> options, uint8_t selected, float width, tk::Color accent,
                        const MatrixSlotParams& slot) {
    std::vector<std::string> names;
    for (uint8_t t : options)
        names.emplace_back(target_label(t));
    return pick(std::move(names), options, selected, width, accent, *slot.dst, 0.0f);
}

tk::Element via_pick(std::span<const uint8_t> options, uint8_t selected, float width, tk::Color accent,
                     const MatrixSlotParams& slot) {
    std::vector<std::string> names;
    // Undoes the shift by one made in via_options: option 3 is labelled with the code of source 2.
    for (uint8_t v : options)
        names.emplace_back(v == 0 ? "\u2014" : source_code(static_cast<uint8_t>(v - 1)));
    return pick(std::move(names), options, selected, width, accent, *slot.via, 0.0f);
}

// The indices are slot numbers and must be below kRoutingSlots, as they select from both the slots
// and the snapshot. An empty span still gives a column of full height.
tk::Element route_rows(const ModulationPanel& panel, const RoutingSlots& slots,
                       std::span<const uint8_t> indices) {
    const RouteSnapshot snapshot = route_snapshot(slots);
    const std::vector<uint8_t> offered = offered_or_all(panel);
    tk::Flex col = tk::column();
    col.spacing(ui::px4()).width(tk::Length::fill()).height(list_height());
    for (uint8_t i : indices)
        col.push(route_row(panel, slots[i], snapshot.slots[i], i, offered));
    return col;
}

tk::Element routing_list(const ModulationPanel& panel, const RoutingSlots& slots) {
    const std::vector<uint8_t> used = active_slots(route_snapshot(slots));
    if (used.empty())
        return tk::container(
                   small("Nothing routed. Drag a source onto a control, click one to arm it, or Add.",
                         pal::text_muted))
            .width(tk::Length::fill())
            .height(list_height());
    // Asking first() for more elements than the span has is undefined, hence the minimum. Six used
    // slots split into 4 and 2, three into 3 and 0.
    const size_t split = std::min<size_t>(used.size(), 4);
    const std::span<const uint8_t> all(used);
    return tk::row(route_rows(panel, slots, all.first(split)),
                   tk::container(tk::space(1.0f, tk::Length::fill())).style(theme::fill_box(pal::outline)),
                   route_rows(panel, slots, all.subspan(split)))
        .spacing(ui::px(12.0f))
        .width(tk::Length::fill())
        .height(list_height());
}

// The sign is dropped and the size capped: -0.25 gives 250 and 1.7 gives 1000.
int amount_bar_fill(std::optional<float> amount) {
    if (!amount) return 1000;
    const float m = std::fmin(std::fabs(*amount), 1.0f); // fmin: NaN reads as full
    return num::round_to<int>(m * 1000.0f);
}

namespace {

// The bar: its colour at half brightness, and from the bottom the filled share in the colour
// itself. The share is read while drawing, from a fixed amount or from a published value, so that
// a meter moves without the view being built again.
class AmountBar final : public ui::LeafWidget {
  public:
    // When live is set it takes precedence and amount is ignored; amount counts only while live is
    // null.
    AmountBar(tk::Color color, std::optional<float> amount, std::shared_ptr<const PublishedValues> live,
              size_t index, float width)
        : LeafWidget(width, tk::Length::fill()), color_(color), amount_(amount), live_(std::move(live)),
          index_(index) {}
    void draw(const tk::Tree&, tk::Canvas& c, const tk::DrawStyle&, const tk::Node& layout, tk::Point,
              const tk::Rect&) const override {
        const tk::Rect& b = layout.bounds;
        // The dim colour covers the whole bounds first, so a fill of 0 still shows a bar.
        c.fill_quad({b, {}, {}, draw::mix_color(color_, pal::black, 0.5f)});
        const int d = amount_bar_fill(live_ ? std::optional<float>(live_->get(index_)) : amount_);
        if (d <= 0) return;
        // The empty share above and the filled one below, as portions of the height.
        const float top = d < 1000 ? b.height * float(1000 - d) / 1000.0f : 0.0f;
        // With a height of 22 and d = 250, top is 16.5 and the fill 5.5 high, ending exactly at
        // the bottom edge.
        c.fill_quad({{b.x, b.y + top, b.width, b.height * float(d) / 1000.0f}, {}, {}, color_});
    }

  private:
    tk::Color color_;
    std::optional<float> amount_;
    std::shared_ptr<const PublishedValues> live_;
    size_t index_;
};

} // namespace

tk::Element amount_bar(tk::Color color, std::optional<float> amount, float width) {
    return AmountBar(color, amount, nullptr, 0, width);
}

tk::Element live_amount_bar(tk::Color color, std::shared_ptr<const PublishedValues> values, size_t index,
                            float width) {
    // The empty amount matters when values is null: draw falls back to it and the bar is full.
    return AmountBar(color, std::nullopt, std::move(values), index, width);
}

tk::Element tag_label(std::string text) {
    return tk::container(small(std::move(text), pal::text_primary))
        .padding({4.0f, 8.0f})
        .style(theme::tag_box());
}

} // namespace orvel::modulation
