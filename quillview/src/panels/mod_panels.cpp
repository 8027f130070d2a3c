#include "quillview/src/panels/mod_panels.h"

#include <optional>
#include <utility>
#include <vector>

#include "quillview/src/builders/rows.h"
#include "quillview/src/builders/texts.h"
#include "quillview/src/modulation/modulatable.h"
#include "quillview/src/theme/button_styles.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"
#include "quillview/src/widgets/adsr.h"
#include "quillview/src/widgets/lfo_view.h"
#include "quillview/src/widgets/param_edit.h"
#include "quillview/src/widgets/segmented.h"

namespace panels {

tk::Element control_knob(ui::Knob knob, const orvel::ControlContext* ctx, uint8_t target) {
    if (!ctx || target == 0 || target > orvel::modulation::kTargetCount) return knob;
    // The voice targets map offsets by their own id; effect knobs come through fx_knob instead.
    return orvel::modulation::modulatable_knob(*ctx, std::move(knob), target, target);
}

} // namespace panels

namespace modulation {

namespace {

constexpr float kSlotWidth = 48.0f;    // a 36 px knob with its caption
constexpr float kEditorTempo = 120.0f; // the editor knows no host tempo
constexpr int32_t kQuarterNote = 5;

// The panels' knob: always in the accent, whatever colour the panel was given.
ui::Knob panel_knob(fw::ParamRef param, std::string caption, float diameter = 36.0f) {
    ui::Knob k(param);
    k.diameter(diameter)
        .color(theme::palette::accent)
        .caption(std::move(caption))
        .caption_font(theme::sans())
        .text_size(theme::label_size);
    return k;
}

// A fixed-width container with its content centred horizontally, its height following it.
tk::Container centred_slot(tk::Element content, float width) {
    tk::Container c(std::move(content));
    c.width(width).center_x();
    return c;
}

} // namespace

tk::Element env_panel(const orvel::EnvParams& env, tk::Color color, EnvLayout layout, float editor_height,
                      float diameter) {
    tk::Flex col = tk::column();
    col.spacing(ui::px12()).width(tk::Length::fill());
    ui::AdsrEditor editor(*env.atk, *env.dec, *env.sus, *env.rel, tk::Length::fill(), editor_height);
    editor.color(color).show_values(false);
    col.push(std::move(editor));

    const bool spread = layout == EnvLayout::Spread;
    const float d = spread ? diameter : 36.0f;
    const std::pair<fw::FloatParam*, const char*> knobs[] = {{env.atk.get(), "Attack"},
                                                             {env.dec.get(), "Decay"},
                                                             {env.sus.get(), "Sustain"},
                                                             {env.rel.get(), "Release"}};
    tk::Flex row = tk::row();
    row.align_items(tk::Align::Start);
    if (spread) row.width(tk::Length::fill());
    for (size_t i = 0; i < std::size(knobs); ++i) {
        if (spread && i > 0) row.push(tk::horizontal_space());
        row.push(panels::control_knob(panel_knob(*knobs[i].first, knobs[i].second, d)));
    }
    col.push(std::move(row));
    return col;
}

tk::Element env_card_body(const orvel::EnvParams& env, tk::Color color) {
    return env_panel(env, color, EnvLayout::Spread, 44.0f, 36.0f);
}

bool is_synced(int32_t sync) {
    return sync >= 1 && sync <= 12;
}

float display_rate(const orvel::LfoParams& lfo) {
    const int32_t s = lfo.sync->value();
    if (lfo.sync_enabled && is_synced(s))
        if (const auto hz = orvel::sync_rate_hz(static_cast<uint8_t>(s), kEditorTempo)) return *hz;
    return ui::param_plain_value(*lfo.rate);
}

tk::Element lfo_panel(const orvel::LfoParams& lfo, tk::Color color) {
    const int32_t s = lfo.sync->value();
    const bool synced = lfo.sync_enabled && is_synced(s) &&
                        orvel::sync_rate_hz(static_cast<uint8_t>(s), kEditorTempo).has_value();
    const int32_t shape = lfo.shape->value();

    tk::Flex col = tk::column();
    col.spacing(ui::px12()).width(tk::Length::fill());

    ui::LfoShapeView view(tk::Length::fill(), 64.0f);
    view.color(color)
        .rate_param(*lfo.rate)
        .sync_param(*lfo.sync)
        .rate(display_rate(lfo))
        .depth(1.0f)
        .polarity(0.0f)
        .shape(static_cast<uint8_t>(shape >= 0 && shape < 6 ? shape : 0));
    tk::Container area(std::move(view));
    area.width(tk::Length::fill()).height(44.0f).clip(true);
    col.push(std::move(area));

    std::vector<ui::SegmentLabel> labels;
    for (uint8_t i = 0; i < 6; ++i)
        labels.push_back(ui::SegmentLabel::of_curve(ui::lfo_shape_icon(i)));
    ui::SegmentedSwitch shapes(*lfo.shape, std::move(labels), tk::Length::fill());
    shapes.height_override(24.0f).accent(color).label_font(theme::sans()).text_size(theme::label_size);
    col.push(std::move(shapes));

    const auto empty_slot = [] { return tk::Element(tk::Space(kSlotWidth, tk::Length::shrink())); };
    tk::Flex row = tk::row();
    row.width(tk::Length::fill()).align_items(tk::Align::Start);
    // A synced "Rate" steps through the note lengths.
    row.push(centred_slot(synced ? panels::control_knob(panel_knob(*lfo.sync, "Rate"))
                                 : panels::control_knob(panel_knob(*lfo.rate, "Rate")),
                          kSlotWidth));
    row.push(tk::horizontal_space());
    if (lfo.sync_enabled) {
        tk::Flex sync = tk::column();
        sync.push(tk::Space(tk::Length::shrink(), 7.0f));
        sync.push(sync_row(*lfo.sync));
        row.push(centred_slot(std::move(sync), kSlotWidth));
    } else {
        row.push(empty_slot());
    }
    row.push(tk::horizontal_space());
    if (lfo.delay_enabled)
        row.push(centred_slot(panels::control_knob(panel_knob(*lfo.delay, "Delay")), kSlotWidth));
    else
        row.push(empty_slot());
    row.push(tk::horizontal_space());
    row.push(empty_slot());
    col.push(std::move(row));
    return col;
}

tk::Element sync_row(fw::EnumParam& sync) {
    const bool on = is_synced(sync.value());
    // No colour of its own: the text takes the button style's.
    tk::TextWidget label = tk::text("Sync");
    label.font(theme::mono()).size(9.5f).line_height(theme::line_height);
    tk::Button button(std::move(label));
    button.padding({2.0f, 4.0f});
    // The text is the accent whenever sync is on, whatever colour the caller's panel uses.
    button.style([on](tk::ButtonStatus st) { return theme::sync_button(theme::palette::accent, on, st); });
    // Turning sync on always starts at a quarter note.
    const double target = on ? 0.0 : double(kQuarterNote);
    button.on_press(tk::Message(ui::ParamEditMessage{ui::ParamEditKind::BeginSetEnd,
                                                     sync.plain_to_normalized(target), fw::ParamRef(sync)}));
    tk::Container strip(std::move(button));
    strip.padding(2.0f).style(theme::header_strip());
    return strip;
}

tk::Element play_row(fw::IntParam& bend, const orvel::VelocityParams* vel) {
    const auto cell = [](ui::Knob k) { return centred_slot(panels::control_knob(std::move(k)), 60.0f); };
    tk::Flex row = tk::row();
    row.align_items(tk::Align::Start);
    row.push(cell(panel_knob(bend, "Bend")));
    if (vel) {
        row.push(cell(panel_knob(*vel->sens, "Vel sens")));
        ui::Knob curve = panel_knob(*vel->curve, "Vel curve");
        curve.bipolar(true);
        row.push(cell(std::move(curve)));
    }
    tk::Container box(ui::headed_block("Play", std::move(row)));
    box.width(vel ? 180.0f : 60.0f).align_x(tk::Align::Start).align_y(tk::Align::Start);
    return box;
}

} // namespace modulation
