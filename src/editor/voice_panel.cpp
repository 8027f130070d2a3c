/*
 * Builds the voice page as a widget tree from the current parameter values and display state. The
 * upper row has a set height and holds three cards; the lower row takes the height that remains
 * and holds four. Each section function fills a column, or takes a ready envelope panel, wraps it
 * in a titled card and hands it to placed, which fixes its width in the row. The focused formant
 * is worked out once and passed to both the spectrum and the formant rows, so the two agree.
 * Messages from the whole tree pass through to_editor on their way out.
 */
#include "src/editor/voice_panel.h"

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "framework/numeric.h"
#include "quillkit/src/params/enums.h"
#include "quillview/src/builders/cards.h"
#include "quillview/src/builders/knob_cell.h"
#include "quillview/src/builders/rows.h"
#include "quillview/src/builders/texts.h"
#include "quillview/src/modulation/modulatable.h"
#include "quillview/src/panels/mod_panels.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/input_styles.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"
#include "quillview/src/widgets/knob.h"
#include "quillview/src/widgets/segmented.h"
#include "src/editor/orvel_gui.h"
#include "src/editor/voice_displays.h"
#include "src/params/synth_params.h"
#include "src/vowel_pad/vowel_pad.h"
#include "toolkit/widgets/layout.h"

namespace orvel {

namespace {

namespace pal = theme::palette;

// grain_spacing subtracts from this height, so changing it also changes the gaps inside the grain
// card.
constexpr float kUpperHeight = 230.0f;
// The grain and vowel cards keep their widths and the spectrum card between them takes what is
// left: a row 900 wide gives it 900 - 250 - 170 - two gaps of 3 = 474.
constexpr float kGrainWidth = 250.0f;
constexpr float kVowelWidth = 170.0f;
constexpr float kOutWidth = 84.0f;
// Used for the blank at the start of the formant header and for the F labels below it, which keeps
// the columns aligned.
constexpr float kRowLabelWidth = 34.0f;

// A knob of a row: its parameter, caption and modulation target (None: a plain knob).
struct KnobSpec {
    // Borrowed from the parameter set and dereferenced without a check when the knob is built, so
    // it must not be null.
    fw::FloatParam* param;
    const char* label;
    ModDest target;
};

// Every knob of the page: label size 11 under the dial.
ui::Knob page_knob(fw::ParamRef param, std::string caption, float diameter) {
    ui::Knob k(param);
    k.diameter(diameter)
        .color(pal::accent)
        .caption(std::move(caption))
        .caption_font(theme::sans())
        .text_size(theme::label_size);
    return k;
}

// A knob in a container centred horizontally whose width follows the knob's own; given the
// modulation context and a target, the modulatable knob of that target.
tk::Element knob_slot(ui::Knob knob, const ControlContext* ctx = nullptr, ModDest target = ModDest::None) {
    // The target is passed on as its number because the shared panel code takes ids, not this
    // enum.
    tk::Container c(panels::control_knob(std::move(knob), ctx, static_cast<uint8_t>(target)));
    c.center_x();
    return c;
}

// The route strip of a section's header, none without the modulation context.
std::optional<tk::Element> strip(const ControlContext* ctx, std::initializer_list<ModDest> targets) {
    // The empty optional goes straight to the titled card, the same value that the sections
    // without a strip pass.
    if (!ctx) return std::nullopt;
    std::vector<uint8_t> ids;
    for (const ModDest d : targets)
        ids.push_back(static_cast<uint8_t>(d));
    return modulation::target_route_strip(*ctx, ids);
}

tk::TextWidget small_text(std::string text, tk::Color color) {
    return ui::styled_text(std::move(text), theme::sans(), theme::label_size, color);
}

// A content column: spacing scaled 12 (unless given), filling the card.
tk::Flex content(float spacing = ui::px12()) {
    // The default spacing is evaluated at each call, so it follows the scale in force when the
    // page is built.
    tk::Flex col = tk::column();
    col.spacing(spacing).width(tk::Length::fill()).height(tk::Length::fill());
    return col;
}

// A fixed-width slot of a row at the row's full height. A row measures its fixed-width
// children with filling lengths taken as shrink; the slot lays its content out at exactly its
// own size, so a card's filling header and body reach its edges.
class FixedSlot final : public tk::Widget {
  public:
    // Holds exactly one element; the vector is there so that children can return a span, and
    // layout relies on index 0 existing.
    FixedSlot(tk::Element content, float width) : width_(width) { content_.push_back(std::move(content)); }
    tk::Length width() const override { return tk::Length::fixed(width_); }
    tk::Length height() const override { return tk::Length::fill(); }
    std::span<const tk::Element> children() const override { return content_; }
    tk::Node layout(tk::Tree& tree, const tk::Limits& limits) override {
        // The wanted width gives way to the parent's limits: 250 under a maximum of 200 lays out
        // at 200.
        const float w = num::clamp(width_, limits.min.width, limits.max.width);
        // An unbounded parent passes an infinite maximum height; falling back to the minimum keeps
        // the node's size finite.
        const float h = std::isfinite(limits.max.height) ? limits.max.height : limits.min.height;
        // Equal minimum and maximum leave the child no choice of size, which is what makes its
        // filling lengths resolve to the slot's real width and height.
        tk::Node child = content_[0]->layout(tree.children[0], tk::Limits{{w, h}, {w, h}});
        return tk::Node(tk::Size{w, h}, {std::move(child)});
    }
    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override {
        tk::draw_children(content_, tree, canvas, style, layout, cursor, viewport);
    }

