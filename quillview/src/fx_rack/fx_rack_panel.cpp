/*
 * Shows the effect chain as a reorderable list beside the panel of the selected effect. view
 * builds the widgets from the stored state; the messages of the list go out through to_rack, those
 * of the effect's power switch through to_param. update takes the rack messages, keeps selection,
 * hover, drag and pointer position, and returns an action. It writes no parameter itself: the
 * caller has to forward the edit or apply the order changes. A drag runs from Grab over hover and
 * cursor messages to Drop, which ends it.
 */
#include "quillview/src/fx_rack/fx_rack_panel.h"

#include <algorithm>
#include <string>
#include <utility>

#include "quillview/src/builders/cards.h"
#include "quillview/src/builders/texts.h"
#include "quillview/src/modulation/modulatable.h"
#include "quillview/src/panels/effect_panels.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"
#include "quillview/src/widgets/knob.h"
#include "quillview/src/widgets/power_toggle.h"

namespace orvel {

// A message that changes only view state returns the default action; a parameter edit and a
// completed move are the two cases that return more.
FxRackAction FxRackPanel::update(const FxRackMessage& m, const FxParams& fx) {
    using K = FxRackMessage::Kind;
    switch (m.kind) {
    case K::Param:
        return {FxRackAction::Kind::Forward, m.param, {}};
    case K::Select:
        selected = m.index;
        break;
    case K::Grab:
        // Grab selects as well, so the panel beside the list shows the effect being dragged
        // without a separate Select.
        selected = m.index;
        dragged = m.index;
        break;
    case K::CursorMoved:
        // Stored without a drag too, so the ghost has a current position as soon as a grip is
        // grabbed.
        cursor_y = m.y;
        break;
    case K::HoverSlot:
        hovered_slot = m.index;
        break;
    case K::UnhoverSlot:
        // The enter of the next row may arrive before the exit of the last: once slot 3 is
        // hovered, a late exit from slot 2 must not clear it.
        if (hovered_slot == m.index) hovered_slot.reset();
        break;
    case K::Drop: {
        // Every left-button release ends a drag; only one over a row moves the effect.
        const uint8_t d = dragged;
        // Cleared before the checks, so none of the early breaks below can leave the ghost on
        // screen.
        dragged = kNone;
        if (d == kNone || !hovered_slot || *hovered_slot >= kEffectCount) break;
        const size_t target = *hovered_slot;
        // The rotation works on this local order; fx itself stays as it is until the caller
        // applies the returned changes.
        EffectOrder order = fx.chain_order();
        const auto it = std::find(order.begin(), order.end(), static_cast<EffectKind>(d));
        if (it == order.end()) break;
        const size_t from = static_cast<size_t>(it - order.begin());
        if (from == target) break;
        // The moved effect lands on the target slot and those between shift by one. For A B C D,
        // moving 0 to 2 rotates the first three into B C A D; moving 3 to 1 rotates the last three
        // into A D B C.
        if (from < target)
            std::rotate(order.begin() + from, order.begin() + from + 1, order.begin() + target + 1);
        else
            std::rotate(order.begin() + target, order.begin() + from, order.begin() + from + 1);
        return {FxRackAction::Kind::Apply, {}, fx.order_changes(order)};
    }
    }
    return {};
}

namespace {

namespace pal = theme::palette;

// The ghost's offset of 15 in view is half of this height, so the two have to change together.
constexpr float kRowHeight = 30.0f;
const char* const kGrip = "\u283F";

// Borrowed pointers: the parameters stay owned by FxParams and must outlive this pair.
struct OnMix {
    fw::BoolParam* on;
    fw::FloatParam* mix;
};

// The switch has no default, so a compiler can warn about an effect kind without a case. The
// return after it catches a value outside the enumeration, so the pointers still come from a real
// effect.
OnMix on_mix(const FxParams& fx, EffectKind e) {
    switch (e) {
    case EffectKind::Filter:
        return {fx.filter.on.get(), fx.filter.mix.get()};
    case EffectKind::Distortion:
        return {fx.dist.on.get(), fx.dist.mix.get()};
    case EffectKind::Chorus:
        return {fx.chorus.on.get(), fx.chorus.mix.get()};
    case EffectKind::Flanger:
        return {fx.flanger.on.get(), fx.flanger.mix.get()};
    case EffectKind::Delay:
        return {fx.delay.on.get(), fx.delay.mix.get()};
    case EffectKind::Reverb:
        return {fx.reverb.on.get(), fx.reverb.mix.get()};
    case EffectKind::Eq:
        return {fx.eq.on.get(), fx.eq.mix.get()};
    case EffectKind::Rotary:
        return {fx.rotary.on.get(), fx.rotary.mix.get()};
    }
    return {fx.filter.on.get(), fx.filter.mix.get()};
}

// A byte past the last effect reads as the first, so a stray selection still shows a panel.
EffectKind kind_of(uint8_t e) {
    return static_cast<EffectKind>(e < kEffectCount ? e : 0);
}

// Asked at every build, so the text follows automation at the next view.
std::string mix_text(const fw::FloatParam& mix) {
    return mix.value_text(mix.unmodulated_value());
}

// The effect target index of a mix parameter, kNoFxTarget when no route can reach it.
uint8_t mix_target(const FxParams& fx, const fw::FloatParam& mix) {
    // Compares addresses, not values, so two mixes standing at the same value are not confused.
    for (uint8_t i = 0; i < kFxTargetCount; ++i)
        if (fx.target_param(i) == &mix) return i;
    return kNoFxTarget;
}

tk::TextWidget text_of(std::string s, tk::Font font, float size, tk::Color c) {
    return ui::styled_text(std::move(s), font, size, c);
}

// The fixed height gives a normal row and the ghost the same size, so the list does not jump when
// a drag begins.
tk::Container row_box(tk::Element row) {
    tk::Container box(std::move(row));
    box.width(tk::Length::fill()).height(kRowHeight).padding({0.0f, 8.0f}).center_y();
    return box;
}

// Wraps an edit from the pill or knob as a rack message, so it travels through to_rack and comes
// back from update as Forward. Other messages pass unchanged.
tk::Message as_rack(tk::Message m) {
    if (const auto* p = m.get<ui::ParamEditMessage>()) return tk::Message(FxRackMessage::edit(*p));
    return m;
}

} // namespace

namespace fx_rack {

// A number past the last effect gives an empty name here, while kind_of turns it into the first
// effect; view applies kind_of first, so title and panel agree.
const char* effect_name(uint8_t effect) {
    return effect < kEffectCount ? kEffectKindNames[effect] : "";
}

// The slot is the position in the chain and the effect is what stands there now; the two numbers
// differ once the chain is reordered. The dragged effect gets an empty place, the others a full
// row.
tk::Element chain_row(const FxRackPanel& panel, size_t slot, EffectKind effect, const FxParams& fx,
                      const ControlContext* control, const FxRackPanel::ToModulation& to_mod) {
    const uint8_t e = static_cast<uint8_t>(effect);
    const uint8_t i = static_cast<uint8_t>(slot);
    // The dragged effect's own place is not marked, since a drop there changes nothing.
    const bool target = panel.hovered_slot == i && panel.dragged != FxRackPanel::kNone && panel.dragged != e;
    if (panel.dragged == e) {
        // The place keeps the row's height and still reports hovering, so a release over it is a
        // move from a slot to itself, which update ignores.
        tk::Container place(tk::Space(tk::Length::fill(), kRowHeight));
        place.width(tk::Length::fill()).height(kRowHeight).style(theme::chain_slot_box(panel.accent, target));
        tk::MouseArea area(std::move(place));
        area.on_enter(FxRackMessage::of(FxRackMessage::Kind::HoverSlot, i))
            .on_exit(FxRackMessage::of(FxRackMessage::Kind::UnhoverSlot, i))
            .interaction(tk::Cursor::Grabbing);
        return area;
    }
    const OnMix p = on_mix(fx, effect);
    const bool on = p.on->value();

    tk::Container grip_box(text_of(kGrip, theme::sans(), 12.0f, pal::text_caption));
    grip_box.height(kRowHeight).center_y();
    // The grip has its own mouse area inside the row's: a press on it starts a drag, a press
    // elsewhere on the row selects.
    tk::MouseArea grip(std::move(grip_box));
    grip.on_press(FxRackMessage::of(FxRackMessage::Kind::Grab, e)).interaction(tk::Cursor::Grab);

    const bool selected = panel.selected == e;
    ui::ChainPill pill(*p.on);
    pill.color(panel.accent).on_raised(selected);
    tk::TextWidget name =
        text_of(effect_name(e), theme::sans(), 12.0f, on ? pal::text_primary : pal::text_caption);
    name.width(tk::Length::fill());
    ui::Knob knob(*p.mix);
    knob.diameter(24.0f)
        .text_size(theme::label_size)
        .caption_font(theme::sans())
        .color(panel.accent)
        .disabled(!on)
        .on_raised(selected);
    tk::TextWidget value = text_of(mix_text(*p.mix), theme::mono(), theme::label_size,
                                   on ? pal::text_secondary : pal::text_caption);
    // The fixed width keeps the knob in place while the value text changes length.
    value.width(36.0f).align_x(tk::AlignX::Right);

    tk::Flex row = tk::row();
    row.spacing(ui::px6()).align_items(tk::Align::Center);
    row.push(std::move(grip));
    row.push(tk::map(std::move(pill), as_rack));
    row.push(std::move(name));
    // A mix that a route can reach gets the modulation knob, which is not mapped through as_rack;
    // without a context or a target index the plain knob edits the mix through the rack.
    const uint8_t mix_index = mix_target(fx, *p.mix);
    row.push(control && to_mod && mix_index != kNoFxTarget
                 ? modulation::fx_knob({*control, fx, to_mod}, mix_index, std::move(knob))
                 : tk::map(std::move(knob), as_rack));
    row.push(std::move(value));
    tk::Container box = row_box(std::move(row));
    box.style(theme::chain_row_box(panel.accent, selected, target));
    tk::MouseArea area(std::move(box));
    // Select carries the effect, the hover messages the slot; swapping them would go wrong only
    // after a reorder.
    area.on_press(FxRackMessage::of(FxRackMessage::Kind::Select, e))
        .on_enter(FxRackMessage::of(FxRackMessage::Kind::HoverSlot, i))
        .on_exit(FxRackMessage::of(FxRackMessage::Kind::UnhoverSlot, i))
        .interaction(tk::Cursor::Pointer);
    return area;
}

// Made of texts alone, without pill, knob or mouse area, so the ghost over the list sends no
// messages of its own.
tk::Element drag_row(const FxRackPanel& panel, EffectKind effect, const FxParams& fx) {
    const uint8_t e = static_cast<uint8_t>(effect);
    tk::TextWidget name = text_of(effect_name(e), theme::sans(), 12.0f, pal::text_primary);
    name.width(tk::Length::fill());
    tk::Flex row = tk::row();
    row.spacing(ui::px6()).align_items(tk::Align::Center);
    row.push(text_of(kGrip, theme::sans(), 12.0f, pal::text_secondary));
    row.push(std::move(name));
    row.push(
        text_of(mix_text(*on_mix(fx, effect).mix), theme::mono(), theme::label_size, pal::text_secondary));
    tk::Container box = row_box(std::move(row));
    box.style(theme::drag_ghost_box(panel.accent));
    return box;
}

} // namespace fx_rack

tk::Element FxRackPanel::view(const FxParams& fx, const ToRack& to_rack, const ToParam& to_param,
                              ui::ReverbEnvelopes* envelopes, const ControlContext* control,
                              const ToModulation& to_mod) const {
    std::optional<modulation::FxKnobContext> mod;
    // Both the context and the callback are needed; with one missing, all knobs are built without
    // modulation.
    if (control && to_mod) mod.emplace(modulation::FxKnobContext{*control, fx, to_mod});
    const EffectOrder order = fx.chain_order();
    tk::Flex rows = tk::column();
    rows.spacing(3.0f).width(tk::Length::fill()).height(tk::Length::fill());
    for (size_t i = 0; i < order.size(); ++i)
        rows.push(fx_rack::chain_row(*this, i, order[i], fx, mod ? control : nullptr, to_mod));
    // Takes up the free height, so the hint sits at the bottom of the list.
    rows.push(tk::vertical_space());
    rows.push(text_of("Drag a grip to reorder", theme::sans(), theme::label_size, pal::text_caption));
    // The section's card follows its content, so the body takes the section's inner width itself.
    constexpr float kChainWidth = 240.0f;
    tk::Stack layers;
    // With px8() at 8 this is 240 - 16 = 224.
    layers.width(kChainWidth - 2.0f * ui::px8()).height(tk::Length::fill());
    layers.push(std::move(rows));
    if (dragged != kNone) {
        // The ghost is 30 high, so its middle follows the pointer.
        tk::Pin ghost(fx_rack::drag_row(*this, kind_of(dragged), fx));
        // A pointer at 100 puts the ghost at 85 to 115; above 15 it stops at the top edge.
        ghost.x(0.0f).y(std::max(cursor_y - 15.0f, 0.0f));
        layers.push(std::move(ghost));
    }
    tk::MouseArea chain_area(std::move(layers));
    // p.y serves directly as the ghost's offset within layers, so the handler has to stay on the
    // area around that stack.
    chain_area.on_move([](tk::Point p) { return tk::Message(FxRackMessage::cursor_moved(p.y)); });
    tk::TextWidget mix_head = text_of("Mix", theme::sans(), theme::label_size, pal::text_muted);
    mix_head.width(68.0f);
    tk::Container chain =
        ui::titled_section_b("Chain", tk::Element(std::move(mix_head)), std::move(chain_area));
    chain.width(kChainWidth).height(tk::Length::fill());

    const EffectKind shown = kind_of(selected);
    ui::PowerToggle power(*on_mix(fx, shown).on);
    power.compact(true).color(accent);
    // This card lies outside the chain's mapping below, so the switch's edits go straight to
    // to_param. The callback is captured by value because the handler runs after view has
    // returned.
    tk::Element power_el = tk::map(std::move(power), [to_param](tk::Message m) {
        if (const auto* p = m.get<ui::ParamEditMessage>()) return to_param(*p);
        return m;
    });
    std::optional<std::pair<float, float>> phases;
    // Both phases are read only when two values exist; otherwise the panel gets none.
    if (fx.rotary_phases && fx.rotary_phases->size() >= 2)
        phases = std::pair{fx.rotary_phases->get(0), fx.rotary_phases->get(1)};
    panels::LiveValue live;
    panels::KnobBuilder knob;
    if (mod) {
        live = [&panel = control->panel, &slots = control->slots, &fx](uint8_t i) {
            return modulation::live_value(panel, fx, slots, i);
        };
        // Holds a reference to the local mod, so the builder may be called only while view runs.
        // live borrows from control and fx instead.
        knob = [&mod](uint8_t i, ui::Knob k) { return modulation::fx_knob(*mod, i, std::move(k)); };
    }
    tk::Container effect =
        ui::titled_section_b(fx_rack::effect_name(static_cast<uint8_t>(shown)), std::move(power_el),
                             panels::effect_panel(static_cast<uint8_t>(shown), fx, accent, to_param, live,
                                                  phases, envelopes, knob));
    effect.width(tk::Length::fill()).height(tk::Length::fill());

    tk::Flex page = tk::row();
    page.spacing(3.0f).height(tk::Length::fill()).width(tk::Length::fill());
    // Translates rack messages only; those of the modulation knobs in the rows pass through as
    // they are.
    page.push(tk::map(std::move(chain), [to_rack](tk::Message m) {
        if (const auto* r = m.get<FxRackMessage>()) return to_rack(*r);
        return m;
    }));
    page.push(std::move(effect));
    return page;
}

} // namespace orvel
