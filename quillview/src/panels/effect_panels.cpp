#include "quillview/src/panels/effect_panels.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/numeric.h"
#include "quillview/src/builders/texts.h"
#include "quillview/src/panels/mod_panels.h"
#include "quillview/src/theme/fx_display_styles.h"
#include "quillview/src/theme/input_styles.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"
#include "quillview/src/widgets/chorus_view.h"
#include "quillview/src/widgets/delay_taps.h"
#include "quillview/src/widgets/distortion_view.h"
#include "quillview/src/widgets/eq_curve.h"
#include "quillview/src/widgets/filter_view.h"
#include "quillview/src/widgets/flanger_view.h"
#include "quillview/src/widgets/knob.h"
#include "quillview/src/widgets/reverb_echo.h"
#include "quillview/src/widgets/rotary_view.h"
#include "quillview/src/widgets/segmented.h"
#include "quillview/src/widgets/xy_pad.h"
#include "toolkit/widgets.h"
#include "toolkit/widgets/layout.h"

namespace panels {

FlankedSquare::FlankedSquare(tk::Element top, tk::Element centre, tk::Element bottom, float spacing,
                             float cap)
    : spacing_(spacing), cap_(cap) {
    children_.push_back(std::move(top));
    children_.push_back(std::move(centre));
    children_.push_back(std::move(bottom));
}

float flanked_side(float max_width, float max_height, float top_h, float bottom_h, float spacing, float cap) {
    const float room = max_height - top_h - bottom_h - 2.0f * spacing;
    float s;
    if (!std::isfinite(max_width))
        s = std::isfinite(room) ? std::fmax(room, 0.0f) : 240.0f;
    else
        s = std::isfinite(room) ? std::fmax(std::fmin(max_width, room), 0.0f) : std::fmax(max_width, 0.0f);
    return std::isnan(cap) ? s : std::fmin(s, cap);
}

tk::Node FlankedSquare::layout(tk::Tree& tree, const tk::Limits& limits) {
    if (children_.size() != 3 || tree.children.size() != 3) return tk::Node(tk::Size{0, 0});
    const tk::Size max = limits.max;
    const tk::Limits measure{{0, 0}, max};
    const float h1 = children_[0]->layout(tree.children[0], measure).size().height;
    const float h3 = children_[2]->layout(tree.children[2], measure).size().height;
    const float s = flanked_side(max.width, max.height, h1, h3, spacing_, cap_);
    std::vector<tk::Node> nodes;
    nodes.push_back(children_[0]->layout(tree.children[0], tk::Limits{{s, 0}, {s, h1}}).move_to({0, 0}));
    nodes.push_back(
        children_[1]->layout(tree.children[1], tk::Limits{{s, 0}, {s, s}}).move_to({0, h1 + spacing_}));
    nodes.push_back(children_[2]
                        ->layout(tree.children[2], tk::Limits{{s, 0}, {s, h3}})
                        .move_to({0, h1 + s + 2.0f * spacing_}));
    return tk::Node(tk::Size{s, h1 + s + h3 + 2.0f * spacing_}, std::move(nodes));
}

void FlankedSquare::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style,
                         const tk::Node& layout, tk::Point cursor, const tk::Rect& viewport) const {
    tk::draw_children(children_, tree, canvas, style, layout, cursor, viewport);
}

tk::Cursor FlankedSquare::mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                            const tk::Rect& viewport) const {
    const size_t n = std::min({children_.size(), tree.children.size(), layout.children.size()});
    tk::Cursor best = tk::Cursor::Idle;
    for (size_t i = 0; i < n; ++i)
        best = std::max(
            best, children_[i]->mouse_interaction(tree.children[i], layout.children[i], cursor, viewport));
    return best;
}

std::vector<std::pair<std::string, size_t>> skip_selected(const std::vector<orvel::FxKnob>& knobs,
                                                          size_t other) {
    std::vector<std::pair<std::string, size_t>> out;
    for (size_t i = 0; i < knobs.size(); ++i)
        if (i != other) out.emplace_back(knobs[i].label, i);
    return out;
}

