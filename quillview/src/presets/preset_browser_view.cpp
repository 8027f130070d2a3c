#include "quillview/src/presets/preset_browser_view.h"

#include <vector>

#include "quillkit/src/presets/factory.h"
#include "quillview/src/builders/rows.h"
#include "quillview/src/builders/shapes.h"
#include "quillview/src/builders/texts.h"
#include "quillview/src/theme/button_styles.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/input_styles.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"
#include "quillview/src/theme/widget_colors.h"

namespace ui::preset_browser {

namespace pal = theme::palette;
using orvel::presets::PresetBrowserMessage;
using Header = orvel::presets::PresetHeader;

namespace {

constexpr tk::Color kDotOff = theme::browser_colors::dot_off;
// Chips per line: the thirteen categories and "All" in two lines across the panel.
constexpr size_t kChipsPerLine = 7;
constexpr const char* kCaretGlyph = "\xee\x84\xb6"; // U+E136, caret down
constexpr float kResultRowHeight = 26.0f;

tk::TextWidget label(std::string s, tk::Font font, float size, tk::Color c) {
    return styled_text(std::move(s), font, size, c);
}

tk::Flex centred_row(float spacing) {
    tk::Flex r = tk::row();
    r.spacing(spacing).align_items(tk::Align::Center);
    return r;
}

tk::Button arrow(const char* glyph, PresetBrowserMessage m) {
    tk::TextWidget t = label(glyph, theme::sans(), 16.0f, pal::text_primary);
    t.width(tk::Length::fill()).center();
    tk::Button b(std::move(t));
    b.width(28.0f).padding({2.0f, 0.0f, 2.0f, 0.0f}).style(theme::icon_button_style).on_press(std::move(m));
    return b;
}

std::string join_tags(uint16_t mask) {
    std::string out;
    for (std::string_view name : orvel::presets::character_names(mask)) {
        if (!out.empty()) out += " \xc2\xb7 ";
        out += name;
    }
    return out;
}

tk::Element result_row(uint8_t id, bool current) {
    const orvel::presets::FactoryPreset p{id};
    tk::Flex r = centred_row(px10());
    tk::Container bar(tk::space(3.0f, 14.0f));
    bar.style(theme::fill_box(current ? pal::accent : pal::transparent));
    r.push(std::move(bar));
    tk::TextWidget name =
        label(std::string(p.name()), theme::sans(current ? tk::Weight::Medium : tk::Weight::Regular), 12.0f,
              current ? pal::accent : pal::text_secondary);
    name.width(220.0f);
    r.push(std::move(name));
    tk::TextWidget cat = label(std::string(orvel::presets::category_name(p.category())), theme::mono(), 10.5f,
                               current ? pal::text_secondary : pal::text_caption);
    cat.width(90.0f);
    r.push(std::move(cat));
    r.push(label(join_tags(p.characters()), theme::sans(), 11.0f,
                 current ? pal::text_secondary : pal::text_muted));
    tk::Button b(std::move(r));
    b.width(tk::Length::fill())
        .height(kResultRowHeight)
        .padding({0.0f, 8.0f, 0.0f, 0.0f})
        .style([current](tk::ButtonStatus s) { return theme::accent_row_button(current, s); })
        .on_press(PresetBrowserMessage::select(id));
    return b;
}

} // namespace

tk::Flex header(uint8_t current, bool modified, const std::optional<orvel::presets::PresetStatus>& status) {
    const Header h = orvel::presets::PresetBrowser::header(current, modified, status);
    tk::Flex inner = centred_row(px4());
    inner.push(label(h.name, theme::sans(), 12.0f, pal::text_primary));
    if (h.modified) inner.push(label("*", theme::sans(), 12.0f, pal::accent));
    if (h.detail == Header::Detail::Category)
        inner.push(label(h.detail_text, theme::mono(), 10.5f, pal::text_muted));
    else
        inner.push(label(h.detail_text, theme::sans(), 11.0f,
                         h.detail == Header::Detail::ErrorStatus ? pal::accent : pal::text_primary));
    inner.push(tk::horizontal_space());
    inner.push(label(kCaretGlyph, theme::icons(), 11.0f, pal::text_muted));
    tk::Button bar(std::move(inner));
    bar.width(tk::Length::fill())
        .padding({4.0f, 6.0f, 4.0f, 6.0f})
        .style(theme::icon_button_style)
        .on_press(h.bar);

    tk::Flex r = centred_row(2.0f);
    r.width(tk::Length::fill());
    r.push(arrow("\xe2\x80\xb9", h.previous));
    r.push(std::move(bar));
    r.push(arrow("\xe2\x80\xba", h.next));
    return r;
}

tk::Button chip(uint8_t selected_category, std::string text, unsigned count, uint8_t chip_category) {
    const bool selected = chip_category == selected_category;
    tk::Flex r = centred_row(px6());
    tk::Container dot(tk::space(8.0f, 8.0f));
    dot.style(theme::tint_box_small(selected ? pal::accent : kDotOff));
    r.push(std::move(dot));
    r.push(label(std::move(text), theme::sans(selected ? tk::Weight::Medium : tk::Weight::Regular), 12.0f,
                 count > 0 ? pal::text_primary : pal::text_caption));
    r.push(label(std::to_string(count), theme::mono(), 11.0f, pal::text_muted));
    tk::Button b(std::move(r));
    b.padding({5.0f, 8.0f, 5.0f, 8.0f}).style([selected](tk::ButtonStatus s) {
        return theme::chip_button(selected, s);
    });
    if (count > 0 || selected) b.on_press(PresetBrowserMessage::set_category(chip_category));
    return b;
}

tk::Flex view(const orvel::presets::PresetBrowser& browser, uint8_t current) {
    namespace presets = orvel::presets;
    const std::vector<uint8_t> any = browser.filtered_any_category(browser.ids);
    const std::vector<uint8_t> shown = browser.filtered(browser.ids);

    // Type: the category chips, "All" first.
    std::vector<tk::Button> all_chips;
    all_chips.push_back(
        chip(browser.category, "All", static_cast<unsigned>(any.size()), presets::kAllCategories));
    for (uint8_t c = 0; c < presets::kPresetCategoryCount; ++c) {
        bool present = false;
        for (uint8_t id : browser.ids)
            present = present || static_cast<uint8_t>(presets::FactoryPreset{id}.category()) == c;
        if (!present) continue;
        unsigned n = 0;
        for (uint8_t id : any)
            n += static_cast<uint8_t>(presets::FactoryPreset{id}.category()) == c ? 1u : 0u;
        all_chips.push_back(chip(browser.category, presets::kPresetCategoryNames[c], n, c));
    }
    tk::Flex chips = tk::column();
    chips.spacing(px4()).width(tk::Length::fill());
    for (size_t i = 0; i < all_chips.size(); i += kChipsPerLine) {
        tk::Flex line = centred_row(px4());
        for (size_t j = i; j < all_chips.size() && j < i + kChipsPerLine; ++j)
            line.push(std::move(all_chips[j]));
        chips.push(std::move(line));
    }
    tk::Button clear(label("Clear", theme::sans(), 11.0f, pal::text_secondary));
    clear.padding({1.0f, 7.0f, 1.0f, 7.0f}).style([](tk::ButtonStatus s) {
        return theme::toggle_button(false, s);
    });
    if (!browser.filters_empty()) clear.on_press(PresetBrowserMessage::clear_filters());
    tk::Scrollable chip_area = tk::scrollable(std::move(chips));
    chip_area.height(tk::Length::shrink());

    // Presets: search, character tags, results, key hints.
    tk::Flex body = tk::column();
    body.spacing(px8()).width(tk::Length::fill()).height(tk::Length::fill());
    tk::TextInput search = tk::text_input("Search name, type or character\xe2\x80\xa6", browser.search);
    search.id(tk::Id{presets::kPresetSearchFieldId})
        .on_input([](std::string t) { return tk::Message(presets::browser_search_message(std::move(t))); })
        .on_submit(PresetBrowserMessage::confirm())
        .size(12.0f)
        .padding({8.0f, 10.0f, 8.0f, 10.0f})
        .style(theme::text_input_style);
    body.push(std::move(search));
    if (const uint16_t present = presets::characters_present(browser.ids); present != 0) {
        tk::Flex tags = centred_row(px4());
        tags.push(label("Character", theme::sans(), 11.0f, pal::text_muted));
        for (uint8_t bit = 0; bit < presets::kCharacterCount; ++bit) {
            if ((present & (1u << bit)) == 0) continue;
            const bool on = (browser.character_mask & (1u << bit)) != 0;
            tk::Flex t = centred_row(px6());
            t.push(styled_box_a(on ? pal::accent : kDotOff));
            t.push(label(presets::kCharacterNames[bit], theme::sans(), 11.0f, pal::text_primary));
            tk::Button b(std::move(t));
            b.padding({2.0f, 8.0f, 2.0f, 8.0f})
                .style([on](tk::ButtonStatus s) { return theme::toggle_button(on, s); })
                .on_press(PresetBrowserMessage::toggle_character(bit));
            tags.push(std::move(b));
        }
        body.push(std::move(tags));
    }
    if (!shown.empty()) {
        tk::Flex rows = tk::column();
        rows.width(tk::Length::fill());
        std::optional<size_t> current_row;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] == current) current_row = i;
            rows.push(result_row(shown[i], shown[i] == current));
        }
        // The sound being heard stays in view as the arrows step through the list, and no row
        // shows cut above the key hints.
        tk::Scrollable results = tk::scrollable(std::move(rows));
        results.rows_of(kResultRowHeight).keep_in_view(current_row);
        body.push(std::move(results));
    } else {
        tk::Container empty(label("No presets match. Clear the filters to see them all.", theme::sans(),
                                  12.0f, pal::text_muted));
        empty.padding(px12()).width(tk::Length::fill()).height(tk::Length::fill());
        body.push(std::move(empty));
    }
    tk::Flex keys = centred_row(px12());
    keys.push(mono_list({"\xe2\x86\x91", "\xe2\x86\x93"}, "audition"));
    keys.push(mono_list({"Enter"}, "keep"));
    keys.push(mono_list({"Esc"}, "go back"));
    body.push(std::move(keys));

    tk::Flex col = tk::column();
    col.spacing(3.0f).width(tk::Length::fill()).height(tk::Length::fill());
    tk::Flex type = list_row("Type", tk::Element(std::move(clear)), std::move(chip_area));
    col.push(std::move(type));
    tk::Flex list =
        list_row("Presets",
                 tk::Element(label(std::to_string(shown.size()) + " of " + std::to_string(browser.ids.size()),
                                   theme::mono(), 11.0f, pal::text_muted)),
                 std::move(body));
    list.height(tk::Length::fill());
    col.push(std::move(list));
    return col;
}

} // namespace ui::preset_browser
