/*
 * Assembles toolkit widgets from the inside out: a text is styled, moved into a button, and the
 * button then goes into a tooltip or a row. Messages are fixed while the widgets are being built,
 * so a press sends a value that already exists. Colours and fonts come from the theme, while most
 * sizes are set here.
 */
#include "quillview/src/builders/buttons.h"

#include "quillview/src/shell/pill_label.h"
#include "quillview/src/theme/button_styles.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/metrics.h"

namespace ui {

const char* icon_glyph(Icon icon) {
    // Any icon other than Copy gets the paste glyph, so a new enumerator needs its own case.
    return icon == Icon::Copy ? "\xee\x87\x8a"  // U+E1CA
                              : "\xee\x86\x98"; // U+E198
}

tk::Tooltip icon_button(Icon icon, std::string tooltip, tk::Message message) {
    tk::TextWidget glyph = tk::text(icon_glyph(icon));
    // Filling the button's width is what lets center() place the glyph in the middle of the 26 px.
    glyph.font(theme::icons()).size(14.0f).line_height(theme::line_height).width(tk::Length::fill()).center();
    tk::Button b(std::move(glyph));
    b.width(26.0f)
        .padding({4.0f, 0.0f, 4.0f, 0.0f})
        .style(theme::icon_button_style)
        .on_press(std::move(message));
    return tk::tooltip(std::move(b), shell::pill_label(std::move(tooltip)), tk::Tooltip::Position::Bottom);
}

tk::Container header_bar(const std::vector<std::string>& labels, size_t selected,
                         const std::function<tk::Message(const std::string&, size_t)>& on_select) {
    tk::Flex tabs = tk::row();
    tabs.spacing(2.0f).width(tk::Length::fill());
    for (size_t i = 0; i < labels.size(); ++i) {
        const bool is_selected = i == selected;
        tk::TextWidget label = tk::text(labels[i]);
        label.font(theme::sans(is_selected ? tk::Weight::Medium : tk::Weight::Regular))
            .size(12.0f)
            .line_height(theme::line_height)
            .width(tk::Length::fill())
            .center();
        tk::Button tab(std::move(label));
        // on_select runs here, once per tab during building, and not on a press. The style
        // function captures is_selected by value because the variable ends with this loop pass.
        tab.width(tk::Length::fill())
            .height(24.0f)
            .padding({5.0f, 8.0f, 5.0f, 8.0f})
            .style([is_selected](tk::ButtonStatus s) { return theme::tab_button(is_selected, s); })
            .on_press(on_select(labels[i], i));
        tabs.push(std::move(tab));
    }
    tk::Container strip(std::move(tabs));
    strip.width(tk::Length::fill()).padding(2.0f).style(theme::header_strip());
    return strip;
}

tk::Flex header_group(std::vector<std::pair<std::string, tk::Message>> entries, tk::Flex row) {
    // The entries were taken by value, so binding by reference lets each label and message be
    // moved out.
    for (auto& [label, message] : entries) {
        // No colour of its own: the label takes the button style's text colour.
        tk::TextWidget text = tk::text(std::move(label));
        text.size(theme::label_size).line_height(theme::line_height);
        tk::Button b(std::move(text));
        b.height(32.0f)
            .padding({8.0f, 10.0f, 8.0f, 10.0f})
            .style(theme::outline_button)
            .on_press(std::move(message));
        row.push(std::move(b));
    }
    return row;
}

} // namespace ui