float display_value(const fw::FloatParam& p, uint8_t knob_index, const LiveValue& live) {
    if (knob_index != orvel::kNoFxTarget && live)
        if (const auto n = live(knob_index)) {
            float v = static_cast<float>(p.normalized_to_plain(*n));
            if (const auto step = p.step_size(); step && *step > 0.0f)
                v = static_cast<float>(num::round_to<int64_t>(v / *step)) * *step;
            return v;
        }
    return p.value();
}

namespace {

namespace pal = theme::palette;

constexpr float kEditorTempo = 120.0f; // the editor knows no host tempo
constexpr uint8_t kNone = orvel::kNoFxTarget;
const tk::Color kSecond = tk::Color::hex(0x22C9DC);

// An enumeration's current index, 0 when it lies outside 0 .. count - 1.
uint8_t index_of(const fw::EnumParam& p, int32_t count) {
    const int32_t v = p.value();
    return static_cast<uint8_t>(v >= 0 && v < count ? v : 0);
}

bool synced(const fw::EnumParam& sync) {
    return sync.value() >= 1 && sync.value() <= 12;
}

ui::Knob knob(fw::ParamRef p, const char* caption) {
    ui::Knob k(p);
    k.caption(caption).caption_font(theme::sans()).diameter(36.0f).text_size(11.0f).color(pal::accent);
    return k;
}

// A knob whose parameter a route may reach; `k` is its effect knob index. Without a builder
// it stays a plain knob.
tk::Element mod_knob(const KnobBuilder& mk, fw::FloatParam& p, const char* caption, uint8_t k,
                     bool bipolar = false) {
    ui::Knob kn = knob(p, caption);
    kn.bipolar(bipolar);
    if (mk) return mk(k, std::move(kn));
    return control_knob(std::move(kn));
}

tk::Element plain_knob(fw::ParamRef p, const char* caption, bool bipolar = false) {
    ui::Knob kn = knob(p, caption);
    kn.bipolar(bipolar);
    return kn;
}

tk::Element padded(tk::Element e) {
    tk::Container c(std::move(e));
    c.padding({6.0f, 0.0f});
    return c;
}

tk::Element switch_of(fw::ParamRef p, std::initializer_list<const char*> labels, float width) {
    std::vector<ui::SegmentLabel> ls;
    for (const char* l : labels)
        ls.push_back(ui::SegmentLabel::of_text(l));
    ui::SegmentedSwitch s(p, std::move(ls), width);
    s.accent(pal::accent).label_font(theme::sans()).text_size(11.0f);
    return padded(std::move(s));
}

tk::PickList pick_list(std::vector<std::string> options, size_t selected, float width, tk::Color accent,
                       std::function<tk::Message(size_t)> on_select) {
    tk::PickList list(std::move(options), selected, std::move(on_select));
    list.width(width).text_size(11.0f).padding({4.0f, 8.0f}).handle_size(8.0f);
    list.style([accent](tk::PickListStatus st) { return theme::pick_list_style(accent, st); })
        .menu_style(theme::menu_style());
    return list;
}

tk::Element type_list(fw::EnumParam& type, std::initializer_list<const char*> names, tk::Color accent) {
    std::vector<std::string> options(names.begin(), names.end());
    const int32_t count = static_cast<int32_t>(options.size());
    fw::EnumParam* p = &type;
    tk::Flex col = tk::column();
    col.spacing(ui::px4()).align_items(tk::Align::Center);
    col.push(pick_list(std::move(options), index_of(type, count), 104.0f, accent, [p](size_t i) {
        return tk::Message(ui::ParamEditMessage{ui::ParamEditKind::BeginSetEnd,
                                                p->plain_to_normalized(double(i)), fw::ParamRef(*p)});
    }));
    col.push(ui::styled_text("Model", theme::sans(), 11.0f, pal::text_muted));
    return col;
}

} // namespace

tk::Element sync_row(fw::FloatParam& rate, fw::EnumParam& sync, const char* caption, uint8_t k,
                     const KnobBuilder& mk) {
    tk::Flex row = tk::row();
    row.spacing(2.0f);
    row.push(synced(sync) ? plain_knob(sync, caption) : mod_knob(mk, rate, caption, k));
    tk::Flex col = tk::column();
    col.push(tk::Space(tk::Length::shrink(), 7.0f));
    col.push(modulation::sync_row(sync));
    row.push(std::move(col));
    return row;
}

