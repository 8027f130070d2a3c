// What the editor window shows: the top bar, the page body (or the preset browser) and the
// on-screen keyboard, rebuilt from the state after every update and at every window size.
#include <algorithm>
#include <numbers>

#include "quillkit/src/osc_buffer/osc_buffer.h"
#include "quillview/src/builders/buttons.h"
#include "quillview/src/builders/rows.h"
#include "quillview/src/modulation/modulatable.h"
#include "quillview/src/modulation/source_palette.h"
#include "quillview/src/panels/mod_panels.h"
#include "quillview/src/presets/preset_browser_view.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"
#include "quillview/src/widgets/scope.h"
#include "src/editor/orvel_gui.h"
#include "src/editor/voice_panel.h"
#include "src/params/synth_params.h"

namespace orvel {

namespace {

namespace pal = theme::palette;
constexpr tk::Color kBackground = tk::Color::hex(0x08090A);
constexpr tk::Color kSeparator = pal::outline;

// Three layers: the payload in a ShellMessage, that in the editor's Message, and that in the
// toolkit's message. to_editor() and OrvelGui::update() look for the middle one, so a payload put
// straight into a tk::Message would not be recognised as the editor's.
template <typename T> tk::Message shell_message(T m) {
    return tk::Message(Message(ShellMessage{std::move(m)}));
}

// Widgets of the kit push their own message types; the editor's update takes only its own.
tk::Message to_editor(tk::Message m) {
    // A message the editor made itself passes through as it is. One of a type not listed here also
    // passes, at the end, and OrvelGui::update() then ignores it, so a new kind of widget message
    // needs a line here.
    if (m.is<Message>()) return m;
    if (const auto* p = m.get<ui::ParamEditMessage>()) return tk::Message(Message(*p));
    if (const auto* b = m.get<presets::PresetBrowserMessage>()) return shell_message(*b);
    if (const auto* mod = m.get<ModulationMessage>()) return tk::Message(Message(*mod));
    if (const auto* r = m.get<FxRackMessage>()) return tk::Message(Message(*r));
    return m;
}

tk::Element title_block() {
    tk::TextWidget t = tk::text("Orvel");
    t.font(theme::sans(tk::Weight::SemiBold)).size(16.0f).line_height(1.3f).color(pal::text_primary);
    tk::Container c(std::move(t));
    c.width(110.0f);
    return c;
}

} // namespace

tk::Element OrvelGui::view() {
    // Taken before the tree is built: a parameter that moves during or after the build then
    // differs from this fingerprint, and the next tick lets the view be built again instead of
    // reporting it unchanged.
    built_inputs_ = view_inputs();
    return view_root();
}

tk::Element OrvelGui::view_root() {
    return tk::responsive([this](tk::Size available) -> tk::Element {
        // A local of the closure, so that it lasts until view_content() has built all its widgets.
        // The 900 by 580 here is the same design size as OrvelEditor's base_width and base_height;
        // change them together.
        ui::ScaleScope scale(ui::fit_scale(available.width, available.height, 900.0f, 580.0f));
        // The dragged source's chip follows the pointer over the whole window.
        return tk::map(modulation::drag_ghost(modulation, view_content(),
                                              [](ModulationMessage m) { return tk::Message(Message(m)); }),
                       to_editor);
    });
}

tk::Element OrvelGui::top_bar() {
    tk::Flex preset = tk::row();
    preset.spacing(2.0f).align_items(tk::Align::Center).width(tk::Length::fill());
    std::optional<presets::PresetStatus> status;
    // Only the text and the error flag go to the header. The expiry time stays in shell.status,
    // which tick() and expire() look after.
    if (shell.status) status = presets::PresetStatus{shell.status->title, shell.status->is_error};
    tk::Container bar(ui::preset_browser::header(current_preset(), modified, status));
    bar.width(tk::Length::fill());
    preset.push(std::move(bar));
    tk::Container separator(tk::space(1.0f, 18.0f));
    separator.style(theme::fill_box(kSeparator));
    preset.push(std::move(separator));
    // These two buttons only send a message. The clipboard work and the "Copied" or "Paste failed"
    // status happen in OrvelGui::update().
    preset.push(ui::icon_button(ui::Icon::Copy, "Copy preset", tk::Message(Message(CopyPreset{}))));
    preset.push(ui::icon_button(ui::Icon::Paste, "Paste preset", tk::Message(Message(PastePreset{}))));
    tk::Container preset_block = ui::padded_small(std::move(preset));
    preset_block.width(320.0f);

    // The tab's position is the page number: 0 is Main, 1 is Mod, 2 is FX. page_body() and the
    // OpenModPage action, which sets page to 1, depend on this order.
    tk::Container pages = ui::header_bar({"Main", "Mod", "FX"}, page, [](const std::string&, size_t i) {
        return tk::Message(Message(SelectPage{i}));
    });
    pages.width(160.0f);

    // view_content() already pads the column by 3 at the left and right, so that much is taken off
    // here. If ui::px(12.0f) gives 12, the bar adds 9 and its content starts 12 from the window's
    // edge.
    const float side = ui::px(12.0f) - 3.0f;
    tk::Flex r = tk::row();
    r.spacing(ui::px(12.0f))
        .align_items(tk::Align::Center)
        .width(tk::Length::fill())
        .height(44.0f)
        .padding({0.0f, side, 0.0f, side});
    r.push(title_block());
    r.push(std::move(preset_block));
    // The title (110), the preset block (320) and the page tabs (160) have fixed widths, so this
    // space takes up whatever the window leaves over and pushes the tabs and the scope to the
    // right.
    r.push(tk::horizontal_space());
    r.push(std::move(pages));
    r.push(ui::ScopeView(init.scope, 112.0f, 32.0f));
    return r;
}

tk::Element OrvelGui::page_body() {
    if (page == 0) return voice_panel(*this);
    // Any page number from 2 up shows the effects, so a start page beyond the last tab still gives
    // a body.
    if (page >= 2) {
        // A local handed over by address: it ends with this function, so the rack's view may read
        // it while building but must not keep the pointer.
        const ControlContext control{modulation, init.params->mod, now()};
        return fx_rack.view(
            init.params->fx, [](FxRackMessage m) { return tk::Message(Message(std::move(m))); },
            [](ui::ParamEditMessage p) { return tk::Message(Message(std::move(p))); }, reverb_envelopes.get(),
            &control, [](ModulationMessage m) { return tk::Message(Message(m)); });
    }
    const SynthParams& params = *init.params;
    const tk::Color accent = modulation.accent;
    return modulation::modulation_page(
        modulation, params.mod,
        {::modulation::env_card_body(params.env1, accent), ::modulation::env_card_body(params.env2, accent),
         ::modulation::lfo_panel(params.lfo1, accent), ::modulation::lfo_panel(params.lfo2, accent)},
        ::modulation::play_row(*params.bend, &params.vel));
}

tk::Element OrvelGui::palette_strip() {
    tk::Gradient g;
    g.angle = std::numbers::pi_v<float>;
    g.add(0.0f, pal::raised_bottom).add(0.4f, pal::menu_fill);
    tk::ContainerStyle style;
    style.text_color = pal::text_primary;
    style.background = g;
    style.border.radius = 3.0f;
    tk::Container strip(modulation::source_palette(modulation, now()));
    strip.width(tk::Length::fill())
        .padding({ui::px(4.0f), ui::px(8.0f), ui::px(4.0f), ui::px(8.0f)})
        .style(style);
    return strip;
}

tk::Element OrvelGui::keyboard() {
    ui::PianoKeyboard k;
    // The constructor makes computer_keyboard only in the standalone program, so keys carry
    // letters there and stay plain inside a host.
    if (shell.computer_keyboard)
        for (const auto& [note, letter] : key_label_pairs(&*shell.computer_keyboard))
            k.key_letter(note, static_cast<char>(letter));
    for (const ui::KeyZone& z : shell.keyboard_zones)
        k.zone(z);
    // The widget does not light its own keys from here: a click goes to the note queue as NoteOn
    // or NoteOff, and active_notes comes back from that queue at the next tick.
    k.width(tk::Length::fill())
        .height(tk::Length::fixed(shell.keyboard_height))
        .active_notes(shell.active_notes)
        .accent(pal::accent)
        .on_note_on([](uint8_t n) { return shell_message(ShellMessage::NoteOn{n}); })
        .on_note_off([](uint8_t n) { return shell_message(ShellMessage::NoteOff{n}); })
        .inverted(shell.keyboard_inverted);
    if (shell.keyboard_range) k.range(shell.keyboard_range->first, shell.keyboard_range->second);
    return k;
}

tk::Element OrvelGui::view_content() {
    tk::Flex col = tk::column();
    col.spacing(3.0f).width(tk::Length::fill()).height(tk::Length::fill()).padding({0.0f, 3.0f, 3.0f, 3.0f});
    col.push(top_bar());
    // The middle is one child whatever it shows, so the keyboard keeps its place in the tree
    // (and a key held while the browser opens or closes keeps its tree state and its note-off).
    tk::Flex middle = tk::column();
    middle.spacing(3.0f).width(tk::Length::fill()).height(tk::Length::fill());
    // The open browser takes the place of both the page body and the source palette under it; the
    // top bar and the keyboard stay.
    if (shell.browser.open) {
        tk::Container panel(ui::preset_browser::view(shell.browser, current_preset()));
        panel.width(tk::Length::fill()).height(tk::Length::fill()).style(theme::card_body());
        middle.push(std::move(panel));
    } else {
        tk::Flex body = tk::row();
        body.spacing(3.0f).width(tk::Length::fill()).height(tk::Length::fill());
        body.push(page_body());
        middle.push(std::move(body));
        middle.push(palette_strip());
    }
    col.push(std::move(middle));
    col.push(keyboard());
    tk::Container root(std::move(col));
    root.width(tk::Length::fill()).height(tk::Length::fill()).style(theme::fill_box(kBackground));
    return root;
}

} // namespace orvel