  private:
    std::vector<tk::Element> content_;
    float width_;
};

// A card at its place in a row: a fixed width or a portion of the rest, the row's full height.
tk::Element placed(tk::Container card, tk::Length width) {
    // The card itself always fills; its size in the row is decided by the slot or container put
    // around it below.
    card.width(tk::Length::fill()).height(tk::Length::fill());
    // A plain number such as kGrainWidth arrives here as a fixed length, while fill and portions
    // take the container path.
    if (width.kind == tk::Length::Kind::Fixed) return FixedSlot(std::move(card), width.value);
    tk::Container c(std::move(card));
    c.width(width).height(tk::Length::fill());
    return c;
}

// The grain section's content: the hint line, the model switch, the shape display and the
// captioned knobs. Scaled gaps between them would push the knobs' captions past the upper
// row's fixed height at large scales, so the gaps shrink to what the row leaves: at scales 1,
// 1.25, 1.5 and 1.75 scaled 12 is 12, 15, 18, 21 and the row leaves 13, 12, 11, 9.
float grain_spacing() {
    // With the numbers above, the smaller value wins at each scale, so the result is 12, 12, 11
    // and 9.
    const float header = 22.0f; // strip and separator
    // The terms follow the column from top to bottom: hint text of size 11 at line height 1.3,
    // switch, shape display, dial, and 18 for the caption. The 60 and 30 repeat the sizes given in
    // grain_section and must change together with them.
    const float content = 11.0f * 1.3f + ui::segmented::row_height + 60.0f + 30.0f + 18.0f;
    // The two scaled 8s take 16 at scale 1 and 24 at 1.5, so the room shrinks as the scale grows.
    const float room = kUpperHeight - header - 2.0f * ui::px8() - content;
    // Four children have three gaps between them. Rounding down keeps the sum of the gaps within
    // the room, and the lower bound of 0 avoids a negative spacing when the content alone is too
    // tall.
    return std::fmax(0.0f, std::fmin(ui::px12(), std::floor(room / 3.0f)));
}

tk::Element grain_section(SynthParams& p, const EditorDisplay& d, const ControlContext* ctx) {
    // Value 1 has to match the position of the VOSIM label in the switch below, counted from 0.
    // The model changes only the hint and two captions; the knobs edit the same four parameters
    // either way.
    const bool vosim = p.model->value() == 1;
    tk::Flex col = content(grain_spacing());
    col.push(ui::muted_text(vosim ? "sin² pulses per period" : "one formant wave function"));

    ui::SegmentedSwitch model(
        *p.model, {ui::SegmentLabel::of_text("FOF"), ui::SegmentLabel::of_text("VOSIM")}, tk::Length::fill());
    model.layout(ui::SegmentedLayout::row())
        .label_font(tk::Font::geist())
        .text_size(11.0f)
        .accent(pal::accent);
    col.push(ui::labelled_control(pal::text_primary, "Model", 44.0f, std::move(model)));

    col.push(GrainShapeDisplay(tk::Length::fill(), 60.0f, d));

    tk::Flex knobs = tk::row();
    knobs.width(tk::Length::fill()).align_items(tk::Align::Start);
    const KnobSpec grain[] = {{p.rise.get(), vosim ? "Width" : "Rise", ModDest::Rise},
                              {p.g_dec.get(), "Decay", ModDest::Bandwidth},
                              {p.len.get(), vosim ? "Pulses" : "Length", ModDest::Length},
                              {p.oct.get(), "Octave", ModDest::Octave}};
    // A flexible space before each knob and one after the last share the spare width, so four
    // knobs sit between five equal gaps.
    for (const KnobSpec& k : grain) {
        knobs.push(tk::horizontal_space());
        knobs.push(knob_slot(page_knob(*k.param, k.label, 30.0f), ctx, k.target));
    }
    knobs.push(tk::horizontal_space());
    col.push(std::move(knobs));
    return placed(ui::titled_section("Grain", std::nullopt, std::move(col)), kGrainWidth);
}

tk::Element spectrum_section(const EditorDisplay& d, uint8_t focused) {
    tk::Flex col = content();
    // Filling in both directions gives the plot the height that the legend row leaves.
    col.push(FormantSpectrumDisplay(tk::Length::fill(), tk::Length::fill(), d, focused));
    tk::Flex legend = tk::row();
    legend.width(tk::Length::fill()).spacing(ui::px12()).align_items(tk::Align::Center);
    legend.push(ui::label_row(tk::Color::hex(0xE9EBEE, 0.32f), "harmonic"));
    legend.push(ui::label_row(pal::accent, "formant envelope"));
    // Takes the spare width, pushing the range text to the right edge.
    legend.push(tk::horizontal_space());
    legend.push(small_text("0 – 5 kHz, linear", pal::text_muted));
    col.push(std::move(legend));
    return placed(ui::titled_section("Spectrum", std::nullopt, std::move(col)), tk::Length::fill());
}

tk::Element vowel_section(SynthParams& p, const EditorDisplay& d, const std::vector<tk::Point>& trail,
                          const ControlContext* ctx) {
    const int32_t t = p.table->value();
    // The range is checked before narrowing, since -1 would otherwise become 255 and 257 would
    // become 1. Values outside 0..3 show table 0, and the pad and the list get the same result.
    const uint8_t table = t >= 0 && t < 4 ? static_cast<uint8_t>(t) : 0;

    tk::Flex col = content();
    // The pad takes both vowel parameters, one for each axis, and draws the trail owned by the
    // editor state.
    col.push(VowelPad(tk::Length::fill(), 138.0f, *p.vx, *p.vy, trail, d, table));

    std::vector<std::string> tables(std::begin(kVowelTableNames), std::end(kVowelTableNames));
    // The list reports a choice as an index, sent as SetVowelTable. It is already an editor
    // message, so to_editor passes it through unchanged. The callback captures nothing and can
    // outlive this function.
    tk::PickList list(std::move(tables), table,
                      [](size_t i) { return tk::Message(Message(SetVowelTable{static_cast<uint8_t>(i)})); });
    list.text_size(12.0f)
        .padding({5.0f, 10.0f})
        .style(theme::flat_pick_list_style)
        .menu_style(theme::menu_style());
    tk::Flex row = tk::row();
    row.width(tk::Length::fill()).align_items(tk::Align::Center);
    row.push(small_text("Table", pal::text_muted));
    row.push(tk::horizontal_space());
    row.push(std::move(list));
    tk::Container well(std::move(row));
    well.width(tk::Length::fill()).height(32.0f).center_y().padding({0.0f, 8.0f, 0.0f, 8.0f});
    well.style(theme::inset_panel());
    col.push(std::move(well));
    return placed(ui::titled_section("Vowel", strip(ctx, {ModDest::VowelX, ModDest::VowelY}), std::move(col)),
                  kVowelWidth);
}

tk::Element formants_section(SynthParams& p, const EditorDisplay& d, uint8_t focused,
                             const ControlContext* ctx) {
    // One width for the HZ and DB captions and for the knob cells under them, so that they line
    // up: 6 + 22 + 52 = 80 at scale 1, and 83 at 1.5 because only the gap scales.
    const float cell = ui::px(6.0f) + 22.0f + 52.0f;
    tk::Flex col = content(ui::px4());

    tk::Flex header = tk::row();
    header.width(tk::Length::fill()).spacing(ui::px12()).align_items(tk::Align::Center);
    // Stands in for the F label of the rows below, so that REGION starts above the region
    // displays.
    header.push(tk::Space(kRowLabelWidth, tk::Length::shrink()));
    tk::TextWidget region =
        ui::styled_text("REGION", theme::mono(tk::Weight::Medium), theme::mono_size, pal::text_caption);
    region.width(tk::Length::fill());
    header.push(std::move(region));
    header.push(ui::caption("HZ", cell));
    header.push(ui::caption("DB", cell));
    col.push(std::move(header));

    for (uint8_t k = 0; k < kFormantRows; ++k) {
        const bool is_focused = k == focused;
        tk::Flex row = tk::row();
        row.width(tk::Length::fill()).spacing(ui::px12()).align_items(tk::Align::Center);
        // Adding 1 promotes the small integer to int, so row 0 reads "F1".
        tk::TextWidget label = ui::styled_text("F" + std::to_string(k + 1), theme::sans(), 12.0f,
                                               is_focused ? pal::text_primary : pal::text_secondary);
        label.width(kRowLabelWidth);
        row.push(std::move(label));
        row.push(FormantRegionDisplay(tk::Length::fill(), 26.0f, d, k, is_focused));
        row.push(ui::knob_cell(cell, *p.formants[k].hz));
        row.push(ui::knob_cell(cell, *p.formants[k].db));
        // The area wraps the whole row, so hovering over the label, the region or either knob
        // counts as the same row.
        tk::MouseArea area(std::move(row));
        // Enter and exit both carry the row number, so leaving row 1 can be told apart from
        // entering row 2 whichever message comes first.
        area.on_enter(Message(FormantRowHovered{k})).on_exit(Message(FormantRowUnhovered{k}));
        col.push(std::move(area));
    }
    // The lower row splits what the Out card and the gaps leave as 135:100:100. At 900 wide that
    // is 900 - 84 - 9 = 807, so about 325 for this card and 241 each for Voice and Amp.
    return placed(
        ui::titled_section("Formants", strip(ctx, {ModDest::FormantShift, ModDest::F2Freq}), std::move(col)),
        tk::Length::portion(135));
}

tk::Flex knob_row(std::initializer_list<KnobSpec> knobs, const ControlContext* ctx) {
    tk::Flex row = tk::row();
    row.width(tk::Length::fill()).align_items(tk::Align::Start);
    // The specs live only for this call; the knob is built from the parameter behind the pointer,
    // not from the spec.
    for (const KnobSpec& k : knobs) {
        row.push(tk::horizontal_space());
        row.push(knob_slot(page_knob(*k.param, k.label, 36.0f), ctx, k.target));
    }
    row.push(tk::horizontal_space());
    return row;
}

tk::Element voice_section(SynthParams& p, const EditorDisplay& d, const ControlContext* ctx) {
    tk::Flex col = content();
    col.push(WaveformPreviewDisplay(tk::Length::fill(), 36.0f, d));
    // Entries with the target None stay plain knobs even when a modulation context is given.
    col.push(knob_row({{p.vib_r.get(), "Vibrato", ModDest::None},
                       {p.vib_d.get(), "Depth", ModDest::VibratoDepth},
                       {p.jitter.get(), "Jitter", ModDest::Jitter}},
                      ctx));
    col.push(knob_row({{p.breath.get(), "Breath", ModDest::Breath},
                       {p.glide.get(), "Glide", ModDest::None},
                       {p.spread.get(), "Spread", ModDest::None}},
                      ctx));
    // Pitch and Pan have no knob in this card, so their routes appear in the header strip instead.
    return placed(ui::titled_section("Voice", strip(ctx, {ModDest::Pitch, ModDest::Pan}), std::move(col)),
                  tk::Length::portion(100));
}

tk::Element amp_section(SynthParams& p, const ControlContext* ctx) {
    // The envelope panel brings its own layout and goes into the card directly, without a content
    // column.
    tk::Element env =
        ::modulation::env_panel(p.env1, pal::accent, ::modulation::EnvLayout::Spread, 60.0f, 30.0f);
    return placed(ui::titled_section_b("Amp", strip(ctx, {ModDest::Amp}), std::move(env)),
                  tk::Length::portion(100));
}

tk::Element out_section(SynthParams& p) {
    // Called without a context or target, so the knobs of this card are plain ones.
    const auto centred = [](ui::Knob knob) {
        tk::Container c(panels::control_knob(std::move(knob)));
        c.width(tk::Length::fill()).center_x();
        return c;
    };
    tk::Flex col = content();
    // This space and the one after the knobs share the spare height equally, which centres the
    // pair vertically.
    col.push(tk::vertical_space());
    col.push(centred(page_knob(*p.width, "Width", 30.0f)));
    col.push(centred(page_knob(*p.gain, "Gain", 36.0f)));
    col.push(tk::vertical_space());
    return placed(ui::titled_section("Out", std::nullopt, std::move(col)), kOutWidth);
}

// The controls push parameter edits, the modulatable ones modulation messages; the editor
// takes them as its own message.
tk::Message to_editor(tk::Message m) {
    // The returned pointer refers into m, so the payload is copied into a new message before m
    // goes away. Editor messages such as FormantRowHovered match neither test and are returned as
    // they are; a control that pushes another type needs its own branch here.
    if (const auto* edit = m.get<ui::ParamEditMessage>()) return Message(*edit);
    if (const auto* mod = m.get<ModulationMessage>()) return Message(*mod);
    return m;
}

} // namespace

uint8_t focused_formant(std::optional<uint8_t> edited, std::optional<uint8_t> hovered) {
    // The edited row wins before its range is checked: edited 7 with hovered 2 gives 0, not 2.
    const std::optional<uint8_t> row = edited ? edited : hovered;
    return row && *row < kFormantRows ? *row : 0;
}

tk::Element voice_panel(const VoicePanelInput& in) {
    // The input is const, but its params member is a reference, so the sections still get mutable
    // parameters.
    SynthParams& p = in.params;
    const uint8_t focused = focused_formant(in.edited_formant_row, in.hovered_formant_row);

    tk::Flex upper = tk::row();
    upper.spacing(3.0f).width(tk::Length::fill()).height(kUpperHeight);
    upper.push(grain_section(p, in.display, in.control));
    upper.push(spectrum_section(in.display, focused));
    upper.push(vowel_section(p, in.display, in.trail, in.control));

    tk::Flex lower = tk::row();
    lower.spacing(3.0f).width(tk::Length::fill()).height(tk::Length::fill());
    lower.push(formants_section(p, in.display, focused, in.control));
    lower.push(voice_section(p, in.display, in.control));
    lower.push(amp_section(p, in.control));
    lower.push(out_section(p));

    tk::Flex page = tk::column();
    page.spacing(3.0f).width(tk::Length::fill()).height(tk::Length::fill());
    page.push(std::move(upper));
    page.push(std::move(lower));
    // Mapping at the root covers every section, so none of them has to convert its own messages.
    return tk::map(std::move(page), to_editor);
}

tk::Element voice_panel(OrvelGui& gui) {
    // A local whose address goes into the input, so that pointer is valid only until this call
    // returns. The time is read once and shared by the whole page.
    const ControlContext control{gui.modulation, gui.init.params->mod, gui.now()};
    return voice_panel(VoicePanelInput{*gui.init.params, gui.display, gui.trail, gui.edited_formant_row,
                                       gui.hovered_formant_row, &control});
}

} // namespace orvel