tk::Element option_switch(fw::EnumParam& shape) {
    std::vector<ui::SegmentLabel> ls{ui::SegmentLabel::of_curve(ui::chorus_shape_icon(0)),
                                     ui::SegmentLabel::of_curve(ui::chorus_shape_icon(1))};
    ui::SegmentedSwitch s(shape, std::move(ls), 84.0f);
    s.accent(pal::accent).label_font(theme::sans()).text_size(11.0f);
    return padded(std::move(s));
}

tk::Element pad_axis_picker(const std::vector<orvel::FxKnob>& knobs, const LiveValue& live, tk::Color accent,
                            fw::IntParam& axis, size_t chosen, size_t other, const char* letter) {
    const auto options = skip_selected(knobs, other);
    const orvel::FxKnob& entry = knobs[chosen];
    const fw::FloatParam& p = *entry.param;
    std::optional<float> n;
    if (entry.target != kNone && live) n = live(entry.target);
    const std::string value =
        n ? p.value_text(static_cast<float>(p.normalized_to_plain(*n))) : p.value_text(p.unmodulated_value());

    std::vector<std::string> labels;
    std::vector<size_t> indices;
    std::optional<size_t> selected;
    for (const auto& [label, i] : options) {
        if (i == chosen) selected = labels.size();
        labels.push_back(label);
        indices.push_back(i);
    }
    fw::IntParam* ax = &axis;
    tk::PickList list =
        pick_list(std::move(labels), selected.value_or(0), 112.0f, accent, [ax, indices](size_t o) {
            const size_t i = o < indices.size() ? indices[o] : 0;
            return tk::Message(ui::ParamEditMessage{ui::ParamEditKind::BeginSetEnd,
                                                    ax->plain_to_normalized(double(i)), fw::ParamRef(*ax)});
        });
    tk::Flex row = tk::row();
    row.spacing(ui::px6()).align_items(tk::Align::Center);
    row.push(ui::styled_text(letter, theme::mono(), 11.0f, accent));
    row.push(std::move(list));
    row.push(tk::horizontal_space());
    // One line whatever the room: a narrow square lets it run under the list rather than wrap.
    tk::TextWidget value_text = ui::styled_text(value, theme::mono(), 11.0f, pal::text_primary);
    value_text.wrapping(tk::Wrapping::None);
    row.push(std::move(value_text));
    return row;
}

namespace {

fw::FloatParam& mix_of(const orvel::FxParams& fx, orvel::EffectKind e) {
    using E = orvel::EffectKind;
    switch (e) {
    case E::Filter:
        return *fx.filter.mix;
    case E::Distortion:
        return *fx.dist.mix;
    case E::Chorus:
        return *fx.chorus.mix;
    case E::Flanger:
        return *fx.flanger.mix;
    case E::Delay:
        return *fx.delay.mix;
    case E::Reverb:
        return *fx.reverb.mix;
    case E::Eq:
        return *fx.eq.mix;
    case E::Rotary:
        return *fx.rotary.mix;
    }
    return *fx.filter.mix;
}

tk::Element xy_section(const orvel::FxParams& fx, orvel::EffectKind e, tk::Color accent,
                       const LiveValue& live) {
    const std::vector<orvel::FxKnob> knobs = fx.knobs(e);
    const auto [x, y] = fx.pad_knob_pair(e);
    const auto routed = [&](const orvel::FxKnob& k) -> std::optional<float> {
        if (k.target == kNone || !live) return std::nullopt;
        return live(k.target);
    };
    ui::FxXyPad pad(*knobs[x].param, *knobs[y].param, knobs[x].label, knobs[y].label, accent);
    pad.modulated(routed(knobs[x]), routed(knobs[y])).wheel_param(mix_of(fx, e));
    const orvel::FxPadParams& axes = fx.pads[static_cast<size_t>(e)];
    return FlankedSquare(pad_axis_picker(knobs, live, accent, *axes.y, y, x, "Y"), std::move(pad),
                         pad_axis_picker(knobs, live, accent, *axes.x, x, y, "X"), ui::px6(), 240.0f);
}

struct Body {
    tk::Element display;
    std::vector<tk::Element> controls;
};

Body filter_body(const orvel::FxFilterParams& f, tk::Color accent, const LiveValue& live,
                 const KnobBuilder& mk) {
    ui::FilterResponseView view(tk::Length::fill(), tk::Length::fill(), accent,
                                display_value(*f.cutoff, 0, live), display_value(*f.res, 1, live),
                                index_of(*f.mode, 4));
    view.params(*f.cutoff, *f.res);
    Body b{std::move(view), {}};
    b.controls.push_back(switch_of(*f.mode, {"LP", "HP", "BP", "Notch"}, 180.0f));
    b.controls.push_back(mod_knob(mk, *f.cutoff, "Cutoff", 0));
    b.controls.push_back(mod_knob(mk, *f.res, "Resonance", 1));
    return b;
}

Body eq_body(const orvel::FxEqParams& q, tk::Color accent, const KnobBuilder& mk) {
    Body b{ui::EqCurveEditor(tk::Length::fill(), tk::Length::fill(), q, accent), {}};
    b.controls.push_back(plain_knob(*q.lcut, "Low cut"));
    b.controls.push_back(plain_knob(*q.lfreq, "Low"));
    b.controls.push_back(mod_knob(mk, *q.lgain, "Low gain", 19));
    b.controls.push_back(mod_knob(mk, *q.mfreq, "Mid", 20));
    b.controls.push_back(mod_knob(mk, *q.mgain, "Mid gain", 21));
    b.controls.push_back(plain_knob(*q.mq, "Q"));
    b.controls.push_back(plain_knob(*q.hfreq, "High"));
    b.controls.push_back(mod_knob(mk, *q.hgain, "High gain", 22));
    b.controls.push_back(plain_knob(*q.hcut, "High cut"));
    return b;
}

Body distortion_body(const orvel::FxDistParams& d, tk::Color accent, const LiveValue& live,
                     const KnobBuilder& mk) {
    ui::DistortionValues v;
    v.drive = display_value(*d.drive, 3, live);
    v.tone = display_value(*d.tone, 4, live);
    v.bias = d.bias->value();
    v.low_cut = d.lcut->value();
    v.presence = d.pres->value();
    v.crossover = d.xover->value();
    v.keep = d.keep->value();
    v.shape = index_of(*d.shape, 3);
    Body b{ui::DistortionView(tk::Length::fill(), tk::Length::fill(), v, accent), {}};
    b.controls.push_back(mod_knob(mk, *d.drive, "Drive", 3));
    b.controls.push_back(mod_knob(mk, *d.tone, "Tone", 4));
    b.controls.push_back(switch_of(*d.shape, {"Soft", "Hard", "Fold"}, 150.0f));
    b.controls.push_back(plain_knob(*d.bias, "Bias"));
    b.controls.push_back(plain_knob(*d.lcut, "Low cut"));
    b.controls.push_back(plain_knob(*d.pres, "Presence"));
    b.controls.push_back(plain_knob(*d.xover, "Crossover"));
    b.controls.push_back(plain_knob(*d.keep, "Low keep"));
    return b;
}

float shown_rate(const fw::FloatParam& rate, const fw::EnumParam& sync, uint8_t k, const LiveValue& live) {
    if (synced(sync))
        if (const auto hz = orvel::sync_rate_hz(static_cast<uint8_t>(sync.value()), kEditorTempo)) return *hz;
    return display_value(rate, k, live);
}

Body chorus_body(const orvel::FxChorusParams& c, tk::Color accent, const LiveValue& live,
                 const KnobBuilder& mk) {
    ui::ChorusSettings s;
    s.rate = shown_rate(*c.rate, *c.sync, 6, live);
    s.depth = display_value(*c.depth, 7, live);
    s.delay = c.delay->value();
    s.spread = c.spread->value();
    s.phase = c.phase->value() / 360.0f;
    s.tone = c.tone->value();
    s.drift = c.drift->value();
    s.voices = static_cast<uint8_t>(std::clamp(c.voices->value(), 0, 255));
    s.triangle = c.shape->value() == 1;
    ui::ChorusView view;
    view.settings(s).colors(accent, kSecond);
    Body b{std::move(view), {}};
    b.controls.push_back(sync_row(*c.rate, *c.sync, "Rate", 6, mk));
    b.controls.push_back(mod_knob(mk, *c.depth, "Depth", 7));
    b.controls.push_back(plain_knob(*c.delay, "Time"));
    b.controls.push_back(switch_of(*c.voices, {"1", "2", "3", "4"}, 96.0f));
    b.controls.push_back(plain_knob(*c.spread, "Spread"));
    b.controls.push_back(option_switch(*c.shape));
    b.controls.push_back(plain_knob(*c.phase, "Phase"));
    b.controls.push_back(plain_knob(*c.tone, "Tone"));
    b.controls.push_back(plain_knob(*c.drift, "Drift"));
    return b;
}

Body flanger_body(const orvel::FxFlangerParams& f, tk::Color accent, const LiveValue& live,
                  const KnobBuilder& mk) {
    ui::FlangerSettings s;
    s.rate = shown_rate(*f.rate, *f.sync, 9, live);
    s.depth = display_value(*f.depth, 10, live);
    s.delay = f.delay->value();
    s.feedback = display_value(*f.fb, 11, live);
    s.mix = display_value(*f.mix, 12, live);
    s.phase = f.phase->value() / 360.0f;
    s.damp = f.damp->value();
    s.triangle = f.shape->value() == 1;
    ui::FlangerView view;
    view.settings(s).colors(accent, kSecond);
    Body b{std::move(view), {}};
    b.controls.push_back(sync_row(*f.rate, *f.sync, "Rate", 9, mk));
    b.controls.push_back(mod_knob(mk, *f.depth, "Depth", 10));
    b.controls.push_back(plain_knob(*f.delay, "Time"));
    b.controls.push_back(mod_knob(mk, *f.fb, "Feedback", 11, true));
    b.controls.push_back(option_switch(*f.shape));
    b.controls.push_back(plain_knob(*f.phase, "Phase"));
    b.controls.push_back(plain_knob(*f.damp, "Damp"));
    return b;
}

Body delay_body(const orvel::FxDelayParams& d, tk::Color accent, const LiveValue& live,
                const KnobBuilder& mk) {
    const auto synced_time = orvel::FxParams::synced_delay_time(d, kEditorTempo);
    ui::DelayTapsEditor view;
    if (!synced(*d.sync)) view.echo_params(*d.time, *d.fb);
    view.loop_params(*d.lcut, *d.hcut)
        .color(accent)
        .values(synced_time ? *synced_time : display_value(*d.time, 13, live),
                display_value(*d.fb, 14, live));
    Body b{std::move(view), {}};
    b.controls.push_back(type_list(*d.type, {"Digital", "Ping-Pong", "Tape", "BBD"}, accent));
    b.controls.push_back(sync_row(*d.time, *d.sync, "Time", 13, mk));
    b.controls.push_back(mod_knob(mk, *d.fb, "Feedback", 14));
    b.controls.push_back(plain_knob(*d.lcut, "Low Cut"));
    b.controls.push_back(plain_knob(*d.hcut, "High Cut"));
    return b;
}

Body reverb_body(const orvel::FxReverbParams& r, tk::Color accent, const LiveValue& live,
                 const KnobBuilder& mk, ui::ReverbEnvelopes* envelopes) {
    Body b{tk::Space(tk::Length::fill(), tk::Length::fill()), {}};
    if (envelopes) {
        ui::ReverbSettings s;
        s.room_size = display_value(*r.size, 16, live);
        s.damping = display_value(*r.damp, 17, live);
        s.stereo_width = r.width->value();
        s.pre_delay = r.pre->value();
        s.reverb_type = index_of(*r.type, 3);
        ui::ReverbEchoView view(*envelopes);
        view.settings(s).pre_delay_param(*r.pre).colors(accent, kSecond);
        b.display = std::move(view);
    }
    b.controls.push_back(type_list(*r.type, {"Room", "Hall", "Plate"}, accent));
    b.controls.push_back(mod_knob(mk, *r.size, "Size", 16));
    b.controls.push_back(mod_knob(mk, *r.damp, "Damping", 17));
    b.controls.push_back(plain_knob(*r.width, "Width"));
    b.controls.push_back(plain_knob(*r.pre, "Pre-delay"));
    return b;
}

Body rotary_body(const orvel::FxRotaryParams& r, tk::Color accent,
                 std::optional<std::pair<float, float>> rotor_phases) {
    ui::RotaryView view(accent, tk::Length::fill(), tk::Length::fill(), r.dist->value(), r.spread->value(),
                        rotor_phases);
    view.params(*r.dist, *r.spread);
    Body b{std::move(view), {}};
    b.controls.push_back(switch_of(*r.speed, {"Stop", "Slow", "Fast"}, 150.0f));
    b.controls.push_back(switch_of(*r.brake, {"Run", "Brake"}, 110.0f));
    b.controls.push_back(plain_knob(*r.dist, "Distance"));
    b.controls.push_back(plain_knob(*r.spread, "Spread"));
    b.controls.push_back(plain_knob(*r.bal, "Balance", true));
    return b;
}

} // namespace

tk::Element effect_panel(uint8_t effect, const orvel::FxParams& fx, tk::Color accent, const ToParam& to_param,
                         const LiveValue& live, std::optional<std::pair<float, float>> rotor_phases,
                         ui::ReverbEnvelopes* envelopes, const KnobBuilder& knob) {
    if (effect >= orvel::kEffectCount) return tk::Space(tk::Length::fill(), tk::Length::fill());
    const auto e = static_cast<orvel::EffectKind>(effect);
    Body body;
    switch (e) {
    case orvel::EffectKind::Filter:
        body = filter_body(fx.filter, accent, live, knob);
        break;
    case orvel::EffectKind::Distortion:
        body = distortion_body(fx.dist, accent, live, knob);
        break;
    case orvel::EffectKind::Chorus:
        body = chorus_body(fx.chorus, accent, live, knob);
        break;
    case orvel::EffectKind::Flanger:
        body = flanger_body(fx.flanger, accent, live, knob);
        break;
    case orvel::EffectKind::Delay:
        body = delay_body(fx.delay, accent, live, knob);
        break;
    case orvel::EffectKind::Reverb:
        body = reverb_body(fx.reverb, accent, live, knob, envelopes);
        break;
    case orvel::EffectKind::Eq:
        body = eq_body(fx.eq, accent, knob);
        break;
    case orvel::EffectKind::Rotary:
        body = rotary_body(fx.rotary, accent, rotor_phases);
        break;
    }

    tk::Container display(std::move(body.display));
    display.width(tk::Length::fill()).height(tk::Length::fill());
    tk::Flex top = tk::row();
    top.spacing(ui::px12()).height(tk::Length::fill());
    top.push(std::move(display));
    top.push(xy_section(fx, e, accent, live));

    // The free width goes evenly around the controls: half shares at the ends, whole between.
    tk::Flex controls = tk::row();
    controls.width(tk::Length::fill()).align_items(tk::Align::Start);
    for (size_t i = 0; i < body.controls.size(); ++i) {
        controls.push(tk::Space(tk::Length::portion(i == 0 ? 1 : 2), tk::Length::shrink()));
        controls.push(std::move(body.controls[i]));
    }
    controls.push(tk::Space(tk::Length::portion(1), tk::Length::shrink()));

    tk::Flex col = tk::column();
    col.spacing(ui::px12()).height(tk::Length::fill()).align_items(tk::Align::Start);
    col.push(tk::Space(0.0f, 0.0f));
    col.push(std::move(top));
    col.push(std::move(controls));
    return tk::map(std::move(col), [to_param](tk::Message m) {
        if (const auto* p = m.get<ui::ParamEditMessage>()) return to_param(*p);
        return m;
    });
}

} // namespace panels
